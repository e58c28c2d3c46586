// Feeds arbitrary bytes to the model unpacker, into a folder of its own: it
// must never crash, never write outside the model's folder "model" there, and
// leave only files and folders. The first byte chooses what the rest is: odd, a tar stream that is
// compressed here (so the fuzzer reaches the tar reader past gzip's
// checksums); even, the downloaded gzip stream itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <zlib.h>

#include "fuzz_require.hpp"
#include "models/memory_stream.hpp"
#include "models/tar_gz.hpp"

namespace fs = std::filesystem;
using sorvantel::fuzz::require;

namespace {

constexpr int GZIP_WINDOW_BITS = 15 + 16;  // zlib's window, with a gzip wrapper
constexpr int MEMORY_LEVEL = 8;
constexpr const char* MODEL_FOLDER = "model";

std::string gzip(std::string_view raw) {
    z_stream z{};
    require(deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, GZIP_WINDOW_BITS, MEMORY_LEVEL, Z_DEFAULT_STRATEGY) == Z_OK,
            "zlib starts");
    std::string out(deflateBound(&z, raw.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    require(deflate(&z, Z_FINISH) == Z_STREAM_END, "zlib compresses");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// root/models/staging is the destination; root, root/models and the
// destination must hold nothing else than the next one down afterwards.
// libFuzzer ends with exit(), so the folder goes with the static.
class TempRoot {
public:
    TempRoot() {
        std::string pattern = (fs::temp_directory_path() / "tar_gz_fuzz.XXXXXX").string();
        require(::mkdtemp(pattern.data()) != nullptr, "a temporary folder");
        path_ = pattern;
    }
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;
    ~TempRoot() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

const fs::path& root() {
    static const TempRoot made;
    return made.path();
}

bool holds_only(const fs::path& folder, const fs::path& name) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != name) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest = sorvantel::fuzz::as_text(data + 1, size - 1);
    sorvantel::testing::MemoryStream stream((data[0] & 1) != 0 ? gzip(rest) : std::string(rest));
    const fs::path models = root() / "models";
    const fs::path staging = models / "staging";
    fs::create_directories(staging);

    (void)sorvantel::unpack_tar_gz(stream, staging, MODEL_FOLDER);

    require(holds_only(root(), "models") && holds_only(models, "staging") && holds_only(staging, MODEL_FOLDER),
            "nothing is written outside the model's folder");
    for (const auto& entry : fs::recursive_directory_iterator(staging)) {
        const auto type = entry.symlink_status().type();
        require(type == fs::file_type::regular || type == fs::file_type::directory, "only files and folders");
    }
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return 0;
}
