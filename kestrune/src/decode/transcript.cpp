/*
 * Turns a transducer's decoded tokens into text and timed segments. join_tokens concatenates the
 * token texts and runs apply_spacing, an ICU regex pass. That pass drops white space at the start
 * and before non-boundaries, and keeps one space where white space comes before a word boundary.
 * build_segments pairs tokens with start times. It returns them per token, grouped into words at
 * word-start marks, or grouped further into sentences ending in '.', '!' or '?'. shift_segments
 * moves every segment earlier by PARAKEET_SEGMENT_SHIFT_SECONDS, clamped at zero.
 */
#include "decode/transcript.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "decode/sentencepiece.hpp"
#include "text/unicode.hpp"

namespace kestrune::decode {

namespace {

// "\A\s|\s\B|(\s)\b" with \s spelled as the White_Space property: ICU's own \s
// leaves out U+000B and U+0085. ICU's default \b is the \w / \W transition,
// with Unicode \w.
constexpr const char16_t* SPACING_PATTERN =
    u"\\A\\p{White_Space}|\\p{White_Space}\\B|(\\p{White_Space})\\b";

// Compiled on first use, exactly once; a compiled pattern is safe to share
// between threads (each use makes its own matcher).
const icu::RegexPattern* spacing_regex() {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(icu::UnicodeString(SPACING_PATTERN), 0, status));
        // A failed compile leaves the pointer null, and apply_spacing then returns its input
        // unchanged.
        if (U_FAILURE(status)) compiled.reset();
        return compiled;
    }();
    return pattern.get();
}

std::string apply_spacing(const std::string& joined) {
    const icu::RegexPattern* pattern = spacing_regex();
    if (pattern == nullptr) return joined;
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(joined);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status)) return joined;

    icu::UnicodeString spaced;
    std::int32_t copied = 0;
    // Each match is removed, and replaced by one space only when group 1 took part. For example, "
    // hello  ,world  there " becomes "hello,world there". The leading space matches \A. Neither
    // space before ',' and neither the first of the later double space nor the trailing space is
    // before a boundary. The space before 'there' is kept.
    while (matcher->find(status) && U_SUCCESS(status)) {
        const std::int32_t start = matcher->start(status);
        const std::int32_t end = matcher->end(status);
        // start(1) is -1 when the group took no part in this match.
        const bool grouped = matcher->start(1, status) >= 0;
        if (U_FAILURE(status)) return joined;
        spaced.append(input, copied, start - copied);
        if (grouped) spaced.append(u' ');
        copied = end;
    }
    if (U_FAILURE(status)) return joined;
    spaced.append(input, copied, input.length() - copied);
    std::string text;
    spaced.toUTF8String(text);
    return text;
}

struct TokenTiming {
    std::string_view text;
    float start;
    float end;
    bool blank;
};

struct TimedWord {
    std::string text;
    float start;
    float end;
};

std::vector<TokenTiming> token_timings(std::span<const std::string> tokens, std::span<const float> timestamps) {
    const std::size_t n = std::min(tokens.size(), timestamps.size());
    std::vector<TokenTiming> timings;
    timings.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Each token ends where the next one begins, and the last gets LAST_TOKEN_SECONDS after
        // its own start. If there are more timestamps than tokens, the last token's end still
        // comes from the following timestamp.
        const float end = i + 1 < timestamps.size() ? timestamps[i + 1] : timestamps[i] + LAST_TOKEN_SECONDS;
        // Tokens made only of white space are marked blank, so group_words skips them.
        timings.push_back({tokens[i], timestamps[i], end, text::is_white_space_only(tokens[i])});
    }
    return timings;
}

std::string_view word_text(std::string_view token) {
    if (token.starts_with(WORD_MARKER)) return token.substr(WORD_MARKER.size());
    if (token.starts_with(' ')) return token.substr(1);
    return token;
}

void close_word(std::vector<const TokenTiming*>& current, std::vector<TimedWord>& words) {
    if (current.empty()) return;
    std::string joined;
    for (const TokenTiming* record : current) joined += word_text(record->text);
    std::string trimmed(text::trim_white_space(joined));
    // A word that is empty after trimming is dropped. A kept word spans from its first token's
    // start to its last token's end.
    if (!trimmed.empty()) words.push_back({std::move(trimmed), current.front()->start, current.back()->end});
    current.clear();
}

std::vector<TimedWord> group_words(const std::vector<TokenTiming>& timings) {
    std::vector<TimedWord> words;
    std::vector<const TokenTiming*> current;
    for (const TokenTiming& record : timings) {
        if (record.blank) continue;
        // A token starting with a space or U+2581 opens a new word and closes the one being built.
        // For example, tokens " he", "llo" and " there" give the words "hello" and "there".
        if (record.text.starts_with(' ') || record.text.starts_with(WORD_MARKER)) close_word(current, words);
        current.push_back(&record);
    }
    close_word(current, words);
    return words;
}

bool ends_sentence(std::string_view word) { return word.find_first_of(".!?") != std::string_view::npos; }

std::optional<TranscriptionSegment> join_words(std::span<const TimedWord> words) {
    std::string text;
    for (const TimedWord& word : words) {
        if (word.text.empty()) continue;
        if (!text.empty()) text += ' ';
        text += word.text;
    }
    if (text.empty()) return std::nullopt;
    return TranscriptionSegment{std::move(text), words.front().start, words.back().end};
}

float shifted(float seconds) {
    const float moved = seconds - PARAKEET_SEGMENT_SHIFT_SECONDS;
    // A NaN becomes 0, and a time earlier than the shift is clamped to 0 rather than going
    // negative.
    if (std::isnan(moved)) return 0.0f;
    return std::max(moved, 0.0f);
}

}  // namespace

std::string join_tokens(std::span<const std::string> tokens) {
    std::size_t size = 0;
    for (const std::string& token : tokens) size += token.size();
    std::string joined;
    joined.reserve(size);
    for (const std::string& token : tokens) joined += token;
    return apply_spacing(joined);
}

std::vector<float> frames_to_seconds(std::span<const std::size_t> frames) {
    std::vector<float> seconds;
    seconds.reserve(frames.size());
    for (const std::size_t frame : frames) seconds.push_back(static_cast<float>(frame) * PARAKEET_FRAME_SECONDS);
    return seconds;
}

std::vector<TranscriptionSegment> build_segments(std::span<const std::string> tokens,
                                                 std::span<const float> timestamps,
                                                 TimestampGranularity granularity) {
    std::vector<TranscriptionSegment> segments;
    if (granularity == TimestampGranularity::Token) {
        for (const TokenTiming& record : token_timings(tokens, timestamps))
            segments.push_back({std::string(record.text), record.start, record.end});
        return segments;
    }
    // Word and Segment granularity need at least one token and one time; the Token case above
    // already worked over the shorter of the two lists.
    if (tokens.empty() || timestamps.empty()) return segments;

    const std::vector<TokenTiming> timings = token_timings(tokens, timestamps);
    const std::vector<TimedWord> words = group_words(timings);
    if (granularity == TimestampGranularity::Word) {
        for (const TimedWord& word : words) segments.push_back({word.text, word.start, word.end});
        return segments;
    }

    std::size_t group_start = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // A segment closes at a word holding '.', '!' or '?' anywhere in it, or at the last word.
        // For example, the words "Hi.", "How", "are" and "you" give "Hi." and "How are you".
        if (!ends_sentence(words[i].text) && i + 1 != words.size()) continue;
        if (auto segment = join_words(std::span(words).subspan(group_start, i + 1 - group_start)))
            segments.push_back(std::move(*segment));
        group_start = i + 1;
    }
    if (segments.empty() && !words.empty())
        if (auto segment = join_words(words)) segments.push_back(std::move(*segment));
    std::erase_if(segments, [](const TranscriptionSegment& s) { return text::trim_white_space(s.text).empty(); });
    return segments;
}

void shift_segments(TranscriptionResult& result) {
    if (!result.segments) return;
    for (TranscriptionSegment& segment : *result.segments) {
        segment.start = shifted(segment.start);
        segment.end = shifted(segment.end);
    }
}

}  // namespace kestrune::decode
