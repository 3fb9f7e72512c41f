#include "dv-native/msaa_file.hpp"

#include "dv-core/json_read.hpp"

#include <fstream>
#include <iterator>
#include <string>

namespace dv::native {

namespace {
constexpr const char* kFile = "dv-msaa.json";

std::optional<std::string> utf8_name(const std::filesystem::path& p) {
    if (p.empty()) return std::nullopt;
    std::string s = p.filename().string();
    if (s.empty()) return std::nullopt;
    try {  // the writer refuses text that is not UTF-8
        (void)core::Json(s).dump();
    } catch (...) {
        return std::nullopt;
    }
    return s;
}
}  // namespace

std::vector<std::filesystem::path> msaa_settings_paths(const std::filesystem::path& c) {
    const std::filesystem::path parent = c.parent_path();
    if (parent.empty() || parent == c) return {c / kFile};
    const auto n = utf8_name(parent);
    const std::filesystem::path g = parent.parent_path();
    const bool has_g = !g.empty() && g != parent;
    std::optional<std::filesystem::path> durable;
    if (n && *n == "cache" && has_g) durable = g / "files" / "dravena";
    else if (n && *n == "Caches" && has_g && g.filename() == "Library") durable = g / "Application Support" / "dravena";
    if (durable) return {*durable / kFile, parent / kFile};
    return {parent / kFile};
}

std::optional<bool> read_msaa_setting(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto j = core::parse_json(text);
    if (!j) return std::nullopt;
    const core::Json* m = core::member(*j, "msaa");
    if (!m || !m->is_boolean()) return std::nullopt;
    return m->get<bool>();
}

MsaaRecord load_msaa_record(const std::optional<std::filesystem::path>& cache_folder) {
    MsaaRecord r;
    if (!cache_folder) return r;
    const auto candidates = msaa_settings_paths(*cache_folder);
    r.file = candidates.front();
    for (const auto& p : candidates)
        if (auto v = read_msaa_setting(p)) {
            r.verdict = *v;
            break;
        }
    return r;
}

}  // namespace dv::native
