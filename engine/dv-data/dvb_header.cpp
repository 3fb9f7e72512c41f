#include "dv-data/dvb_header.hpp"

namespace dv::data {

Result<dvb::Header> read_dvb_header(std::string_view json) { return read_json_text<dvb::Header>(json); }

Result<dvb::Split> read_dvb_split(std::string_view json) { return read_json_text<dvb::Split>(json); }

AssetResult<void> check_dvb_doc_version(DvbVersion version, const core::Json& doc) {
    if (version != DvbVersion::Dvb2 || !doc.is_object()) return {};
    const auto it = doc.find("version");
    if (it == doc.end()) return {};
    if (!it->is_number_integer() || it->get<std::int64_t>() != 2) return asset_fail(AssetError::format("dvb: unsupported document version"));
    return {};
}

AssetResult<DvbHeaderRead> read_dvb_document_header(std::span<const std::uint8_t> file) {
    auto layout = read_dvb_layout(file);
    if (!layout) return std::unexpected(std::move(layout.error()));
    auto header = read_dvb_header(layout->header_json);
    if (!header) return asset_fail(AssetError::json(std::move(header.error())));
    if (auto ok = check_dvb_doc_version(layout->version, header->doc); !ok) return std::unexpected(ok.error());
    return DvbHeaderRead{layout->version, std::move(*header), layout->binary_offset};
}

}  // namespace dv::data
