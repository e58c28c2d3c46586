#pragma once

#include <mutex>

#include "postprocess/vocabulary.hpp"

namespace sorvantel {

// The program's one vocabulary, shared by the worker, the page message
// handler and the event-loop handler; hold `mutex` for every use of `value`.
struct SharedVocabulary {
    std::mutex mutex;
    Vocabulary value;
};

}  // namespace sorvantel
