#include "dv-render/manifests.hpp"

#include "dv-data/typed_dvb.hpp"
#include "dv-data/typed_read.hpp"

namespace dv::data {

// Only the JSON members; the reader skips those of the world index view.
template <>
struct RecordDecl<render::VersionHeader> {
    using V = render::VersionHeader;
    static constexpr std::string_view name = "VersionHeader";
    static constexpr auto fields =
        std::tuple{field("content_hash", &V::content_hash), field("content_hash_v2", &V::content_hash_v2),
                   field("shared_hash", &V::shared_hash), field("shared_hash_v2", &V::shared_hash_v2),
                   field("shared", &V::shared)};
};

}  // namespace dv::data

namespace dv::render {

namespace {

std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

Result<BakedIndex> read_baked_index(std::span<const std::uint8_t> bytes) {
    return data::read_baked_index(as_text(bytes));
}

Result<VersionHeader> parse_version_header(std::span<const std::uint8_t> bytes) {
    return data::read_json_text<VersionHeader>(as_text(bytes));
}

Result<VehicleIndex> parse_vehicle_index(std::span<const std::uint8_t> bytes) {
    return data::read_vehicle_index(as_text(bytes));
}

Result<std::map<std::string, std::string>> parse_raw_members(std::span<const std::uint8_t> bytes) {
    auto raw = data::read_json_text<std::map<std::string, data::RawJson>>(as_text(bytes));
    if (!raw) return fail(std::move(raw.error()));
    std::map<std::string, std::string> out;
    for (auto& [name, value] : *raw) out.emplace(name, std::move(value.text));
    return out;
}

Result<std::vector<std::pair<std::string, std::string>>> parse_text_pairs(std::string_view text) {
    auto pairs = data::read_json_text<std::vector<std::array<std::string, 2>>>(text);
    if (!pairs) return fail(std::move(pairs.error()));
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(pairs->size());
    for (auto& p : *pairs) out.emplace_back(std::move(p[0]), std::move(p[1]));
    return out;
}

}  // namespace dv::render
