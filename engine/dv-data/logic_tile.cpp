#include "dv-data/logic_tile.hpp"

#include "dv-data/gz.hpp"
#include "dv-data/le_bytes.hpp"

#include <algorithm>
#include <charconv>

namespace dv::data {

namespace {

constexpr std::string_view kBadMagic = "logic tile: bad magic";
constexpr std::string_view kTruncated = "logic tile: truncated";


// The checks shared by both readers: magic and header length. Returns L.
AssetResult<std::uint32_t> check_frame(std::span<const std::uint8_t> b) {
    if (b.size() < 8 || b[0] != 'D' || b[1] != 'V' || b[2] != 'L' || b[3] != '1')
        return asset_fail(AssetError::format(std::string(kBadMagic)));
    const std::uint32_t len = le32(b.data() + 4);
    if (b.size() - 8 < len) return asset_fail(AssetError::format(std::string(kTruncated)));
    return len;
}

std::string_view as_text(std::span<const std::uint8_t> b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// The thirteen members of `core` read one record at a time, in this order.
constexpr std::array<std::string_view, 13> kSections = {"roads",  "buildings", "areas",    "waterways", "pois",
                                                        "features", "places",  "dikes",    "harbours",  "shops",
                                                        "landmarks", "humps",  "activities"};

int section_index(std::string_view name) {
    for (std::size_t i = 0; i < kSections.size(); ++i)
        if (kSections[i] == name) return static_cast<int>(i);
    return -1;
}

// How deep the parts that the budgeted reader reads on their own sit in the header, so that
// they meet the nesting limit exactly where the one-call reader meets it: `core` inside the
// header, a section's array inside `core`, its elements inside the array.
constexpr int kCoreLevels = 1;
constexpr int kSectionLevels = 2;
constexpr int kElementLevels = 3;

// The member scan of `core` offers to yield after every this many members.
constexpr std::size_t kMembersPerCheck = 32;

// The key text of a map data field, which outlives every header.
std::string_view map_field_key(int index) {
    std::string_view key;
    std::apply(
        [&](const auto&... f) {
            int i = 0;
            ((i++ == index ? (key = f.key, 0) : 0), ...);
        },
        RecordDecl<MapData>::fields);
    return key;
}

// The exact text of the value ahead.
bool raw_slice(JsonText& r, std::string_view& out) {
    r.peek_ws();
    const std::size_t start = r.index();
    if (!r.skip_value()) return false;
    out = r.text().substr(start, r.index() - start);
    return true;
}

// One member of `core` that map data declares, with its value text (a slice of the header).
struct Member {
    std::string_view name;
    std::string_view value;
};

// The declared members of `core`, each at most once, in one pass that offers to yield now and
// then. Undeclared members are checked as JSON and dropped, as the map data reader drops them;
// a declared member given twice fails as it fails there.
core::Task<Result<std::vector<Member>>> core_members(std::string_view text, core::SliceBudget& budget) {
    JsonText r(text, kCoreLevels);
    std::vector<Member> out;
    r.peek_ws();
    r.enter();  // `core` is an object here, so this level is always open
    r.eat();
    std::uint64_t seen = 0;
    bool first = true;
    std::string_view key;
    for (std::size_t count = 1;; ++count) {
        const int n = r.obj_next(first, key);
        if (n < 0) co_return fail(r.take_error());
        if (n == 0) break;
        const int field = identify_field<MapData>(key);
        if (field >= 0) {
            if ((seen >> field) & 1) {
                r.fail("duplicate field `" + std::string(key) + "`");
                co_return fail(r.take_error());
            }
            seen |= std::uint64_t{1} << field;
        }
        std::string_view value;
        if (!r.obj_colon() || !raw_slice(r, value)) co_return fail(r.take_error());
        if (field >= 0) out.push_back({map_field_key(field), value});
        if (count % kMembersPerCheck == 0) co_await budget.checkpoint();
    }
    if (!r.obj_end() || !r.end_of_document()) co_return fail(r.take_error());
    co_return out;
}

// The element texts of one section's array.
Result<std::vector<std::string_view>> element_texts(std::string_view text) {
    JsonText r(text, kSectionLevels);
    std::vector<std::string_view> out;
    auto failed = [&]() -> Result<std::vector<std::string_view>> { return fail(r.take_error()); };
    if (r.peek() != Peek::Array) {
        r.invalid_type(Expect::of("a sequence"));
        return failed();
    }
    if (!r.enter()) return failed();
    r.eat();
    bool first = true;
    for (;;) {
        const int n = r.seq_next(first);
        if (n < 0) return failed();
        if (n == 0) break;
        if (!raw_slice(r, out.emplace_back())) return failed();
    }
    if (!r.seq_end() || !r.end_of_document()) return failed();
    return out;
}

std::string skeleton_text(const std::vector<Member>& members, std::size_t core_len) {
    std::string s;
    s.reserve(std::min<std::size_t>(core_len, 65536));
    s.push_back('{');
    bool any = false;
    bool roads = false;
    for (const auto& [name, value] : members) {
        if (name == "roads") roads = true;
        if (section_index(name) >= 0) continue;
        if (any) s.push_back(',');
        any = true;
        s += core::Json(name).dump();
        s.push_back(':');
        s.append(value);
    }
    if (roads) s += any ? ",\"roads\":[]" : "\"roads\":[]";
    s.push_back('}');
    return s;
}

template <class T>
core::Task<Result<std::vector<T>>> read_section(std::string_view text, core::SliceBudget& budget) {
    auto elems = element_texts(text);
    if (!elems) co_return fail(std::move(elems.error()));
    std::vector<T> out;
    out.reserve(elems->size());
    for (std::string_view e : *elems) {
        co_await budget.tick();
        auto rec = read_json_text<T>(e, kElementLevels);
        if (!rec) co_return fail(std::move(rec.error()));
        out.push_back(std::move(*rec));
    }
    co_await budget.tick();
    co_return out;
}

template <class T>
core::Task<Result<bool>> fill_section(std::string_view text, core::SliceBudget& budget, std::vector<T>& into) {
    auto list = co_await read_section<T>(text, budget);
    if (!list) co_return fail(std::move(list.error()));
    into = std::move(*list);
    co_return true;
}

core::Task<Result<bool>> read_section_into(int index, std::string_view text, core::SliceBudget& b, MapData& m) {
    switch (index) {
        case 0: co_return co_await fill_section(text, b, m.roads);
        case 1: co_return co_await fill_section(text, b, m.buildings);
        case 2: co_return co_await fill_section(text, b, m.areas);
        case 3: co_return co_await fill_section(text, b, m.waterways);
        case 4: co_return co_await fill_section(text, b, m.pois);
        case 5: co_return co_await fill_section(text, b, m.features);
        case 6: co_return co_await fill_section(text, b, m.places);
        case 7: co_return co_await fill_section(text, b, m.dikes);
        case 8: co_return co_await fill_section(text, b, m.harbours);
        case 9: co_return co_await fill_section(text, b, m.shops);
        case 10: co_return co_await fill_section(text, b, m.landmarks);
        case 11: co_return co_await fill_section(text, b, m.humps);
        default: co_return co_await fill_section(text, b, m.activities);
    }
}

// The tile's bytes, inflated under the tile's own cap when compressed.
AssetResult<ByteView> inflate_tile(std::span<const std::uint8_t> bytes) {
    auto inflated = maybe_gunzip(bytes, kLogicTileInflateLimit);
    if (!inflated && inflated.error() == AssetError::gzip(std::string(kInflateLimitText)))
        return asset_fail(AssetError::format("logic tile: inflated size exceeds limit"));
    return inflated;
}

}  // namespace

void apply_road_rule(MapData& map) {
    for (auto& road : map.roads)
        if (road.b != 0) road.blocked.clear();
}

Result<LogicTile> read_logic_tile_header(std::string_view text) { return read_json_text<LogicTile>(text); }

AssetResult<DecodedLogicTile> read_logic_tile(std::span<const std::uint8_t> bytes) {
    auto inflated = inflate_tile(bytes);
    if (!inflated) return asset_fail(std::move(inflated.error()));
    const auto b = inflated->bytes();
    auto len = check_frame(b);
    if (!len) return asset_fail(std::move(len.error()));
    auto tile = read_logic_tile_header(as_text(b.subspan(8, *len)));
    if (!tile) return asset_fail(AssetError::json(std::move(tile.error())));
    apply_road_rule(tile->core);
    trim_map_data(tile->core);
    auto heights = decode_height_file(b.subspan(8 + std::size_t{*len}));
    if (!heights) return asset_fail(std::move(heights.error()));
    return DecodedLogicTile{std::move(*tile), std::move(*heights)};
}

core::Task<AssetResult<DecodedLogicTile>> read_logic_tile_budgeted(SharedBytes bytes, core::SharedBudget budget) {
    auto inflated = inflate_tile(*bytes);
    if (!inflated) co_return asset_fail(std::move(inflated.error()));
    const auto b = inflated->bytes();
    auto len = check_frame(b);
    if (!len) co_return asset_fail(std::move(len.error()));
    co_await budget->checkpoint();

    const auto header = b.subspan(8, *len);
    if (auto bad = utf8_error(header)) co_return asset_fail(AssetError::format(std::move(*bad)));
    auto top = read_json_text<LogicTileTop>(as_text(header));
    if (!top) co_return asset_fail(AssetError::json(std::move(top.error())));
    co_await budget->checkpoint();

    const std::string_view core_text = top->core.text;
    MapData map;
    if (JsonText(core_text).peek() != Peek::Object) {
        // The array form (or no record at all) has no members to slice: read it in one piece.
        auto whole = read_json_text<MapData>(core_text, kCoreLevels);
        if (!whole) co_return asset_fail(AssetError::json(std::move(whole.error())));
        map = std::move(*whole);
        co_await budget->checkpoint();
    } else {
        auto members = co_await core_members(core_text, *budget);
        if (!members) co_return asset_fail(AssetError::json(std::move(members.error())));
        co_await budget->checkpoint();

        {
            auto skeleton = read_json_text<MapData>(skeleton_text(*members, core_text.size()), kCoreLevels);
            if (!skeleton) co_return asset_fail(AssetError::json(std::move(skeleton.error())));
            map = std::move(*skeleton);
        }

        for (const auto& [name, value] : *members) {
            const int index = section_index(name);
            if (index < 0) continue;
            co_await budget->checkpoint();
            auto ok = co_await read_section_into(index, value, *budget, map);
            if (!ok) co_return asset_fail(AssetError::json(std::move(ok.error())));
        }
    }
    apply_road_rule(map);
    trim_map_data(map);

    DecodedLogicTile out;
    out.tile.v = top->v;
    out.tile.key = std::move(top->key);
    out.tile.prov = top->prov;
    out.tile.rect = top->rect;
    out.tile.ids = std::move(top->ids);
    out.tile.core = std::move(map);
    co_await budget->checkpoint();

    auto heights = decode_height_file(b.subspan(8 + std::size_t{*len}));
    if (!heights) co_return asset_fail(std::move(heights.error()));
    out.heights = std::move(*heights);
    co_return out;
}

std::string format_tile_key(std::int32_t x, std::int32_t z) {
    return std::to_string(x) + "_" + std::to_string(z);
}

std::optional<std::string> utf8_error(std::span<const std::uint8_t> b) {
    const std::size_t n = b.size();
    std::size_t i = 0;
    auto bad = [](std::size_t len, std::size_t at) {
        return "invalid utf-8 sequence of " + std::to_string(len) + " bytes from index " + std::to_string(at);
    };
    auto incomplete = [](std::size_t at) { return "incomplete utf-8 byte sequence from index " + std::to_string(at); };
    auto cont = [](std::uint8_t c) { return (c & 0xC0) == 0x80; };
    while (i < n) {
        const std::uint8_t c = b[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int width = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (width == 0) return bad(1, i);
        if (i + 1 >= n) return incomplete(i);
        const std::uint8_t c1 = b[i + 1];
        std::uint8_t lo = 0x80, hi = 0xBF;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
        if (c1 < lo || c1 > hi) return bad(1, i);
        for (int k = 2; k < width; ++k) {
            if (i + static_cast<std::size_t>(k) >= n) return incomplete(i);
            if (!cont(b[i + static_cast<std::size_t>(k)])) return bad(static_cast<std::size_t>(k), i);
        }
        i += static_cast<std::size_t>(width);
    }
    return std::nullopt;
}

}  // namespace dv::data
