#pragma once
// The JSON header of a dvb document, read whole (`dvb::Header`) or with its document split into
// raw member texts (`dvb::Split`), and the header check of a document decoded whole.
#include "dv-data/dvb_container.hpp"
#include "dv-data/typed_dvb.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace dv::data {

Result<dvb::Header> read_dvb_header(std::string_view json);
// The keys and texts are copies of slices of `json`; keys written with escapes are refused.
Result<dvb::Split> read_dvb_split(std::string_view json);

// A "DVB2" document whose doc is an object may name its "version": it must be the unsigned
// integer 2 ("dvb: unsupported document version"). "DVB1" documents are never tested.
AssetResult<void> check_dvb_doc_version(DvbVersion version, const core::Json& doc);

struct DvbHeaderRead {
    DvbVersion version = DvbVersion::Dvb1;
    dvb::Header header;
    std::uint64_t binary_offset = 0;
};

// An uncompressed dvb file's header: magic and length, the header record (a JSON failure), then
// the version check.
AssetResult<DvbHeaderRead> read_dvb_document_header(std::span<const std::uint8_t> file);

}  // namespace dv::data
