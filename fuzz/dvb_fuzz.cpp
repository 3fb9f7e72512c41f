// dvb files and buffers from the network. The input is read twice: as a whole file (recognition,
// layout, the one-pass gzip stream) and, after a 12-byte prefix that picks the buffer's shape and
// codec, as the stored bytes of one buffer.
#include "dv-data/dvb_buffers.hpp"
#include "dv-data/dvb_container.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void file_layer(std::span<const std::uint8_t> in) {
    (void)dv::data::is_dvb_document(in);
    (void)dv::data::read_dvb_layout(in);
    if (!dv::data::is_gzip(in)) return;
    dv::data::DvbStream stream(in);
    const auto block = dv::data::dvb_header_limit_check(stream);
    if (!block) return;
    (void)dv::data::read_dvb_layout(*block);
    std::uint64_t at = 0;
    for (std::uint8_t step : {3, 40, 0, 200}) {
        const auto r = dv::data::dvb_streamed_buffer_range(stream, at + step, step);
        if (!r || r->size() != step) return;
        at += 2 * step;
    }
    (void)dv::data::drain_dvb_stream(stream);
}

void buffer_layer(std::span<const std::uint8_t> in) {
    if (in.size() < 12) return;
    static constexpr std::array<std::string_view, 6> kModes = {"", "tri", "index", "vertex", "dict", "raw"};
    static constexpr std::array<std::string_view, 7> kKinds = {"", "xz", "oct16", "affine", "color8", "unorm16", "delta16"};
    dv::data::DvbBufferCodec c;
    c.shape.elem = static_cast<dv::data::ElemType>(in[0] % 8);
    c.shape.stored_elem = static_cast<dv::data::ElemType>(in[1] % 8);
    c.shape.components = 1 + in[2] % 20;
    c.shape.stored_components = in[3] % 20;
    c.shape.items = std::uint64_t(in[4]) | std::uint64_t(in[5]) << 8;
    const std::string_view mode = kModes[in[6] % kModes.size()];
    if (!mode.empty()) c.mode = mode;
    c.stride = in[7];
    c.unique = in[8];
    dv::data::DvbQuantization q;
    q.kind = kKinds[in[9] % kKinds.size()];
    q.source = in[10] % 3;
    for (std::uint32_t j = 0; j < c.shape.stored_components; ++j) {
        q.min.push_back(double(j) - 1.0);
        q.scale.push_back(in[11] == 0xFF ? -1.0 : 0.5);
    }
    if (!q.kind.empty()) c.quantization = &q;

    static const std::array<std::uint8_t, 48> positions{};
    const dv::data::DvbEarlierArrays earlier{2, [](std::uint64_t i) {
                                                 return i == 0 ? dv::data::DvbArrayView{dv::data::ElemType::F32, positions}
                                                               : dv::data::DvbArrayView{dv::data::ElemType::U8, {}};
                                             }};
    const auto r = dv::data::decode_dvb_buffer(in.subspan(12), c, earlier);
    if (r && r->bytes.size() % dv::data::elem_size(r->elem) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> in(data, size);
    file_layer(in);
    buffer_layer(in);
    return 0;
}
