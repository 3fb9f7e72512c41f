// Cache keys of URLs from the content server: whatever the URL, its cache file lies strictly inside
// the cache folder (checked lexically, so no file is touched).
#include "dv-native/net/content_net.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

class NoAgent final : public dv::native::HttpAgent {
public:
    dv::native::AgentResult get(const std::string&, std::optional<std::uint64_t>) override { return {}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dv::native;
    static const std::filesystem::path root = "/cache-root/dravena";
    static const ContentNet net(std::nullopt, std::make_shared<NoAgent>(), std::make_shared<NoAgent>());
    static const ContentNet cached = [] {
        // A folder that is never created: the constructor's create_directories fails quietly.
        return ContentNet(root, std::make_shared<NoAgent>(), std::make_shared<NoAgent>());
    }();
    const std::string_view url(reinterpret_cast<const char*>(data), size);
    const std::string name = cache_file_name(url);
    for (const char c : name)
        if (static_cast<unsigned char>(c) >= 0x80) std::abort();
    (void)split_range_fragment(url);
    if (cache_path_for(net, url)) std::abort();
    if (const auto p = cache_path_for(cached, url)) {
        const auto rel = p->lexically_normal().lexically_relative(root);
        if (rel.empty() || rel.is_absolute() || *rel.begin() == ".." || *rel.begin() == ".") std::abort();
        for (const auto& part : rel)
            if (part == ".." || part == ".") std::abort();
    }
    return 0;
}
