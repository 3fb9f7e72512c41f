#pragma once
// The codecs of dvb buffers: raw bytes, meshopt vertex records ("vertex"), triangle index
// buffers ("tri"), index sequences ("index"), and dictionaries of vertex records with an index
// sequence ("dict"); then the stored values become the decoded array, directly or through their
// quantization.
#include "dv-data/dvb_streams.hpp"

#include <optional>
#include <string_view>

namespace dv::data {

// One buffer entry as the codec needs it, after its element types have been named and its
// component count checked: T, C, N, S and SC as in DvbStreamShape, and the codec members.
struct DvbBufferCodec {
    DvbStreamShape shape;
    std::optional<std::string_view> mode;  // none: raw
    std::uint64_t stride = 0;
    std::uint64_t unique = 0;
    const DvbQuantization* quantization = nullptr;  // the member "q", when given
};

// Decodes the n stored bytes of one buffer into its decoded array. Checks, in order: stored
// components ("dvb: invalid storage components"), stored size, codec, then the codec's own
// checks; the meshopt decoders' failures pass through.
AssetResult<DvbArrayBytes> decode_dvb_buffer(std::span<const std::uint8_t> stored, const DvbBufferCodec& codec,
                                             const DvbEarlierArrays& earlier);

}  // namespace dv::data
