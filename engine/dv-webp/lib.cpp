#include "dv-webp/lib.hpp"

#include "dv-webp/vp8l.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace dv::webp {

namespace {

// Output buffers up to this size are reserved at once; larger ones grow with the rows decoded,
// so that a few header bytes cannot claim a gigabyte before a pixel is read.
constexpr std::size_t kReserveAtOnce = std::size_t{16} << 20;

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

std::uint32_t le24(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
}

bool is_tag(const std::uint8_t* p, std::string_view tag) { return std::memcmp(p, tag.data(), 4) == 0; }

// One output row of a halving: channel-wise (a + b + c + d + 2) >> 2 over the 2x2 source block,
// red with blue and green with alpha summed in 16-bit lanes.
void halve_row(const Pixel* top, const Pixel* bottom, std::uint32_t source_width, Pixel* out,
               std::uint32_t output_width) {
    for (std::uint32_t x = 0; x < output_width; ++x) {
        const std::uint32_t a = std::min(2 * x, source_width - 1);
        const std::uint32_t c = std::min(2 * x + 1, source_width - 1);
        const Pixel q[4] = {top[a], top[c], bottom[a], bottom[c]};
        std::uint32_t rb = 0x00020002u;
        std::uint32_t ga = 0x00020002u;
        for (const Pixel v : q) {
            rb += v & 0x00ff00ffu;
            ga += (v >> 8) & 0x00ff00ffu;
        }
        out[x] = ((rb >> 2) & 0x00ff00ffu) | (((ga >> 2) & 0x00ff00ffu) << 8);
    }
}

}  // namespace

std::optional<Vp8lChunk> webp_find_vp8l(std::span<const std::uint8_t> file) {
    const std::uint8_t* d = file.data();
    const std::uint64_t len = file.size();
    if (len < 20 || !is_tag(d, "RIFF") || !is_tag(d + 8, "WEBP")) return std::nullopt;
    const std::uint64_t limit = std::min<std::uint64_t>(std::uint64_t{le32(d + 4)} + 8, len);
    if (limit < 20) return std::nullopt;

    bool seen_vp8x = false;
    bool vp8x_alpha = false;
    std::uint32_t canvas_width = 0;
    std::uint32_t canvas_height = 0;
    for (std::uint64_t header = 12; header + 8 <= limit;) {
        const std::uint8_t* h = d + header;
        const std::uint64_t payload = header + 8;
        const std::uint32_t size = le32(h + 4);
        if (payload + size > len) return std::nullopt;
        const std::uint8_t* body = d + payload;
        if (is_tag(h, "ALPH") || is_tag(h, "ANMF") || is_tag(h, "VP8 ")) return std::nullopt;
        if (is_tag(h, "VP8X")) {
            if (header != 12 || size < 10 || (body[0] & 2u) != 0) return std::nullopt;
            seen_vp8x = true;
            vp8x_alpha = (body[0] & 16u) != 0;
            canvas_width = le24(body + 4) + 1;
            canvas_height = le24(body + 7) + 1;
        } else if (is_tag(h, "VP8L")) {
            if (size < 5 || body[0] != 0x2F) return std::nullopt;
            const std::uint32_t v = le32(body + 1);
            Vp8lChunk chunk;
            chunk.payload = file.subspan(payload, size);
            chunk.payload_length = size;
            chunk.width = (v & 0x3FFFu) + 1;
            chunk.height = ((v >> 14) & 0x3FFFu) + 1;
            chunk.has_alpha = ((v >> 28) & 1u) != 0;
            if (seen_vp8x) {
                if (canvas_width != chunk.width || canvas_height != chunk.height) return std::nullopt;
                chunk.has_alpha = vp8x_alpha;
            }
            return chunk;
        }
        // Anything else ("ICCP", "EXIF", "XMP ", "ANIM", ...) is skipped.
        header = payload + size + (size & 1u);
    }
    return std::nullopt;
}

Expected<Vp8lHeader> vp8l_read_header(std::span<const std::uint8_t> payload) {
    Vp8lHeader h{BitReader(payload), 0, 0};
    BitReader& br = h.reader;
    const auto signature = br.read_bits(8);
    if (!signature) return fail(WebpError::Corrupt);
    if (*signature != 0x2F) return fail(WebpError::BadHeader);
    const auto width = br.read_bits(14);
    const auto height = br.read_bits(14);
    const auto alpha_hint = br.read_bits(1);  // the container scan reads the hint
    const auto version = br.read_bits(3);
    if (!width || !height || !alpha_hint || !version) return fail(WebpError::Corrupt);
    if (*version != 0) return fail(WebpError::BadHeader);
    h.width = static_cast<std::uint16_t>(*width + 1);
    h.height = static_cast<std::uint16_t>(*height + 1);
    return h;
}

ReduceChain new_reduce_chain(std::uint32_t width, std::uint32_t height, std::uint32_t levels, bool opaque) {
    ReduceChain chain;
    chain.opaque = opaque;
    std::uint32_t w = width;
    std::uint32_t h = height;
    for (std::uint32_t i = 0; i < levels; ++i) {
        ReduceLevel level;
        level.source_width = w;
        level.source_height = h;
        level.output_width = std::max<std::uint32_t>(w / 2, 1);
        level.output_height = std::max<std::uint32_t>(h / 2, 1);
        level.saved_row.assign(w, 0);
        level.output_row.assign(level.output_width, 0);
        w = level.output_width;
        h = level.output_height;
        chain.levels.push_back(std::move(level));
    }
    chain.final_width = w;
    chain.final_height = h;
    chain.output.reserve(std::min(std::size_t{w} * h * 4, kReserveAtOnce));
    if (opaque) chain.scratch.resize(width);
    return chain;
}

Expected<void> ReduceChain::take_row(std::span<const Pixel> row) {
    const Pixel* p = row.data();
    std::uint32_t width = static_cast<std::uint32_t>(row.size());
    if (opaque) {
        for (std::uint32_t x = 0; x < width; ++x) scratch[x] = row[x] | 0xff000000u;
        p = scratch.data();
    }
    for (ReduceLevel& level : levels) {
        const std::uint64_t b = level.row_counter++;
        const Pixel* top = p;
        if (level.source_height != 1) {
            if (b / 2 >= level.output_height) return {};
            if (b % 2 == 0) {
                std::copy_n(p, level.source_width, level.saved_row.begin());
                return {};
            }
            top = level.saved_row.data();
        }
        halve_row(top, p, level.source_width, level.output_row.data(), level.output_width);
        p = level.output_row.data();
        width = level.output_width;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(p);
    output.insert(output.end(), bytes, bytes + std::size_t{width} * 4);
    return {};
}

Expected<LosslessImage> webp_decode_lossless(const Vp8lChunk& chunk, std::uint32_t halvings) {
    auto header = vp8l_read_header(chunk.payload);
    if (!header) return fail(header.error());
    if (header->width != chunk.width || header->height != chunk.height) return fail(WebpError::BadHeader);

    std::uint32_t k = 0;
    std::uint32_t w = header->width;
    std::uint32_t h = header->height;
    for (std::uint32_t i = 0; i < halvings && w > 64 && h > 64; ++i) {
        w /= 2;
        h /= 2;
        ++k;
    }
    ReduceChain chain = new_reduce_chain(header->width, header->height, k, !chunk.has_alpha);
    auto done = decode_main_image(header->reader, header->width, header->height, chain);
    if (!done) return fail(done.error());
    if (chain.output.size() != std::size_t{chain.final_width} * chain.final_height * 4) {
        return fail(WebpError::Corrupt);
    }
    return LosslessImage{std::move(chain.output), chain.final_width, chain.final_height};
}

}  // namespace dv::webp
