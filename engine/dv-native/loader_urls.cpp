#include "dv-native/loader_urls.hpp"

#include "dv-core/env.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace dv::native {

namespace {

using Json = nlohmann::json;

std::string_view as_text(const Bytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

bool is_hex16(const Json& v) {
    if (!v.is_string()) return false;
    const auto& s = v.get_ref<const std::string&>();
    return s.size() == 16 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// A group member passes its schema rule unless "schema" is an unsigned integer that breaks it.
const Json* group_member(const Json& doc, const char* name, bool (*schema_ok)(std::uint64_t)) {
    if (!doc.is_object()) return nullptr;
    const auto it = doc.find(name);
    if (it == doc.end() || !it->is_object()) return nullptr;
    const auto s = it->find("schema");
    if (s != it->end() && s->is_number_unsigned() && !schema_ok(s->get<std::uint64_t>())) return nullptr;
    return &*it;
}

// The "base" of a group from the document: a non-empty text without "..", and never a local
// folder or another host (only a developer switch may point there).
std::optional<std::string> document_base(const Json* group) {
    if (!group) return std::nullopt;
    const auto b = group->find("base");
    if (b == group->end() || !b->is_string()) return std::nullopt;
    const auto& s = b->get_ref<const std::string&>();
    if (s.empty() || s.find("..") != std::string::npos) return std::nullopt;
    if (s.front() == '/' || s.find("://") != std::string::npos) return std::nullopt;
    return s;
}

struct GroupBase {
    std::optional<std::string> value;
    bool from_switch = false;
};

GroupBase group_base(const Json& doc, const char* member, const char* switch_name, bool (*schema_ok)(std::uint64_t)) {
    if (auto sw = core::env_switch(switch_name)) {
        if (sw->empty()) return {std::nullopt, true};
        return {*sw, true};
    }
    return {document_base(group_member(doc, member, schema_ok)), false};
}

bool at_most_1(std::uint64_t s) { return s <= 1; }
bool exactly_1(std::uint64_t s) { return s == 1; }
bool exactly_2(std::uint64_t s) { return s == 2; }

std::optional<std::string> slim_palette(const Json& doc) {
    const Json* g = group_member(doc, "palette_slim", exactly_1);
    if (!g) return std::nullopt;
    const auto f = g->find("file");
    if (f == g->end() || !f->is_string()) return std::nullopt;
    const auto& s = f->get_ref<const std::string&>();
    static constexpr std::string_view kExt = ".dvb.gz";
    if (s.size() <= kExt.size() || !s.ends_with(kExt)) return std::nullopt;
    const auto stem = std::string_view(s).substr(0, s.size() - kExt.size());
    if (!std::all_of(stem.begin(), stem.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-'; }))
        return std::nullopt;
    return s;
}

void read_group_fields(const Json& doc, VersionHeader& h) {
    const auto roofs = group_base(doc, "roofs", "DV_ROOF_BASE", at_most_1);
    const auto trees = group_base(doc, "trees", "DV_TREE_BASE", at_most_1);
    const auto facades = group_base(doc, "facades", "DV_FACADE_BASE", at_most_1);
    h.roofs_base = roofs.value;
    h.trees_base = trees.value;
    h.facades_base = facades.value;
    h.roofs_from_switch = roofs.from_switch && roofs.value;
    h.trees_from_switch = trees.from_switch && trees.value;
    h.facades_from_switch = facades.from_switch && facades.value;

    auto gpu = group_base(doc, "gpu", "DV_GPU_BASE", exactly_2);
    if (gpu.value && !gpu.value->ends_with('/')) *gpu.value += '/';
    h.gpu_base = gpu.value;
    bool paint = false;
    if (auto sw = core::env_switch("DV_GPU_PAINT")) {
        paint = *sw == "1";
    } else if (const Json* g = group_member(doc, "gpu", exactly_2)) {
        const auto p = g->find("paint");
        paint = p != g->end() && p->is_number_unsigned() && p->get<std::uint64_t>() == 1;
    }
    h.gpu_paint = paint && h.gpu_base.has_value();
    h.palette_slim = slim_palette(doc);
}

template <class T>
std::shared_ptr<const T> fresh() {
    return std::make_shared<const T>();
}

std::vector<std::string> text_elements(const Json& shared, const char* member) {
    std::vector<std::string> out;
    if (!shared.is_object()) return out;
    const auto it = shared.find(member);
    if (it == shared.end() || !it->is_array()) return out;
    for (const auto& e : *it)
        if (e.is_string()) out.push_back(e.get<std::string>());
    return out;
}

bool has_array(const Json& shared, const char* member) {
    if (!shared.is_object()) return false;
    const auto it = shared.find(member);
    return it != shared.end() && it->is_array();
}

}  // namespace

std::optional<std::string> content_hash_of(const VersionHeader& h) {
    if (h.content_hash_v2) return h.content_hash_v2;
    return h.content_hash;
}

Result<ResolvedIndex> resolve_content_source(std::string_view root, bool national, const Fetcher& fetch,
                                             std::string_view root_pointer) {
    const std::string r(root);
    Json pointer;
    std::string publication;
    if (national) {
        auto body = fetch(r + "root.json?pointer=" + std::string(root_pointer));
        if (!body) return fail(std::move(body.error()));
        try {
            pointer = Json::parse(as_text(*body));
        } catch (const Json::parse_error& e) {
            return fail(std::string("root.json: ") + e.what());
        }
        const Json* version = pointer.is_object() && pointer.contains("version") ? &pointer["version"] : nullptr;
        if (!version || !is_hex16(*version)) return fail("national root has no publication hash");
        publication = version->get<std::string>();
    }
    auto body = fetch(national ? r + "index.json?publication=" + publication : r + "index.json");
    if (!body) return fail(std::move(body.error()));
    auto header = render::parse_version_header(*body);
    if (!header) return fail("index.json: " + header.error());
    if (!national && header->content_hash_v2) {
        const std::string h = *header->content_hash_v2;
        auto second = fetch(r + "v/" + h + "/index.json");
        if (!second) return fail(std::move(second.error()));
        auto h2 = render::parse_version_header(*second);
        if (!h2) return fail("v2 index.json: " + h2.error());
        if (!h2->content_hash_v2 || *h2->content_hash_v2 != h)
            return fail("v2 manifest does not match the selected content hash");
        body = std::move(second);
        header = std::move(h2);
    }
    if (national) {
        header->publication = publication;
        read_group_fields(pointer, *header);
    }
    return ResolvedIndex{std::move(*body), std::move(*header)};
}

ContentSource ContentSource::empty() {
    ContentSource s;
    s.listed = fresh<std::set<std::string, std::less<>>>();
    s.national_texture_dirs = fresh<std::map<std::string, std::string, std::less<>>>();
    s.texture_aliases = fresh<std::map<std::string, std::string, std::less<>>>();
    s.gpu_textures = fresh<std::map<std::string, std::uint64_t, std::less<>>>();
    return s;
}

ContentSource build_content_source(const ResolvedIndex& resolved, std::string_view root, std::string_view origin,
                                   std::string_view region, bool national) {
    const auto& h = resolved.header;
    ContentSource s = ContentSource::empty();
    s.hash = h.content_hash_v2 ? *h.content_hash_v2
             : h.content_hash  ? *h.content_hash
             : h.publication   ? *h.publication
                               : std::string();
    s.origin = origin;
    s.region = region;
    s.base = root;
    s.roofs_base = h.roofs_base;
    s.trees_base = h.trees_base;
    s.facades_base = h.facades_base;
    for (const auto& [base, from_switch] : {std::pair{&h.roofs_base, h.roofs_from_switch},
                                            std::pair{&h.trees_base, h.trees_from_switch},
                                            std::pair{&h.facades_base, h.facades_from_switch}})
        if (from_switch && *base && base->value().starts_with('/')) s.local_side_bases.push_back(**base);
    s.national = national;
    s.format = h.content_hash_v2 ? 2 : 1;
    const auto shared_hash = h.content_hash_v2 ? h.shared_hash_v2 : h.shared_hash;
    if (national) {
        if (shared_hash) s.shared_base = std::string(root) + "shared/v/" + *shared_hash + "/";
    } else if (const auto c = content_hash_of(h)) {
        s.base = std::string(root) + "v/" + *c + "/";
        if (shared_hash) s.shared_base = std::string(origin) + "/data/baked/shared/v/" + *shared_hash + "/";
    }
    if (has_array(h.shared, "files")) {
        const auto files = text_elements(h.shared, "files");
        s.listed = std::make_shared<const std::set<std::string, std::less<>>>(files.begin(), files.end());
        if (s.shared_base.empty()) {
            std::string b = "../shared";
            if (const auto it = h.shared.find("base"); it != h.shared.end() && it->is_string()) b = it->get<std::string>();
            while (b.ends_with('/')) b.pop_back();
            s.shared_base = s.base + b + "/";
        }
    }
    if (has_array(h.shared, "prefixes")) s.prefixes = text_elements(h.shared, "prefixes");
    return s;
}

bool ContentSource::is_listed(std::string_view path) const {
    if (listed && listed->find(path) != listed->end()) return true;
    return std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return path.starts_with(p); });
}

bool ContentSource::is_unlisted_pack_path(std::string_view path) const {
    return (path.starts_with("trees/") || path.starts_with("people/")) && !is_listed(path);
}

std::string ContentSource::plain_url(std::string_view path) const {
    std::string url = base + std::string(path);
    if (national && !hash.empty() && path.find("/v/") == std::string_view::npos) url += "?publication=" + hash;
    return url;
}

namespace {

bool national_folder(std::string_view d) {
    return d.starts_with("nl-") &&
           std::all_of(d.begin(), d.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
}

}  // namespace

std::string ContentSource::url_for(std::string_view path) const {
    if (gpu_base && path.starts_with("gpu/")) return *gpu_base + std::string(path.substr(4));
    const ContentSource* q = this;
    while (q->fleet) {
        if (path.starts_with("vehicles/")) {
            q = q->fleet.get();
            continue;
        }
        if (path.starts_with("textures/fleet/"))
            return q->fleet->url_for("textures/" + std::string(path.substr(15)));
        break;
    }
    if (q->national) {
        if (q->overlay_index) {
            if (auto p = data::overlay_texture_path(*q->overlay_index, path)) return q->base + *p;
        }
        std::optional<std::pair<std::string_view, std::string>> folder;  // D, F
        static constexpr std::string_view kMini = "textures/minimap/";
        if (path.starts_with(kMini)) {
            const auto rest = path.substr(kMini.size());
            const auto slash = rest.find('/');
            if (slash != std::string_view::npos && rest.substr(0, slash).starts_with("nl-"))
                folder.emplace(rest.substr(0, slash), "minimap/" + std::string(rest.substr(slash + 1)));
        }
        if (!folder && path.starts_with("textures/")) {
            const auto rest = path.substr(9);
            const auto slash = rest.find('/');
            if (slash != std::string_view::npos) folder.emplace(rest.substr(0, slash), std::string(rest.substr(slash + 1)));
        }
        if (folder && national_folder(folder->first)) {
            const std::string d(folder->first);
            if (const auto it = q->national_texture_dirs->find(d); it != q->national_texture_dirs->end())
                return q->base + d + "/v/" + it->second + "/textures/" + folder->second;
            return q->base + d + "/textures/" + folder->second;
        }
    }
    if (path != "vehicles/index.json" && q->is_listed(path) && !q->shared_base.empty())
        return q->shared_base + std::string(path);
    return q->plain_url(path);
}

std::optional<std::pair<std::string, std::string>> ContentSource::asset_url(std::string_view path) const {
    if (path.starts_with("textures/fleet/") && fleet) {
        auto pair = fleet->asset_url("textures/" + std::string(path.substr(15)));
        if (!pair) return std::nullopt;
        if (const auto at = pair->first.find("textures/"); at != std::string::npos)
            pair->first.replace(at, 9, "textures/fleet/");
        return pair;
    }
    if (const auto it = texture_aliases->find(path); it != texture_aliases->end())
        return std::pair{it->second, url_for(it->second)};
    return std::nullopt;
}

core::Json ContentSource::status_json() const {
    core::Json j = core::Json::object();
    j["fleetHash"] = fleet ? core::Json(fleet->hash) : core::Json(nullptr);
    j["format"] = format;
    j["hash"] = hash;
    j["national"] = national;
    j["origin"] = origin;
    return j;
}

}  // namespace dv::native
