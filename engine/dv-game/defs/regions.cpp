#include "dv-game/defs/regions.hpp"

#include "dv-core/json_write.hpp"

#include <charconv>

namespace dv::game {
namespace {

// Bin keys are decimal stretch indexes written as text; anything else fails the memory.
struct BinsKind {
    template <class In>
    static bool read(In in, std::map<std::uint32_t, std::array<float, 2>>& out) {
        out.clear();
        typename In::Obj o;
        if (!in.obj_begin(o, data::Expect::of("a map"))) return false;
        std::string_view key;
        for (;;) {
            const int r = in.obj_next(o, key);
            if (r < 0) return false;
            if (r == 0) break;
            std::uint32_t index = 0;
            const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), index);
            const bool leading_zero = key.size() > 1 && key.front() == '0';
            if (key.empty() || ec != std::errc{} || end != key.data() + key.size() || leading_zero)
                return in.fail("invalid type: string " + data::describe_string(key) + ", expected u32");
            std::array<float, 2> v{};
            if (!in.obj_colon(o) || !data::Kind<std::array<float, 2>>::read(in.obj_value(o), v)) return false;
            out.insert_or_assign(index, v);  // a later key for the same index replaces the earlier
        }
        return in.obj_end(o);
    }
};

}  // namespace
}  // namespace dv::game

namespace dv::data {
template <>
struct RecordDecl<game::RouteMemory> {
    using R = game::RouteMemory;
    static constexpr std::string_view name = "RouteMemory";
    static constexpr auto fields = std::tuple{field("races", &R::races), field<game::BinsKind>("bins", &R::bins)};
};
}  // namespace dv::data

namespace dv::game {

Result<std::vector<std::string>> playable_ids_from(std::string_view text) {
    auto file = read_text<RegistryFile>(text);
    if (!file) return fail(file.error());
    std::vector<std::string> ids;
    for (auto& row : file->regions) {
        if (row.status == "playable") ids.push_back(std::move(row.id));
    }
    return ids;
}

Result<std::vector<std::pair<std::string, CircuitInfo>>> circuits_from(std::string_view text) {
    auto file = read_text<regions::File>(text);
    if (!file) return fail(file.error());
    std::vector<std::pair<std::string, CircuitInfo>> out;
    for (auto& row : file->regions) {
        if (row.circuit) out.emplace_back(std::move(row.id), std::move(*row.circuit));
    }
    return out;
}

const std::vector<std::string>& playable_region_ids() {
    static const std::vector<std::string> ids = [] {
        auto r = playable_ids_from(compiled_document(kRegionsDocument));
        if (!r) fatal_document(kRegionsDocument, r.error());
        return std::move(*r);
    }();
    return ids;
}

const std::vector<std::pair<std::string, CircuitInfo>>& region_circuits() {
    static const std::vector<std::pair<std::string, CircuitInfo>> table = [] {
        auto r = circuits_from(compiled_document(kRegionsDocument));
        if (!r) fatal_document(kRegionsDocument, r.error());
        return std::move(*r);
    }();
    return table;
}

std::optional<CircuitInfo> circuit_for_region(std::string_view region_id) {
    for (const auto& [id, circuit] : region_circuits()) {
        if (id == region_id) return circuit;
    }
    return std::nullopt;
}

Result<RouteMemory> parse_route_memory(std::string_view text) { return read_text<RouteMemory>(text); }

RouteMemory read_route_memory(std::string_view text) {
    auto m = parse_route_memory(text);
    return m ? std::move(*m) : RouteMemory{};
}

std::string write_route_memory(const RouteMemory& memory) {
    // Written by hand so that "races" leads and the bins follow in index order, as stored.
    std::string out = "{\"races\":" + std::to_string(memory.races) + ",\"bins\":{";
    bool first = true;
    for (const auto& [index, v] : memory.bins) {
        if (!first) out += ',';
        first = false;
        core::Json pair = core::Json::array({core::json_f32(v[0]), core::json_f32(v[1])});
        out += "\"" + std::to_string(index) + "\":" + core::json_text(pair);
    }
    out += "}}";
    return out;
}

std::string route_memory_key(std::string_view rival_id, std::string_view route_id) {
    return "dravena.rivalmem." + std::string(rival_id) + "." + std::string(route_id);
}

}  // namespace dv::game
