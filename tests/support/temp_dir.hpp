#pragma once

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace sorvantel::testing {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
public:
    TempDir() {
#ifdef _WIN32
        // Windows has no mkdtemp: try fresh random names until one is free.
        std::random_device random;
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const auto candidate = std::filesystem::temp_directory_path() / ("sorvantel-test-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate)) path_ = candidate;
        }
        if (path_.empty()) throw std::runtime_error("no temporary folder could be made");
#else
        std::string pattern = (std::filesystem::temp_directory_path() / "sorvantel-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
#endif
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& child) const { return path_ / child; }

private:
    std::filesystem::path path_;
};

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        set(value);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() { set(old_); }

private:
    void set(const std::optional<std::string>& value) const {
#ifdef _WIN32
        // An empty value removes the variable.
        ::_putenv_s(name_.c_str(), value ? value->c_str() : "");
#else
        if (value) ::setenv(name_.c_str(), value->c_str(), 1);
        else ::unsetenv(name_.c_str());
#endif
    }

    std::string name_;
    std::optional<std::string> old_;
};

#ifdef _WIN32
// A temporary folder that serves as the program's data folder for the life of
// the object; the data folder itself is path() / "sorvantel" and does not
// exist until something writes it. The process's HKEY_CURRENT_USER is a
// key of its own meanwhile, whose shell folders give root() as the
// roaming application-data folder (temp_data_dir_windows.cpp).
class TempDataDir {
public:
    TempDataDir();
    TempDataDir(const TempDataDir&) = delete;
    TempDataDir& operator=(const TempDataDir&) = delete;
    ~TempDataDir();
    std::filesystem::path data() const { return root_ / "sorvantel"; }
    const std::filesystem::path& root() const { return root_.path(); }

    // Gives `folder` as the roaming folder instead; the shell has none when
    // it does not exist.
    void set_roaming_folder(const std::filesystem::path& folder);

private:
    TempDir root_;
    std::wstring key_name_;
    void* key_ = nullptr;  // the HKEY that stands for HKEY_CURRENT_USER
};
#else
// A temporary folder that serves as the program's data folder (through
// XDG_DATA_HOME) for the life of the object; the data folder itself is
// path() / "sorvantel" and does not exist until something writes it.
class TempDataDir {
public:
    TempDataDir() : env_("XDG_DATA_HOME", root_.path().string()) {}
    std::filesystem::path data() const { return root_ / "sorvantel"; }
    const std::filesystem::path& root() const { return root_.path(); }

private:
    TempDir root_;
    ScopedEnv env_;
};
#endif

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The file's lines without their ends; none for a missing file.
inline std::vector<std::string> read_lines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

#ifndef _WIN32
// The permission bits of what `path` leads to; 07777 when there is nothing.
// (Windows files have no such bits.)
inline mode_t file_mode(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 07777;
    return info.st_mode & 07777;
}
#endif

// The modification time of what `path` leads to, in seconds since 1970; -1
// when there is nothing.
inline std::time_t modification_time(const std::filesystem::path& path) {
#ifdef _WIN32
    struct _stat64 info {};
    return ::_wstat64(path.c_str(), &info) == 0 ? info.st_mtime : -1;
#else
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mtime : -1;
#endif
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace sorvantel::testing
