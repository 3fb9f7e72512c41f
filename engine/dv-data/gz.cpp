#include "dv-data/gz.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>

namespace dv::data {

namespace {

constexpr std::size_t kInputBlock = 32768;  // how much input zlib sees per call
constexpr int kGzipWindow = 15 + 16;         // 32 KiB window, gzip wrapper

std::string zlib_text(const z_stream& s, int code) {
    if (s.msg) return s.msg;
    switch (code) {
        case Z_BUF_ERROR: return "unexpected end of file";
        case Z_DATA_ERROR: return "corrupt deflate stream";
        case Z_STREAM_ERROR: return "stream error";
        default: return "zlib error " + std::to_string(code);
    }
}

}  // namespace

std::vector<std::uint8_t> ByteView::into_vec() && {
    if (owned_) return std::move(buffer_);
    return {borrowed_.begin(), borrowed_.end()};
}

bool is_gzip(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 3 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

// ---- streamed reading ---------------------------------------------------------------------

GzipReader::GzipReader(std::span<const std::uint8_t> input) : stream_(new z_stream{}), input_(input) {
    if (inflateInit2(stream_.get(), kGzipWindow) != Z_OK) throw std::bad_alloc();
}

GzipReader::~GzipReader() {
    if (stream_) inflateEnd(stream_.get());
}

GzipReader::GzipReader(GzipReader&& other) noexcept = default;

GzipReader& GzipReader::operator=(GzipReader&& other) noexcept {
    if (this != &other) {
        if (stream_) inflateEnd(stream_.get());
        stream_ = std::move(other.stream_);
        input_ = other.input_;
        fed_ = other.fed_;
        member_done_ = other.member_done_;
        finished_ = other.finished_;
    }
    return *this;
}

AssetResult<std::size_t> GzipReader::read(std::span<std::uint8_t> out) {
    z_stream& s = *stream_;
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size(), 1u << 30));
    const uInt asked = s.avail_out;
    while (s.avail_out > 0 && !finished_) {
        if (member_done_) {
            // Anything after a member is the next member; garbage fails its header check.
            if (s.avail_in == 0 && fed_ == input_.size()) {
                finished_ = true;
                break;
            }
            inflateReset(&s);
            member_done_ = false;
        }
        if (s.avail_in == 0 && fed_ < input_.size()) {
            const std::size_t n = std::min(kInputBlock, input_.size() - fed_);
            s.next_in = const_cast<Bytef*>(input_.data() + fed_);
            s.avail_in = static_cast<uInt>(n);
            fed_ += n;
        }
        const int code = inflate(&s, Z_NO_FLUSH);
        if (code == Z_STREAM_END) {
            member_done_ = true;
        } else if (code == Z_MEM_ERROR) {
            throw std::bad_alloc();
        } else if (code == Z_BUF_ERROR) {
            // No progress: either the output is full (handled by the loop) or the input ran out.
            if (s.avail_in == 0 && fed_ == input_.size())
                return asset_fail(AssetError::gzip("unexpected end of file"));
        } else if (code != Z_OK) {
            return asset_fail(AssetError::gzip(zlib_text(s, code)));
        }
    }
    return std::size_t(asked - s.avail_out);
}

AssetResult<void> GzipReader::read_exact(std::span<std::uint8_t> out) {
    while (!out.empty()) {
        auto got = read(out);
        if (!got) return std::unexpected(std::move(got.error()));
        if (*got == 0) return asset_fail(AssetError::gzip("unexpected end of file"));
        out = out.subspan(*got);
    }
    return {};
}

// ---- whole-buffer inflate -----------------------------------------------------------------

namespace {

// Growth steps of the output: each at most doubles, never beyond one byte past the cap (which is
// enough to tell that the cap was passed).
std::uint64_t grown(std::uint64_t size, std::uint64_t limit) {
    return std::min<std::uint64_t>(std::max<std::uint64_t>(size * 2, 64), limit + 1);
}

AssetError over_limit() { return AssetError::gzip("inflated size exceeds limit"); }

// The first reservation: 4 × the input, within the cap.
std::uint64_t first_reservation(std::size_t input, std::uint64_t limit) {
    return std::max<std::uint64_t>(std::min<std::uint64_t>(std::uint64_t(input) * 4, limit), 64);
}

}  // namespace

AssetResult<std::vector<std::uint8_t>> detail::gunzip_zlib(std::span<const std::uint8_t> bytes,
                                                           std::uint64_t limit) {
    std::vector<std::uint8_t> out(first_reservation(bytes.size(), limit));
    std::size_t filled = 0;
    GzipReader reader(bytes);
    for (;;) {
        if (filled == out.size()) {
            if (filled > limit) return asset_fail(over_limit());
            out.resize(grown(out.size(), limit));
        }
        auto got = reader.read(std::span(out).subspan(filled));
        if (!got) return std::unexpected(std::move(got.error()));
        if (*got == 0) break;
        filled += *got;
    }
    if (filled > limit) return asset_fail(over_limit());
    out.resize(filled);
    return out;
}

AssetResult<std::vector<std::uint8_t>> detail::gunzip_libdeflate(std::span<const std::uint8_t> bytes,
                                                                 std::uint64_t limit) {
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> d(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!d) throw std::bad_alloc();

    if (bytes.empty()) return asset_fail(AssetError::gzip("unexpected end of file"));
    std::vector<std::uint8_t> out(first_reservation(bytes.size(), limit));
    std::size_t filled = 0;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t in_used = 0, out_used = 0;
        const auto r = libdeflate_gzip_decompress_ex(d.get(), bytes.data() + pos, bytes.size() - pos,
                                                     out.data() + filled, out.size() - filled, &in_used, &out_used);
        if (r == LIBDEFLATE_SUCCESS) {
            pos += in_used;
            filled += out_used;
            continue;
        }
        if (r != LIBDEFLATE_INSUFFICIENT_SPACE) return asset_fail(AssetError::gzip("corrupt gzip data"));
        if (out.size() > limit) return asset_fail(over_limit());
        // The member's stated size (its last four bytes when it is the last member) spares
        // repeated attempts; it only counts when deflate could really expand that far.
        std::uint64_t next = grown(out.size(), limit);
        if (bytes.size() >= pos + 18) {
            const std::uint8_t* t = bytes.data() + bytes.size() - 4;
            const std::uint64_t stated = std::uint64_t(t[0]) | std::uint64_t(t[1]) << 8 |
                                         std::uint64_t(t[2]) << 16 | std::uint64_t(t[3]) << 24;
            const std::uint64_t want = filled + stated;
            if (want > next && stated <= std::uint64_t(bytes.size() - pos) * 1032)
                next = std::min<std::uint64_t>(want, limit + 1);
        }
        out.resize(next);
    }
    if (filled > limit) return asset_fail(over_limit());
    out.resize(filled);
    return out;
}

AssetResult<ByteView> maybe_gunzip(std::span<const std::uint8_t> bytes, std::uint64_t limit) {
    if (!is_gzip(bytes)) return ByteView::borrow(bytes);
    auto out = detail::gunzip_libdeflate(bytes, limit);
    if (!out) return std::unexpected(std::move(out.error()));
    return ByteView::own(std::move(*out));
}

// ---- compression --------------------------------------------------------------------------

std::vector<std::uint8_t> gzip_to_vec(std::span<const std::uint8_t> bytes, int level) {
    z_stream s{};
    if (deflateInit2(&s, level, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip encoder");
    std::vector<std::uint8_t> out;
    out.reserve(bytes.size() / 2 + 64);
    std::uint8_t staging[32768];
    std::size_t fed = 0;
    int code = Z_OK;
    do {
        if (s.avail_in == 0 && fed < bytes.size()) {
            const std::size_t n = std::min<std::size_t>(bytes.size() - fed, 1u << 30);
            s.next_in = const_cast<Bytef*>(bytes.data() + fed);
            s.avail_in = static_cast<uInt>(n);
            fed += n;
        }
        const int flush = fed == bytes.size() ? Z_FINISH : Z_NO_FLUSH;
        s.next_out = staging;
        s.avail_out = sizeof staging;
        code = deflate(&s, flush);
        if (code == Z_STREAM_ERROR) {
            deflateEnd(&s);
            throw std::runtime_error(flush == Z_FINISH ? "finish gzip" : "gzip encoder");
        }
        out.insert(out.end(), staging, staging + (sizeof staging - s.avail_out));
    } while (code != Z_STREAM_END);
    deflateEnd(&s);
    return out;
}

}  // namespace dv::data
