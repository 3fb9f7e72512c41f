#include "dv-render/shaders.hpp"

#include "dv-core/env.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <set>

namespace dv::render {

namespace {

bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

std::string trim(std::string_view s) {
    std::size_t a = 0;
    std::size_t b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])) != 0) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])) != 0) --b;
    return std::string(s.substr(a, b - a));
}

}  // namespace

std::string replace_first(std::string_view text, std::string_view from, std::string_view to) {
    const std::size_t at = from.empty() ? std::string_view::npos : text.find(from);
    if (at == std::string_view::npos) return std::string(text);
    std::string out(text.substr(0, at));
    out += to;
    out += text.substr(at + from.size());
    return out;
}

std::string cut_marked_section(std::string_view text, std::string_view start, std::string_view end) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
        const std::size_t s = text.find(start, pos);
        if (s == std::string_view::npos) break;
        std::size_t line_end = text.find('\n', s + start.size());
        if (line_end == std::string_view::npos) line_end = text.size();
        const std::size_t e = text.find(end, line_end);
        if (e == std::string_view::npos) break;  // an unclosed section stays as written
        out += text.substr(pos, s - pos);
        out += trim(text.substr(s + start.size(), line_end - (s + start.size())));
        pos = e + end.size();
    }
    out += text.substr(pos);
    return out;
}

std::string strip_facade(std::string_view text) {
    const std::string a = cut_marked_section(text, "//DV_WALL{", "//}DV_WALL");
    return cut_marked_section(a, "//DV_FACADE{", "//}DV_FACADE");
}

std::optional<std::size_t> matching_brace(std::string_view text, std::size_t open) {
    std::size_t depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            const std::size_t nl = text.find('\n', i);
            if (nl == std::string_view::npos) return std::nullopt;
            i = nl;
            continue;
        }
        if (c == '{') ++depth;
        if (c == '}') {
            if (depth == 0) return std::nullopt;
            if (--depth == 0) return i;
        }
    }
    return std::nullopt;
}

std::string specialise_groups(std::string_view text, std::uint32_t mask) {
    static constexpr std::string_view kGuard = "dv_grp(";
    std::string out;
    std::size_t pos = 0;
    while (true) {
        const std::size_t g = text.find(kGuard, pos);
        if (g == std::string_view::npos) break;
        const std::size_t after = g + kGuard.size();
        std::size_t d = after;
        std::uint64_t value = 0;
        bool fits = true;
        while (d < text.size() && text[d] >= '0' && text[d] <= '9') {
            value = value * 10 + static_cast<std::uint64_t>(text[d] - '0');
            if (value > 0xffffffffull) fits = false;
            ++d;
        }
        const bool digits = d > after;
        const bool closes = text.substr(d, 2) == "u)";
        const std::string before = trim(text.substr(0, g));
        const bool after_if = before.size() >= 2 && before.compare(before.size() - 2, 2, "if") == 0 &&
                              (before.size() == 2 || !ident_char(before[before.size() - 3]));
        const bool qualifies = digits && fits && closes && after_if;
        const std::size_t stop = text.find_first_of("{;}", after);
        std::optional<std::size_t> close;
        if (stop != std::string_view::npos && text[stop] == '{') close = matching_brace(text, stop);
        if (qualifies && (static_cast<std::uint32_t>(value) & mask) == 0 && close) {
            out += text.substr(pos, g - pos);
            out += "false{}";
            pos = *close + 1;
        } else {
            out += text.substr(pos, after - pos);
            pos = after;
        }
    }
    out += text.substr(pos);
    return out;
}

std::string prune_to_entries(std::string_view text, const std::vector<std::string>& entries) {
    struct Fn {
        std::string name;
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    std::vector<Fn> fns;
    std::size_t item = 0;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            const std::size_t nl = text.find('\n', i);
            i = nl == std::string_view::npos ? n : nl + 1;
            continue;
        }
        if (c == ';') {
            item = ++i;
            continue;
        }
        if (c == 'f' && text.substr(i, 3) == "fn " && (i == 0 || !ident_char(text[i - 1]))) {
            std::size_t j = i + 3;
            while (j < n && (text[j] == ' ' || text[j] == '\t')) ++j;
            const std::size_t name_begin = j;
            while (j < n && ident_char(text[j])) ++j;
            const std::string name(text.substr(name_begin, j - name_begin));
            const std::size_t open = text.find('{', j);
            if (open == std::string_view::npos) break;
            const auto close = matching_brace(text, open);
            if (!close) break;
            fns.push_back({name, item, *close + 1});
            i = item = *close + 1;
            continue;
        }
        if (c == '{') {
            const auto close = matching_brace(text, i);
            if (!close) break;
            i = item = *close + 1;
            continue;
        }
        ++i;
    }
    std::map<std::string, std::size_t> index;
    for (std::size_t k = 0; k < fns.size(); ++k) index[fns[k].name] = k;
    std::vector<std::size_t> work;
    for (const std::string& e : entries)
        if (auto it = index.find(e); it != index.end()) work.push_back(it->second);
    std::vector<bool> marked(fns.size(), false);
    while (!work.empty()) {
        const std::size_t k = work.back();
        work.pop_back();
        if (marked[k]) continue;
        marked[k] = true;
        const std::string_view body = text.substr(fns[k].begin, fns[k].end - fns[k].begin);
        for (std::size_t p = 0; p < body.size();) {
            if (ident_char(body[p]) && (p == 0 || !ident_char(body[p - 1]))) {
                std::size_t q = p;
                while (q < body.size() && ident_char(body[q])) ++q;
                if (auto it = index.find(std::string(body.substr(p, q - p))); it != index.end())
                    work.push_back(it->second);
                p = q;
            } else {
                ++p;
            }
        }
    }
    std::string out;
    std::size_t pos = 0;
    for (std::size_t k = 0; k < fns.size(); ++k) {
        if (marked[k]) continue;
        out += text.substr(pos, fns[k].begin - pos);
        pos = fns[k].end;
    }
    out += text.substr(pos);
    return out;
}

namespace {

struct TrickLists {
    std::set<std::string> on;
    std::set<std::string> off;
    bool all_off = false;
};

std::set<std::string> split_list(const std::string& s) {
    std::set<std::string> out;
    std::string cur;
    for (char c : s + ",") {
        if (c == ',' || c == ' ') {
            if (!cur.empty()) out.insert(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    return out;
}

const TrickLists& trick_lists() {
    static const TrickLists lists = [] {
        TrickLists t;
        if (auto on = core::env_switch("DV_TRICKS_ON")) t.on = split_list(*on);
        if (auto off = core::env_switch("DV_TRICKS_OFF")) {
            t.off = split_list(*off);
            t.all_off = trim(*off) == "all";
        }
        return t;
    }();
    return lists;
}

}  // namespace

bool trick_enabled(std::string_view name) {
    static const std::set<std::string, std::less<>> opt_in = {"win_people", "win_cat"};
    const TrickLists& t = trick_lists();
    if (opt_in.contains(name)) return t.on.contains(std::string(name));
    return !t.all_off && !t.off.contains(std::string(name));
}

std::string assemble_world_shader(bool crops) {
    std::string text;
    const char* parts[8] = {kWorldPart1, kWorldPart2, kWorldPart3, kWorldPart4,
                            kWorldPart5, kWorldPart6, crops ? kWorldPart7 : "", kWorldPart8};
    for (int i = 0; i < 8; ++i) {
        if (i > 0) text += '\n';
        text += parts[i];
    }
    if (trick_enabled("win_people"))
        text = replace_first(text, "const DV_WIN_PEOPLE:bool=false;", "const DV_WIN_PEOPLE:bool=true;");
    if (trick_enabled("win_cat"))
        text = replace_first(text, "const DV_WIN_CAT:bool=false;", "const DV_WIN_CAT:bool=true;");
    return text;
}

std::string drop_car_probe(std::string_view text) {
    return replace_first(text, "const DV_CAR_PROBE:bool=true;", "const DV_CAR_PROBE:bool=false;");
}

std::string world_source_car(bool car) {
    std::string t = assemble_world_shader(true);
    return car ? t : drop_car_probe(t);
}

std::string vehicle_world_source() {
    return prune_to_entries(assemble_world_shader(true), {"vs_a", "fs"});
}

std::string world_source_for(std::uint32_t groups, bool phone, bool solid, bool car) {
    std::string t = assemble_world_shader(false);
    if (solid) t = cut_marked_section(t, "//DV_CUT{", "//}DV_CUT");
    t = replace_first(t, "const DV_GROUPS:u32=4294967295u;", "const DV_GROUPS:u32=" + std::to_string(groups) + "u;");
    if (phone) {
        t = replace_first(t, "const DV_PHONE:bool=false;", "const DV_PHONE:bool=true;");
        t = cut_marked_section(t, "//DV_RAINRIP{", "//}DV_RAINRIP");
        if (!car && (groups & 4u) == 0) t = drop_car_probe(t);
    } else if (!car) {
        t = drop_car_probe(t);
    }
    if ((groups & 1u) == 0) t = strip_facade(t);
    t = specialise_groups(t, groups);
    if (car) return prune_to_entries(t, {"vs_a", "fs"});
    return prune_to_entries(t, {"vs_a", "vs_b", "fs"});
}

std::string skin_source() {
    std::string t = drop_car_probe(assemble_world_shader(true));
    t = replace_first(t, "const DV_PEOPLE:bool=false;", "const DV_PEOPLE:bool=true;");
    return prune_to_entries(t, {"vs_skin", "shadow_vs_skin", "fs", "shadow_fs"});
}

namespace {
// The trees' own lighting, shaded term for term as kind 5 foliage without texture fetches.
constexpr const char* kTreeLighting = R"WGSL(override TREE_LITE: bool = false;
fn treeLit(in: TreeOut) -> vec4<f32> {
  let n = normalize(in.normal);
  let sun_dir = normalize(frame.sun.xyz + vec3<f32>(0.0, 1e-6, 0.0));
  let wrap = max((dot(n, sun_dir) + 0.5) / 1.5, 0.0);
  let lit = r9_sun_shadow(in.rel, n) * r9_cloud(in.rel);
  let leaf = vec3<f32>(0.18, 0.32, 0.12);
  let direct = leaf * frame.sunColor.rgb * frame.sunColor.w * wrap * lit;
  let trans = leaf * max(dot(normalize(in.rel), sun_dir), 0.0) * 0.25 * lit;
  let ambient = leaf * r9_env(n, 0.8) + r9_lamp_pools(in.rel) * leaf;
  let wet = 1.0 - 0.15 * frame.time.z;
  let snow = mix(vec3<f32>(1.0), vec3<f32>(1.4), frame.time.w * max(n.y, 0.0));
  let c = r9_fog((direct + trans + ambient) * wet * snow, in.rel);
  return r9_out(c, 1.0);
}
)WGSL";
}  // namespace

std::string tree_source() {
    std::string t = assemble_world_shader(true);
    t = replace_first(t, "const DV_GROUPS:u32=4294967295u;", "const DV_GROUPS:u32=0u;");
    t = specialise_groups(strip_facade(t), 0);
    t = prune_to_entries(t, {"vs_tree", "shadow_vs_tree", "fs_tree", "shadow_fs"});
    t = replace_first(t, "if (!treeKeep(in)) { discard; }\n  return r9_fs(",
                      "if (!treeKeep(in)) { discard; }\n  if (TREE_LITE) { return treeLit(in); }\n  return r9_fs(");
    return t + "\n" + kTreeLighting;
}

namespace {

std::string frame_struct_text() {
    const std::string_view p1 = kWorldPart1;
    const std::size_t s = p1.find("struct Frame {");
    const auto e = matching_brace(p1, p1.find('{', s));
    return std::string(p1.substr(s, *e + 1 - s));
}

constexpr const char* kPostChain = R"WGSL(
@group(0) @binding(0) var<uniform> frame: Frame;
@group(0) @binding(1) var hdrTex: texture_2d<f32>;
@group(0) @binding(2) var postSampler: sampler;

struct PostOut {
  @builtin(position) clip: vec4<f32>,
  @location(0) uv: vec2<f32>,
}

@vertex
fn post_vs(@builtin(vertex_index) vi: u32) -> PostOut {
  var o: PostOut;
  let p = vec2<f32>(f32((vi << 1u) & 2u), f32(vi & 2u));
  o.clip = vec4<f32>(p * 2.0 - 1.0, 0.0, 1.0);
  o.uv = vec2<f32>(p.x, 1.0 - p.y);
  return o;
}

fn bloom_tap(uv: vec2<f32>) -> vec3<f32> {
  let c = textureSampleLevel(hdrTex, postSampler, uv, 0.0).rgb;
  return max(c - vec3<f32>(1.0), vec3<f32>(0.0));
}

@fragment
fn bloom_fs(in: PostOut) -> @location(0) vec4<f32> {
  let texel = 1.0 / vec2<f32>(textureDimensions(hdrTex));
  var s = vec3<f32>(0.0);
  for (var k = -2; k <= 2; k = k + 1) {
    s = s + bloom_tap(in.uv + vec2<f32>(f32(k), 0.0) * texel) * 0.2;
  }
  return vec4<f32>(s, 1.0);
}

@fragment
fn tonemap_fs(in: PostOut) -> @location(0) vec4<f32> {
  let hdr = textureSampleLevel(hdrTex, postSampler, in.uv, 0.0).rgb;
  let exposed = hdr * post_exposure() + bloom_tap(in.uv) * frame.post.y;
  return vec4<f32>(display_grade(exposed / (exposed + vec3<f32>(1.0))), 1.0);
}
)WGSL";

constexpr const char* kPostGrade = R"WGSL(// Exposure and display grade.
fn post_exposure() -> f32 { return max(frame.post.x, 0.0); }

fn display_grade(c: vec3<f32>) -> vec3<f32> {
  let lift = frame.grade[0].rgb;
  let gain = frame.grade[1].rgb;
  return clamp(c * max(gain, vec3<f32>(0.0)) + lift, vec3<f32>(0.0), vec3<f32>(max(frame.counts.w, 1.0)));
}
)WGSL";

}  // namespace

std::string post_shader_source() {
    return frame_struct_text() + kPostChain + "\n" + kPostGrade;
}

// ---- struct layouts ------------------------------------------------------------------------------

namespace {

struct TypeLayout {
    std::uint32_t size = 0;
    std::uint32_t align = 0;
};

std::optional<TypeLayout> layout_of(std::string_view ty, std::string_view text, int depth);

std::optional<std::uint32_t> parse_u32(std::string_view s) {
    std::string t = trim(s);
    if (!t.empty() && (t.back() == 'u' || t.back() == 'i')) t.pop_back();
    if (t.empty() || t.size() > 9) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return v;
}

std::uint32_t round_up(std::uint32_t v, std::uint32_t a) { return a == 0 ? v : (v + a - 1) / a * a; }

std::optional<TypeLayout> scalar_layout(std::string_view s) {
    if (s == "f32" || s == "u32" || s == "i32") return TypeLayout{4, 4};
    if (s == "f16") return TypeLayout{2, 2};
    return std::nullopt;
}

std::optional<TypeLayout> layout_of(std::string_view ty_in, std::string_view text, int depth) {
    if (depth > 8) return std::nullopt;
    const std::string ty = [&] {
        std::string t;
        for (char c : ty_in)
            if (!std::isspace(static_cast<unsigned char>(c))) t += c;
        return t;
    }();
    if (auto s = scalar_layout(ty)) return s;
    // Shorthands vec4f, mat4x4f and friends.
    std::string t = ty;
    if ((t.starts_with("vec") || t.starts_with("mat")) && (t.back() == 'f' || t.back() == 'u' || t.back() == 'i') &&
        t.find('<') == std::string::npos)
        t = t.substr(0, t.size() - 1) + "<" + (t.back() == 'f' ? "f32" : t.back() == 'u' ? "u32" : "i32") + ">";
    if (t.starts_with("vec") && t.size() > 5 && t[4] == '<') {
        const std::uint32_t n = static_cast<std::uint32_t>(t[3] - '0');
        auto s = scalar_layout(std::string_view(t).substr(5, t.size() - 6));
        if (!s || n < 2 || n > 4) return std::nullopt;
        return TypeLayout{s->size * n, s->size * (n == 3 ? 4 : n)};
    }
    if (t.starts_with("mat") && t.size() > 7 && t[4] == 'x' && t[6] == '<') {
        const std::uint32_t cols = static_cast<std::uint32_t>(t[3] - '0');
        const std::uint32_t rows = static_cast<std::uint32_t>(t[5] - '0');
        auto col = layout_of("vec" + std::to_string(rows) + t.substr(6), text, depth + 1);
        if (!col || cols < 2 || cols > 4) return std::nullopt;
        const std::uint32_t stride = round_up(col->size, col->align);
        return TypeLayout{stride * cols, col->align};
    }
    if (t.starts_with("array<") && t.back() == '>') {
        const std::string inner = t.substr(6, t.size() - 7);
        const std::size_t comma = inner.rfind(',');
        if (comma == std::string::npos) return std::nullopt;  // runtime-sized arrays have no size
        auto elem = layout_of(inner.substr(0, comma), text, depth + 1);
        auto count = parse_u32(inner.substr(comma + 1));
        if (!elem || !count) return std::nullopt;
        const std::uint32_t stride = round_up(elem->size, elem->align);
        return TypeLayout{stride * *count, elem->align};
    }
    auto st = wgsl_struct_layout(text, t);
    if (!st) return std::nullopt;
    return TypeLayout{st->size, st->align};
}

}  // namespace

std::optional<WgslStructLayout> wgsl_struct_layout(std::string_view text, std::string_view name) {
    const std::string head = "struct " + std::string(name);
    std::size_t at = 0;
    while (true) {
        at = text.find(head, at);
        if (at == std::string_view::npos) return std::nullopt;
        const std::size_t after = at + head.size();
        if ((at == 0 || !ident_char(text[at - 1])) && (after >= text.size() || !ident_char(text[after]))) break;
        at = after;
    }
    const std::size_t open = text.find('{', at);
    if (open == std::string_view::npos) return std::nullopt;
    const auto close = matching_brace(text, open);
    if (!close) return std::nullopt;
    const std::string_view body = text.substr(open + 1, *close - open - 1);
    WgslStructLayout out;
    std::uint32_t offset = 0;
    std::uint32_t align = 1;
    std::size_t p = 0;
    while (p < body.size()) {
        // One member: attributes, name ':' type, then ',' at angle depth 0 or the end.
        std::size_t end = p;
        int angle = 0;
        while (end < body.size() && !(angle == 0 && body[end] == ',')) {
            if (body[end] == '/' && end + 1 < body.size() && body[end + 1] == '/') {
                const std::size_t nl = body.find('\n', end);
                end = nl == std::string_view::npos ? body.size() : nl;
                continue;
            }
            if (body[end] == '<') ++angle;
            if (body[end] == '>') --angle;
            ++end;
        }
        std::string member = trim(body.substr(p, end - p));
        p = end + 1;
        while (!member.empty() && member[0] == '@') {
            std::size_t q = 1;
            while (q < member.size() && ident_char(member[q])) ++q;
            if (q < member.size() && member[q] == '(') q = member.find(')', q) + 1;
            member = trim(std::string_view(member).substr(std::min(q, member.size())));
        }
        if (member.empty()) continue;
        const std::size_t colon = member.find(':');
        if (colon == std::string::npos) return std::nullopt;
        const std::string mname = trim(std::string_view(member).substr(0, colon));
        auto tl = layout_of(std::string_view(member).substr(colon + 1), text, 0);
        if (!tl) return std::nullopt;
        offset = round_up(offset, tl->align);
        out.members.push_back({mname, offset, tl->size});
        offset += tl->size;
        align = std::max(align, tl->align);
    }
    out.align = align;
    out.size = round_up(offset, align);
    return out;
}

}  // namespace dv::render
