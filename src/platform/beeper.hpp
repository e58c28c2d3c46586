#pragma once

namespace sorvantel::platform {

// Short sound cues; they never block and failures go unnoticed.
class Beeper {
public:
    virtual ~Beeper() = default;

    // Recording has started.
    virtual void default_cue() = 0;

    // Something failed.
    virtual void error_cue() = 0;
};

}  // namespace sorvantel::platform
