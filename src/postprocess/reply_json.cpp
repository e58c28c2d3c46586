#include "postprocess/reply_json.hpp"

#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace sorvantel {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Characters read between two looks at the clock.
constexpr std::size_t CHARS_PER_CLOCK_READING = 4096;

// Thrown past the deadline, and caught by read_reply_json: the JSON reader's
// callbacks cannot stop it inside a long string, and input that ran out there
// would have it copy the whole string into its error message first.
struct ReadingLate {};

struct ReadingClock {
    Clock::time_point deadline;
    std::size_t chars = 0;

    void count_one() {
        if (++chars % CHARS_PER_CLOCK_READING == 0 && Clock::now() >= deadline) throw ReadingLate{};
    }
};

// The text's characters as the JSON reader takes them, counted against the
// deadline.
class TimedChars {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TimedChars(const char* at, ReadingClock* clock) : at_(at), clock_(clock) {}

    reference operator*() const { return *at_; }
    TimedChars& operator++() {
        ++at_;
        clock_->count_one();
        return *this;
    }
    TimedChars operator++(int) {
        TimedChars before = *this;
        ++*this;
        return before;
    }
    bool operator==(const TimedChars& other) const { return at_ == other.at_; }

private:
    const char* at_;
    ReadingClock* clock_;
};

// Builds the kept values as the reader meets them and passes over the rest.
class KeptValues {
public:
    explicit KeptValues(const ReplyReading& reading) : reading_(reading) {}

    json take() { return std::move(root_); }

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(json::number_integer_t value) { return put(value); }
    bool number_unsigned(json::number_unsigned_t value) { return put(value); }
    bool number_float(json::number_float_t value, const json::string_t&) { return put(value); }
    bool string(json::string_t& value) { return put(std::move(value)); }
    bool binary(json::binary_t&) { return false; }  // not in JSON text
    bool start_object(std::size_t) { return open(json::value_t::object); }
    bool start_array(std::size_t) { return open(json::value_t::array); }
    bool key(json::string_t& name) {
        key_ = std::move(name);
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }

private:
    // Where the next value goes, or nothing when it is not kept. Every open
    // container that is kept lies on the kept path, so only the next step
    // needs comparing.
    json* slot() {
        if (skipped_ > 0) return nullptr;
        if (open_.empty()) return &root_;
        json& parent = *open_.back();
        const std::size_t level = open_.size() - 1;
        const std::string_view step = parent.is_array() ? EACH_ELEMENT : std::string_view(key_);
        if (level >= reading_.kept.size() || reading_.kept[level] != step) return nullptr;
        if (parent.is_array()) {
            if (parent.size() >= reading_.max_elements) return nullptr;
            parent.push_back(nullptr);
            return &parent.back();
        }
        return &parent[key_];  // a repeated member keeps its last value, as the value tree does
    }

    template <typename Value>
    bool put(Value&& value) {
        if (json* target = slot()) *target = json(std::forward<Value>(value));
        return true;
    }

    bool open(json::value_t type) {
        if (++depth_ > REPLY_MAX_DEPTH) return false;
        json* target = slot();
        if (target == nullptr) {
            ++skipped_;
            return true;
        }
        *target = json(type);
        open_.push_back(target);
        return true;
    }

    bool close() {
        --depth_;
        if (skipped_ > 0) --skipped_;
        else open_.pop_back();
        return true;
    }

    const ReplyReading& reading_;
    json root_;
    // The kept arrays and objects being filled, the innermost last; an
    // element's place stays put, as its array grows only once it is closed.
    std::vector<json*> open_;
    std::string key_;
    std::size_t depth_ = 0;
    // Open arrays and objects inside one that is passed over.
    std::size_t skipped_ = 0;
};

}  // namespace

std::optional<json> read_reply_json(std::string_view text, const ReplyReading& reading) {
    ReadingClock clock{.deadline = reading.deadline};
    KeptValues values(reading);
    const TimedChars first(text.data(), &clock);
    const TimedChars last(text.data() + text.size(), &clock);
    try {
        if (!json::sax_parse(first, last, &values)) return std::nullopt;
    } catch (const ReadingLate&) {
        return std::nullopt;
    }
    return values.take();
}

}  // namespace sorvantel
