#include "dv-data/gz.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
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
    if (owned_ && !raw_) return std::move(buffer_);
    return {borrowed_.begin(), borrowed_.end()};
}

bool is_gzip(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 3 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

// ---- streamed reading ---------------------------------------------------------------------

GzipReader::GzipReader(std::span<const std::uint8_t> input, std::uint64_t limit)
    : stream_(new z_stream{}), input_(input), limit_(limit) {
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
        limit_ = other.limit_;
        produced_ = other.produced_;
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
    const std::size_t got = asked - s.avail_out;
    produced_ += got;
    if (produced_ > limit_) return asset_fail(AssetError::gzip(std::string(kInflateLimitText)));
    return got;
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

// Growth steps of the output: each at most `factor` times the last, never beyond one byte past
// the cap (which is enough to tell that the cap was passed).
std::uint64_t grown(std::uint64_t size, std::uint64_t limit, std::uint64_t factor = 2) {
    return std::min<std::uint64_t>(std::max<std::uint64_t>(size * factor, 64), limit + 1);
}

// libdeflate starts a member again after every growth step, so its steps are larger: content
// that compresses ten to one then needs one restart instead of two.
constexpr std::uint64_t kRestartGrowth = 4;

AssetError over_limit() { return AssetError::gzip(std::string(kInflateLimitText)); }

// The first reservation: 4 × the input, within the cap.
std::uint64_t first_reservation(std::size_t input, std::uint64_t limit) {
    return std::max<std::uint64_t>(std::min<std::uint64_t>(std::uint64_t(input) * 4, limit), 64);
}

// Past this size the whole-buffer inflater stops guessing: it measures the output with a
// streamed pass that keeps nothing, so a bomb is refused without first filling memory to its cap.
constexpr std::uint64_t kMeasureAbove = 64u << 20;

// The inflated size of the whole input, read through a small buffer; the reader's limit fails it.
AssetResult<std::uint64_t> measured_size(std::span<const std::uint8_t> bytes, std::uint64_t limit) {
    GzipReader reader(bytes, limit);
    std::vector<std::uint8_t> block(kInputBlock);
    std::uint64_t total = 0;
    for (;;) {
        auto got = reader.read(block);
        if (!got) return std::unexpected(std::move(got.error()));
        if (*got == 0) return total;
        total += *got;
    }
}

}  // namespace

AssetResult<std::vector<std::uint8_t>> detail::gunzip_zlib(std::span<const std::uint8_t> bytes,
                                                           std::uint64_t limit) {
    std::vector<std::uint8_t> out(first_reservation(bytes.size(), limit));
    std::size_t filled = 0;
    GzipReader reader(bytes, limit);
    bool measured = false;
    for (;;) {
        if (filled == out.size()) {
            std::uint64_t next = grown(out.size(), limit);
            if (next > kMeasureAbove && !measured) {
                // As in the libdeflate path: past the measuring size, size the output exactly.
                auto total = measured_size(bytes, limit);
                if (!total) return std::unexpected(std::move(total.error()));
                next = std::max<std::uint64_t>(*total + 1, out.size());
                measured = true;
            }
            out.resize(next);
        }
        auto got = reader.read(std::span(out).subspan(filled));
        if (!got) return std::unexpected(std::move(got.error()));
        if (*got == 0) break;
        filled += *got;
    }
    out.resize(filled);
    return out;
}

namespace {

// A trailer's size is believed as the first guess only up to this multiple of the input: real
// content inflates a few times to a few dozen times its size, a bomb far more.
constexpr std::uint64_t kTrailerRatio = 64;

// The first output size: the last member's stated size where it is sane, else 4 × the input.
std::uint64_t first_guess(std::span<const std::uint8_t> bytes, std::uint64_t limit) {
    if (bytes.size() >= 18) {
        const std::uint8_t* t = bytes.data() + bytes.size() - 4;
        const std::uint64_t stated =
            std::uint64_t(t[0]) | std::uint64_t(t[1]) << 8 | std::uint64_t(t[2]) << 16 | std::uint64_t(t[3]) << 24;
        if (stated > 0 && stated <= limit && stated <= std::uint64_t(bytes.size()) * kTrailerRatio) return stated;
    }
    return first_reservation(bytes.size(), limit);
}

// Inflates every member into storage that `grow(size, kept)` provides (at least `size` bytes,
// the first `kept` bytes preserved); returns the inflated length.
template <class Grow>
AssetResult<std::size_t> inflate_members(std::span<const std::uint8_t> bytes, std::uint64_t limit, Grow&& grow) {
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> d(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!d) throw std::bad_alloc();

    if (bytes.empty()) return asset_fail(AssetError::gzip("unexpected end of file"));
    std::uint64_t capacity = first_guess(bytes, limit);
    std::uint8_t* out = grow(capacity, 0);
    std::size_t filled = 0;
    std::size_t pos = 0;
    bool measured = false;
    while (pos < bytes.size()) {
        std::size_t in_used = 0, out_used = 0;
        const auto r = libdeflate_gzip_decompress_ex(d.get(), bytes.data() + pos, bytes.size() - pos, out + filled,
                                                     std::size_t(capacity) - filled, &in_used, &out_used);
        if (r == LIBDEFLATE_SUCCESS) {
            pos += in_used;
            filled += out_used;
            continue;
        }
        if (r != LIBDEFLATE_INSUFFICIENT_SPACE || measured) return asset_fail(AssetError::gzip("corrupt gzip data"));
        if (capacity > limit) return asset_fail(over_limit());
        // A failed attempt starts its member again, so the output is sized from data alone:
        // grown while small, then measured exactly (a measured size that still does not fit
        // means the two inflaters disagree about the data, which only damage explains).
        std::uint64_t next = grown(capacity, limit, kRestartGrowth);
        if (next > kMeasureAbove) {
            auto rest = measured_size(bytes.subspan(pos), limit - filled);
            if (!rest) return std::unexpected(std::move(rest.error()));
            next = filled + *rest;
            measured = true;
        }
        out = grow(next, filled);
        capacity = next;
    }
    if (filled > limit) return asset_fail(over_limit());
    return filled;
}

}  // namespace

AssetResult<std::vector<std::uint8_t>> detail::gunzip_libdeflate(std::span<const std::uint8_t> bytes,
                                                                 std::uint64_t limit) {
    std::vector<std::uint8_t> out;
    auto n = inflate_members(bytes, limit, [&](std::uint64_t size, std::size_t) {
        out.resize(std::size_t(size));
        return out.data();
    });
    if (!n) return std::unexpected(std::move(n.error()));
    out.resize(*n);
    return out;
}

AssetResult<ByteView> maybe_gunzip(std::span<const std::uint8_t> bytes, std::uint64_t limit) {
    if (!is_gzip(bytes)) return ByteView::borrow(bytes);
    // Output storage is written before it is read, so it is never zero-filled first.
    std::unique_ptr<std::uint8_t[]> out;
    auto n = inflate_members(bytes, limit, [&](std::uint64_t size, std::size_t kept) {
        auto next = std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t(size));
        if (kept) std::memcpy(next.get(), out.get(), kept);
        out = std::move(next);
        return out.get();
    });
    if (!n) return std::unexpected(std::move(n.error()));
    return ByteView::own(std::move(out), *n);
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
