#pragma once

#include <filesystem>

#include "support/temp_dir.hpp"

namespace sorvantel::testing {

// The data folder of the programs the test starts, for the life of the
// object; data() does not exist until something writes it.
#ifdef _WIN32
// A child on Windows looks its data folder up in the shell, which no variable
// of its environment can change: this is the user's own, in the test run's
// private Wine prefix, removed when the object is made and when it goes. So
// every test that uses it holds the CTest resource lock "user_data_folder".
class ProgramDataDir {
public:
    ProgramDataDir();
    ProgramDataDir(const ProgramDataDir&) = delete;
    ProgramDataDir& operator=(const ProgramDataDir&) = delete;
    ~ProgramDataDir();
    const std::filesystem::path& data() const { return data_; }

private:
    std::filesystem::path data_;
};
#else
// A temporary XDG_DATA_HOME, which the children inherit.
class ProgramDataDir {
public:
    std::filesystem::path data() const { return folder_.data(); }

private:
    TempDataDir folder_;
};
#endif

}  // namespace sorvantel::testing
