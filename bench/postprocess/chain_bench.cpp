/*
 * Benchmarks the dictation clean-up chain and how the vocabulary is saved, using Google Benchmark.
 * dictation builds one fixed input and vocabulary_with builds a Vocabulary of a chosen size.
 * WholeChain runs every clean-up step in order on each iteration. VocabularyToText and
 * SaveVocabulary time converting and saving vocabularies of 1000, 10000 and 100000 learned
 * entries.
 */
#include <string>

#include <benchmark/benchmark.h>

#include "postprocess/app_class.hpp"
#include "postprocess/app_style.hpp"
#include "postprocess/filler_words.hpp"
#include "postprocess/scratch_commands.hpp"
#include "postprocess/vocabulary.hpp"
#include "postprocess/vocabulary_file.hpp"
#include "postprocess/voice_commands.hpp"
#include "support/temp_dir.hpp"

namespace sorvantel {
namespace {

// About 200 words of dictation with fillers, a scratch command, line
// commands, capitalised names and words the dictionary corrects.
std::string dictation() {
    const std::string sentence =
        "Um, so I think uh we should deploy the new kube cluster to Paris on Monday, and then the NASA team "
        "can review it. ";
    std::string text;
    for (int i = 0; i < 9; ++i) {
        text += sentence;
        // Each extra phrase is added once, after the 4th, 6th and 8th copies of the sentence (i =
        // 3, 5 and 7).
        if (i == 3) text += "Actually scratch that, call Bob about the iPhone build. ";
        if (i == 5) text += "New paragraph ";
        if (i == 7) text += "new line ";
    }
    return text;
}

Vocabulary vocabulary_with(std::size_t learned, std::size_t custom) {
    Vocabulary v;
    // Every learned entry maps one spoken form to one written form with count 3. For example,
    // learned = 2 gives word0 → Word0 and word1 → Word1.
    for (std::size_t i = 0; i < learned; ++i) v.learned["word" + std::to_string(i)]["Word" + std::to_string(i)] = 3;
    for (std::size_t i = 0; i < custom; ++i) v.custom["spoken" + std::to_string(i)] = "Written " + std::to_string(i);
    // These two entries match words the dictation contains, so the vocabulary step has real work
    // to do whatever sizes are asked for.
    v.custom["kube"] = "Kubernetes";
    v.learned["paris"]["Paris"] = 7;
    return v;
}

void WholeChain(benchmark::State& state) {
    const std::string input = dictation();
    Vocabulary vocabulary = vocabulary_with(1000, 50);
    // The vocabulary is created once and passed to learn_spellings as non-const, so later
    // iterations may run against a vocabulary that earlier ones changed.
    for (auto _ : state) {
        std::string text = apply_scratch_commands(input);
        text = drop_fillers(text);
        text = apply_voice_commands(text);
        learn_spellings(vocabulary, text);
        text = apply_vocabulary(vocabulary, text);
        const AppClass app = classify_executable("/usr/bin/slack");
        text = apply_app_style(text, app);
        benchmark::DoNotOptimize(text);
    }
    // A fixed label for the input size, not a measured count.
    state.counters["words"] = 200;
}
BENCHMARK(WholeChain)->Unit(benchmark::kMicrosecond);

void VocabularyToText(benchmark::State& state) {
    const Vocabulary vocabulary = vocabulary_with(static_cast<std::size_t>(state.range(0)), 0);
    for (auto _ : state) benchmark::DoNotOptimize(vocabulary_to_text(vocabulary));
}
BENCHMARK(VocabularyToText)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The whole save, written atomically and flushed to disk.
void SaveVocabulary(benchmark::State& state) {
    // Kept alive across all iterations, because every save_vocabulary call relies on the data
    // directory it provides.
    testing::TempDataDir data;
    Vocabulary vocabulary = vocabulary_with(static_cast<std::size_t>(state.range(0)), 0);
    for (auto _ : state) save_vocabulary(vocabulary);
}
BENCHMARK(SaveVocabulary)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvantel
