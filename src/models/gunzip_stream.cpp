#include "models/gunzip_stream.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>
#include <zlib.h>

namespace sorvantel {
namespace {

constexpr std::size_t INPUT_CHUNK = 64 * 1024;
constexpr int GZIP_ONLY = 16 + MAX_WBITS;  // a gzip wrapper, nothing else

}  // namespace

struct GunzipStream::State {
    z_stream z{};
    bool ready = false;
    std::array<std::byte, INPUT_CHUNK> input;
    bool input_ended = false;
    bool finished = false;
    bool any_input = false;
    bool between_members = false;  // a member has just ended and no byte of another was read
    bool in_padding = false;       // zero bytes follow the last member, as a tape's padding

    State() { ready = inflateInit2(&z, GZIP_ONLY) == Z_OK; }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        if (ready) inflateEnd(&z);
    }
};

GunzipStream::GunzipStream(ByteStream& inner) : inner_(inner), state_(std::make_unique<State>()) {}
GunzipStream::~GunzipStream() = default;

std::expected<std::size_t, std::string> GunzipStream::read(std::span<std::byte> buffer) {
    auto& s = *state_;
    if (!s.ready) return std::unexpected("could not start the gzip decompressor");
    while (!s.finished) {
        if (s.z.avail_in == 0 && !s.input_ended) {
            auto count = inner_.read(s.input);
            if (!count) return std::unexpected(count.error());
            s.input_ended = *count == 0;
            s.any_input = s.any_input || *count > 0;
            s.z.next_in = reinterpret_cast<Bytef*>(s.input.data());
            s.z.avail_in = static_cast<uInt>(*count);
        }
        if (s.z.avail_in == 0 && s.input_ended) {
            if (s.between_members) {
                s.finished = true;
                break;
            }
            return std::unexpected(s.any_input ? "truncated gzip input" : "empty download: no gzip data");
        }
        // Zero bytes after a complete member are padding (gzip(1) takes them
        // so); nothing but zeros may follow them.
        if (s.between_members && s.z.avail_in > 0 && s.z.next_in[0] == 0) s.in_padding = true;
        if (s.in_padding) {
            const auto* first = s.z.next_in;
            if (std::any_of(first, first + s.z.avail_in, [](Bytef b) { return b != 0; }))
                return std::unexpected("invalid gzip data: data after the zero padding of the last member");
            s.z.avail_in = 0;
            continue;
        }
        s.z.next_out = reinterpret_cast<Bytef*>(buffer.data());
        s.z.avail_out = static_cast<uInt>(buffer.size());
        s.between_members = false;
        const int result = inflate(&s.z, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            // Another gzip member may follow; the stream may also end here.
            inflateReset(&s.z);
            s.between_members = true;
        } else if (result != Z_OK) {
            return std::unexpected(fmt::format("invalid gzip data: {}", s.z.msg != nullptr ? s.z.msg : "damaged stream"));
        }
        if (const std::size_t produced = buffer.size() - s.z.avail_out; produced > 0) return produced;
    }
    return 0;
}

}  // namespace sorvantel
