#include "dv-data/dvb_container.hpp"

#include "dv-core/num.hpp"

#include <algorithm>
#include <cstring>

namespace dv::data {

namespace {

constexpr std::uint32_t kMagicDvb1 = 0x31425644;  // "DVB1" read as a little-endian u32
constexpr std::uint32_t kMagicDvb2 = 0x32425644;  // "DVB2"
constexpr std::size_t kSkipBlock = 8192;

std::uint32_t u32_at(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

bool is_dvb_magic(std::uint32_t m) { return m == kMagicDvb1 || m == kMagicDvb2; }

AssetError dvb_error(const char* text) { return AssetError::format(text); }

}  // namespace

bool is_dvb_document(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 3) return false;
    std::uint8_t magic[4];
    if (bytes[0] == 0x1F && bytes[1] == 0x8B) {
        GzipReader reader(bytes);
        if (!reader.read_exact(magic)) return false;
    } else {
        if (bytes.size() < 4) return false;
        std::memcpy(magic, bytes.data(), 4);
    }
    return is_dvb_magic(u32_at(magic));
}

std::uint64_t dvb_binary_offset(std::uint32_t header_length) {
    return (std::uint64_t(header_length) + 23) & ~std::uint64_t(15);
}

AssetResult<DvbLayout> read_dvb_layout(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8 || !is_dvb_magic(u32_at(bytes.data())))
        return asset_fail(dvb_error("dvb: not an DVB1/DVB2 file"));
    const std::uint32_t h = u32_at(bytes.data() + 4);
    if (h > bytes.size() - 8) return asset_fail(dvb_error("dvb: header length exceeds file"));
    DvbLayout layout;
    layout.version = u32_at(bytes.data()) == kMagicDvb2 ? DvbVersion::Dvb2 : DvbVersion::Dvb1;
    layout.header_json = std::string_view(reinterpret_cast<const char*>(bytes.data() + 8), h);
    layout.binary_offset = dvb_binary_offset(h);
    return layout;
}

AssetResult<std::uint64_t> dvb_buffer_size_check(std::uint64_t count, std::uint64_t item_bytes) {
    const auto product = checked_mul(count, item_bytes);
    if (!product || *product > kDvbBufferLimit) return asset_fail(dvb_error("dvb: buffer size exceeds limit"));
    return *product;
}

AssetResult<std::vector<std::uint8_t>> dvb_header_limit_check(DvbStream& stream) {
    std::uint8_t head[8];
    if (auto r = stream.gzip.read_exact(head); !r) return std::unexpected(std::move(r.error()));
    const std::uint32_t h = u32_at(head + 4);
    if (h > kDvbBufferLimit) return asset_fail(dvb_error("dvb: header exceeds limit"));
    std::vector<std::uint8_t> block(dvb_binary_offset(h));
    std::memcpy(block.data(), head, 8);
    if (auto r = stream.gzip.read_exact(std::span(block).subspan(8)); !r)
        return std::unexpected(std::move(r.error()));
    stream.position = 0;
    return block;
}

AssetResult<std::span<const std::uint8_t>> dvb_streamed_buffer_range(DvbStream& stream, std::uint64_t offset,
                                                                     std::uint64_t length) {
    if (length > kDvbBufferLimit || offset < stream.position)
        return asset_fail(dvb_error("dvb: invalid streamed buffer range"));
    std::uint8_t skip[kSkipBlock];
    while (stream.position < offset) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(kSkipBlock, offset - stream.position));
        if (auto r = stream.gzip.read_exact(std::span(skip, n)); !r) return std::unexpected(std::move(r.error()));
        stream.position += n;
    }
    // The scratch grows as the bytes arrive, so a stated length the stream cannot fill costs
    // no more memory than the bytes it really holds.
    stream.scratch.clear();
    while (stream.scratch.size() < length) {
        const std::size_t have = stream.scratch.size();
        const std::size_t want = std::size_t(std::min<std::uint64_t>(length, std::max<std::size_t>(2 * have, 1 << 20)));
        stream.scratch.resize(want);
        if (auto r = stream.gzip.read_exact(std::span(stream.scratch).subspan(have)); !r)
            return std::unexpected(std::move(r.error()));
    }
    stream.position += length;
    return std::span<const std::uint8_t>(stream.scratch);
}

AssetResult<void> drain_dvb_stream(DvbStream& stream) {
    std::uint8_t block[kSkipBlock];
    for (;;) {
        auto n = stream.gzip.read(block);
        if (!n) return std::unexpected(std::move(n.error()));
        if (*n == 0) return {};
    }
}

AssetResult<bool> dvb_ranges_in_order(std::span<const DvbBufferRange> kept) {
    std::uint64_t previous_end = 0;
    bool in_order = true;
    for (const DvbBufferRange& r : kept) {
        const auto end = checked_add(r.offset, r.length);
        if (!end) return asset_fail(dvb_error("dvb: buffer range overflow"));
        if (r.offset < previous_end) in_order = false;
        previous_end = *end;
    }
    return in_order;
}

DvbBufferSource DvbBufferSource::in_memory(std::span<const std::uint8_t> file, std::uint64_t binary_offset) {
    DvbBufferSource s;
    s.file_ = file;
    s.binary_offset_ = binary_offset;
    return s;
}

DvbBufferSource DvbBufferSource::streamed(DvbStream& stream, std::uint64_t binary_offset) {
    DvbBufferSource s;
    s.stream_ = &stream;
    s.binary_offset_ = binary_offset;
    return s;
}

AssetResult<std::span<const std::uint8_t>> DvbBufferSource::read(const DvbBufferRange& range) {
    const auto start = checked_add(binary_offset_, range.offset);
    if (!start) return asset_fail(dvb_error("dvb: buffer offset overflow"));
    const auto end = checked_add(*start, range.length);
    if (!end) return asset_fail(dvb_error("dvb: buffer end overflow"));
    if (stream_) return dvb_streamed_buffer_range(*stream_, range.offset, range.length);
    if (*end > file_.size()) return asset_fail(dvb_error("dvb: buffer beyond end of file"));
    return file_.subspan(std::size_t(*start), std::size_t(range.length));
}

AssetResult<void> DvbBufferSource::finish() {
    if (!stream_) return {};
    return drain_dvb_stream(*stream_);
}

}  // namespace dv::data
