#include "dv-game/defs/local_life.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace dv::game::local_life {

Result<WindowFile> read_window_file(std::string_view text) { return read_text<WindowFile>(text); }
Result<File> read_local_life_file(std::string_view text) { return read_text<File>(text); }
Result<SupersedeDoc> read_supersede_doc(std::string_view text) { return read_text<SupersedeDoc>(text); }

std::vector<Bay> parking_bays(const std::vector<double>& flat) {
    std::vector<Bay> out;
    out.reserve(flat.size() / 4);
    for (std::size_t i = 0; i + 4 <= flat.size(); i += 4)
        out.push_back({flat[i], flat[i + 1], flat[i + 2] / 100.0, flat[i + 3] > 0.5});
    return out;
}

SupersedeRule supersede_rule(const SupersedeRaw& raw) {
    SupersedeRule rule;
    const std::set<std::string> types(raw.types.begin(), raw.types.end());
    rule.types.assign(types.begin(), types.end());
    // NaN limits to 0 like a negative margin.
    rule.margin = raw.margin > 0.0 ? std::min(raw.margin, 5.0) : 0.0;
    for (const auto& area : raw.areas) {
        if (area.size() < 6 || area.size() % 2 != 0) continue;
        SupersedeArea a;
        a.points = area;
        a.min_x = a.max_x = area[0];
        a.min_z = a.max_z = area[1];
        for (std::size_t i = 0; i < area.size(); i += 2) {
            a.min_x = std::min(a.min_x, area[i]);
            a.max_x = std::max(a.max_x, area[i]);
            a.min_z = std::min(a.min_z, area[i + 1]);
            a.max_z = std::max(a.max_z, area[i + 1]);
        }
        a.min_x -= rule.margin;
        a.min_z -= rule.margin;
        a.max_x += rule.margin;
        a.max_z += rule.margin;
        rule.areas.push_back(std::move(a));
    }
    return rule;
}

}  // namespace dv::game::local_life
