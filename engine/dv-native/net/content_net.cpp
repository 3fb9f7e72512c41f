#include "dv-native/net/content_net.hpp"

#include "dv-core/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <system_error>

namespace dv::native {

void NetStats::note_failed_url(std::string url, std::uint16_t status) {
    std::lock_guard lock(mutex_);
    if (failed_.size() >= kFailedUrlLimit) return;
    for (const auto& [u, s] : failed_)
        if (s == status && u == url) return;
    failed_.emplace_back(std::move(url), status);
}

std::vector<std::pair<std::string, std::uint16_t>> NetStats::failed_urls() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

std::uint64_t NetStats::work() const {
    return downloads.load() + cache_hits.load() + failures.load() + body_bytes_read.load() / 65536;
}

std::shared_ptr<PagesToken> PagesRegistry::acquire(const std::string& folder_name) {
    std::lock_guard lock(mutex_);
    auto& slot = tokens_[folder_name];
    if (auto live = slot.lock()) return live;
    auto token = std::make_shared<PagesToken>();
    slot = token;
    return token;
}

bool PagesRegistry::in_use(std::string_view folder_name) const {
    std::lock_guard lock(mutex_);
    return in_use_locked(folder_name);
}

bool PagesRegistry::in_use_locked(std::string_view folder_name) const {
    const auto it = tokens_.find(folder_name);
    return it != tokens_.end() && !it->second.expired();
}

void PagesRegistry::drop_dead_locked() {
    std::erase_if(tokens_, [](const auto& e) { return e.second.expired(); });
}

PagesRegistry& national_pages_in_use() {
    static PagesRegistry registry;
    return registry;
}

ContentNet::ContentNet(std::optional<std::filesystem::path> cache_folder)
    : ContentNet(std::move(cache_folder), make_curl_agent(download_agent_settings()),
                 make_curl_agent(fallback_agent_settings())) {}

ContentNet::ContentNet(std::optional<std::filesystem::path> cache_folder, std::shared_ptr<HttpAgent> agent,
                       std::shared_ptr<HttpAgent> fallback_agent)
    : cache_folder_(std::move(cache_folder)),
      agent_(std::move(agent)),
      fallback_agent_(std::move(fallback_agent)),
      cache_state_(std::make_shared<SharedCacheState>()),
      lru_running_(std::make_shared<std::atomic<bool>>(false)),
      stats_(std::make_shared<NetStats>()),
      own_servers_(std::make_shared<const std::vector<std::string>>()) {
    if (cache_folder_) {
        std::error_code ec;
        std::filesystem::create_directories(*cache_folder_, ec);
    }
}

void ContentNet::set_own_servers(std::vector<std::string> bases) {
    own_servers_ = std::make_shared<const std::vector<std::string>>(std::move(bases));
}

bool ContentNet::is_own_server_url(std::string_view url) const {
    return std::any_of(own_servers_->begin(), own_servers_->end(),
                       [&](const std::string& b) { return !b.empty() && url.starts_with(b); });
}

std::optional<std::filesystem::path> default_cache_folder() {
    const auto absolute = [](const char* v) { return v && v[0] == '/'; };
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); absolute(xdg)) return std::filesystem::path(xdg) / "dravena";
    if (const char* home = std::getenv("HOME"); absolute(home))
        return std::filesystem::path(home) / ".cache" / "dravena";
    return std::nullopt;
}

std::string cache_file_name(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                              c == '-' || c == '.' || c == '/' || c == '_';
            out.push_back(keep ? static_cast<char>(c) : '_');
            ++i;
            continue;
        }
        // One underscore per scalar; a stray byte of broken UTF-8 counts as one of its own.
        (void)core::utf8_next(text, i);
        out.push_back('_');
    }
    return out;
}

bool cache_key_allowed(std::string_view key) {
    if (key.empty() || key.front() == '/') return false;
    if (key.find("..") != std::string_view::npos || key.find('\\') != std::string_view::npos) return false;
    std::size_t start = 0;
    for (;;) {
        const auto slash = key.find('/', start);
        const auto seg = key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (seg.empty() || seg == ".") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

std::optional<std::filesystem::path> cache_path_for(const ContentNet& net, std::string_view url) {
    if (!net.cache_folder()) return std::nullopt;
    const auto sep = url.find("://");
    const auto rest = sep == std::string_view::npos ? url : url.substr(sep + 3);
    const std::string key = cache_file_name(rest);
    if (!cache_key_allowed(key)) return std::nullopt;
    return *net.cache_folder() / std::filesystem::path(key);
}

std::pair<std::string_view, std::optional<std::uint64_t>> split_range_fragment(std::string_view url) {
    static constexpr std::string_view kTag = "#dv-range=";
    const auto at = url.rfind(kTag);
    if (at == std::string_view::npos) return {url, std::nullopt};
    auto digits = url.substr(at + kTag.size());
    const auto before = url.substr(0, at);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return {before, std::nullopt};
    std::uint64_t n = 0;
    const auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || p != digits.data() + digits.size() || n == 0) return {before, std::nullopt};
    return {before, n};
}

std::string ranged_url(std::string_view url, std::uint64_t n) {
    return std::string(url) + "#dv-range=" + std::to_string(n);
}

std::string_view strip_query(std::string_view url) { return url.substr(0, url.find('?')); }

bool is_core_content_url(std::string_view url) {
    const auto q = strip_query(url);
    for (std::string_view part : {"/chunks/", "/far/", "/textures/", "/vehicles/", "/world.dvb", "/palette.dvb"})
        if (q.find(part) != std::string_view::npos) return true;
    return false;
}

bool is_immutable_url(std::string_view url) { return url.find("/v/") != std::string_view::npos; }

}  // namespace dv::native
