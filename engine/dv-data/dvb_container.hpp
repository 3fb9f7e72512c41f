#pragma once
// The byte layer of the dvb container: magic "DVB1"/"DVB2", a u32 header length H, H bytes of
// JSON header, padding to the binary section at B = (H + 23) & ~15, then the buffers. Reading the
// header's JSON is the typed reader's job; this layer finds it, and reads buffers from a plain
// file or, in one pass, from a gzip-compressed one.
#include "dv-data/asset_error.hpp"
#include "dv-data/gz.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace dv::data {

// Per-buffer and per-document limits of decoded data.
inline constexpr std::uint64_t kDvbBufferLimit = 0x10000000;    // 256 MiB
inline constexpr std::uint64_t kDvbDocumentLimit = 0x40000000;  // 1 GiB

enum class DvbVersion : std::uint8_t { Dvb1 = 1, Dvb2 = 2 };

// Where the parts of an uncompressed dvb file lie.
struct DvbLayout {
    DvbVersion version = DvbVersion::Dvb1;
    std::string_view header_json;    // the H header bytes, JSON text
    std::uint64_t binary_offset = 0;  // B, start of the binary section
};

// True when the bytes are a dvb file, plain or gzip-compressed. Never fails.
bool is_dvb_document(std::span<const std::uint8_t> bytes);

// Checks the magic and header length of an uncompressed file (or of the header block that
// dvb_header_limit_check returns): "dvb: not an DVB1/DVB2 file", "dvb: header length exceeds file".
AssetResult<DvbLayout> read_dvb_layout(std::span<const std::uint8_t> bytes);

// (H + 23) with the low four bits cleared.
std::uint64_t dvb_binary_offset(std::uint32_t header_length);

// count × bytes per item, or "dvb: buffer size exceeds limit" past 256 MiB or on overflow.
AssetResult<std::uint64_t> dvb_buffer_size_check(std::uint64_t count, std::uint64_t item_bytes);

// A gzip-compressed dvb file read front to back once: the header block, then buffers in
// ascending offset, then the rest so that the stream's checksum is verified. Everything it
// inflates, trailing data included, counts against the document limit.
struct DvbStream {
    explicit DvbStream(std::span<const std::uint8_t> compressed) : gzip(compressed, kDvbDocumentLimit) {}

    GzipReader gzip;
    std::uint64_t position = 0;  // offset within the binary section
    std::vector<std::uint8_t> scratch;
};

// The first B inflated bytes (magic, header length, header, padding); "dvb: header exceeds limit"
// when H is above 256 MiB. The magic is left to read_dvb_layout.
AssetResult<std::vector<std::uint8_t>> dvb_header_limit_check(DvbStream& stream);

// The stored bytes of one buffer at `offset` from the binary section; valid until the next call.
// "dvb: invalid streamed buffer range" for a length above 256 MiB or an offset already passed.
AssetResult<std::span<const std::uint8_t>> dvb_streamed_buffer_range(DvbStream& stream, std::uint64_t offset,
                                                                     std::uint64_t length);

// Reads the stream to its end so that its trailer is checked.
AssetResult<void> drain_dvb_stream(DvbStream& stream);

// Where a buffer's stored bytes lie: its "o" (from the binary section) and "n".
struct DvbBufferRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Whether the buffers to be decoded, in header order, can be read from a stream in one pass
// (each starts at or after the end of the one before); "dvb: buffer range overflow" when an end
// passes 64 bits. When they cannot, the caller inflates the whole file and reads it in memory.
AssetResult<bool> dvb_ranges_in_order(std::span<const DvbBufferRange> kept);

// The stored bytes of a dvb file's buffers, from the file in memory or from its one-pass stream
// (positioned after the header block). Checks, in order: "dvb: buffer offset overflow",
// "dvb: buffer end overflow", then "dvb: buffer beyond end of file" (memory) or the stream's own.
class DvbBufferSource {
public:
    static DvbBufferSource in_memory(std::span<const std::uint8_t> file, std::uint64_t binary_offset);
    static DvbBufferSource streamed(DvbStream& stream, std::uint64_t binary_offset);

    // Valid until the next read.
    AssetResult<std::span<const std::uint8_t>> read(const DvbBufferRange& range);
    // In the stream form, reads to the end so that the trailer is verified.
    AssetResult<void> finish();

private:
    std::span<const std::uint8_t> file_;
    DvbStream* stream_ = nullptr;
    std::uint64_t binary_offset_ = 0;
};

}  // namespace dv::data
