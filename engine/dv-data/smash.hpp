#pragma once
// The destruction document "smash.json.gz": breakable buildings and loose waste of a region.
#include "dv-data/typed_pack.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dv::data {

// Fifteen columns of one breakable building; columns 12 to 15 default to 0.3, 0.11, 0.07, 1.0.
using SmashBuildingEntry = std::array<double, 15>;

namespace smash {
struct Doc {
    std::string format;
    std::uint32_t version = 0;
    std::string region;
    std::vector<SmashBuildingEntry> buildings;
    std::vector<std::array<double, 4>> waste;
};
}  // namespace smash

// A destruction building entry: 11 required numbers, 4 with defaults, further elements ignored.
struct SmashBuildingKind {
    template <class In>
    static bool read(In in, SmashBuildingEntry& out) {
        static constexpr Expect exp = Expect::of("11 to 15 building columns");
        static constexpr double defaults[4] = {0.3, 0.11, 0.07, 1.0};
        typename In::Seq s;
        if (!in.seq_begin(s, exp)) return false;
        std::size_t i = 0;
        for (;; ++i) {
            const int r = in.seq_next(s);
            if (r < 0) return false;
            if (r == 0) break;
            auto e = in.seq_elem(s);
            if (i < 15) {
                if (!read_number_as(e, out[i], exp)) return false;
            } else if (!e.skip()) {
                return false;
            }
        }
        if (i < 11) return in.seq_short(s, i, exp);
        for (std::size_t c = i; c < 15; ++c) out[c] = defaults[c - 11];
        return in.seq_end(s);
    }
};

template <>
struct RecordDecl<smash::Doc> {
    using D = smash::Doc;
    static constexpr std::string_view name = "Doc";
    static constexpr auto fields = std::tuple{
        field("format", &D::format, Required), field("version", &D::version, Required), field("region", &D::region),
        field<ListOf<SmashBuildingKind>>("buildings", &D::buildings), field("waste", &D::waste)};
};

namespace smash {

// The inflated document text; only white space may follow it.
Result<Doc> read_doc(std::string_view text);

}  // namespace smash

}  // namespace dv::data
