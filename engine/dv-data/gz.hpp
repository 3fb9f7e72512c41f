#pragma once
// Gzip as content arrives: the one entry through which loaders pass raw bytes (inflating gzip,
// passing anything else through uncopied), a streamed reader for files read in one pass, and the
// level-chosen compressor for data the engine stores compressed.
#include "dv-data/asset_error.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

struct z_stream_s;

namespace dv::data {

// No content document inflates beyond this; callers that know a smaller sane size pass it
// instead. The output always grows with the data actually inflated: a size stated in a gzip
// trailer is never trusted.
inline constexpr std::uint64_t kInflateLimit = 0x40000000;  // 1 GiB

// The Gzip failure text of an output that passes its limit.
inline constexpr std::string_view kInflateLimitText = "inflated size exceeds limit";

// The result of maybe_gunzip: the caller's own bytes (borrowed, so it must not outlive them) or
// a newly owned buffer with the inflated bytes. Both read the same through bytes().
class ByteView {
public:
    static ByteView borrow(std::span<const std::uint8_t> bytes) { return ByteView(bytes); }
    static ByteView own(std::vector<std::uint8_t> bytes) { return ByteView(std::move(bytes)); }
    // Storage that was never zero-filled, of which the first `size` bytes are the content.
    static ByteView own(std::unique_ptr<std::uint8_t[]> bytes, std::size_t size) {
        ByteView v(std::span<const std::uint8_t>(bytes.get(), size));
        v.raw_ = std::move(bytes);
        v.owned_ = true;
        return v;
    }

    std::span<const std::uint8_t> bytes() const {
        return owned_ && !raw_ ? std::span<const std::uint8_t>(buffer_) : borrowed_;
    }
    std::size_t size() const { return bytes().size(); }
    bool owned() const { return owned_; }
    // The bytes as an owned buffer: moved out when owned, copied when borrowed.
    std::vector<std::uint8_t> into_vec() &&;

private:
    explicit ByteView(std::span<const std::uint8_t> b) : borrowed_(b) {}
    explicit ByteView(std::vector<std::uint8_t> b) : buffer_(std::move(b)), owned_(true) {}

    std::span<const std::uint8_t> borrowed_;
    std::vector<std::uint8_t> buffer_;
    std::unique_ptr<std::uint8_t[]> raw_;  // the owned storage that borrowed_ spans, when not buffer_
    bool owned_ = false;
};

// True when the bytes begin with the gzip magic 1F 8B and hold at least 3 bytes.
bool is_gzip(std::span<const std::uint8_t> bytes);

// Inflates gzip (every member in turn) and passes anything else through unchanged. More than
// `limit` inflated bytes is a Gzip failure, so a small bomb cannot exhaust memory. The last
// member's stated size is the first guess at the output when it is within the limit and a sane
// multiple of the input; the output still only grows with the data that inflates.
AssetResult<ByteView> maybe_gunzip(std::span<const std::uint8_t> bytes, std::uint64_t limit = kInflateLimit);

// One gzip member at `level` (0 to 9) with a 32 KiB window. An encoder failure is fatal (throws).
std::vector<std::uint8_t> gzip_to_vec(std::span<const std::uint8_t> bytes, int level);

// Reads the inflated bytes of a gzip input front to back, member after member. The input must
// outlive the reader. More than `limit` inflated bytes in all is a Gzip failure.
class GzipReader {
public:
    explicit GzipReader(std::span<const std::uint8_t> input, std::uint64_t limit = kInflateLimit);
    ~GzipReader();
    GzipReader(GzipReader&&) noexcept;
    GzipReader& operator=(GzipReader&&) noexcept;

    // Up to out.size() bytes; 0 only at the end of the last member.
    AssetResult<std::size_t> read(std::span<std::uint8_t> out);
    // Exactly out.size() bytes; an input that ends first is a Gzip failure.
    AssetResult<void> read_exact(std::span<std::uint8_t> out);

private:
    std::unique_ptr<z_stream_s> stream_;
    std::span<const std::uint8_t> input_;
    std::uint64_t limit_ = kInflateLimit;
    std::uint64_t produced_ = 0;  // inflated bytes handed out so far
    std::size_t fed_ = 0;
    bool member_done_ = false;
    bool finished_ = false;
};

namespace detail {
// The two whole-buffer inflaters behind maybe_gunzip, for tests and benchmarks.
AssetResult<std::vector<std::uint8_t>> gunzip_zlib(std::span<const std::uint8_t> bytes, std::uint64_t limit);
AssetResult<std::vector<std::uint8_t>> gunzip_libdeflate(std::span<const std::uint8_t> bytes,
                                                         std::uint64_t limit);
}  // namespace detail

}  // namespace dv::data
