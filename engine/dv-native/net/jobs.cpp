#include "dv-native/net/jobs.hpp"

#include "dv-native/mp3.hpp"
#include "dv-native/net/fetch.hpp"

namespace dv::native {

namespace {

// Both files are fetched, one after the other, even when the first fails.
void two_file_job(const ContentNet& net, LoaderSender& out, const std::string& stem, const std::string& name,
                  const char* kind) {
    auto wav = http_range_fetch(net, stem + ".wav");
    auto json = http_range_fetch(net, stem + ".json");
    if (wav && json) out.send(AudioAsset{name, std::move(*wav), std::move(*json), kind});
}

}  // namespace

void fetch_car_bank_job(const ContentNet& net, LoaderSender& out, const std::string& base, const std::string& name) {
    two_file_job(net, out, base + "cars/banks/" + name, name, "bank");
}

void fetch_car_loop_job(const ContentNet& net, LoaderSender& out, const std::string& base, const std::string& name) {
    two_file_job(net, out, base + "cars/loops/" + name, name, "loop");
}

void fetch_clip_job(const ContentNet& net, LoaderSender& out, const std::string& base, const std::string& path,
                    const std::string& name) {
    if (auto clip = http_range_fetch(net, base + path)) out.send(AudioAsset{name, std::move(*clip), {}, "clip"});
}

void fetch_turbo_job(const ContentNet& net, LoaderSender& out, const std::string& base) {
    auto mp3 = http_range_fetch(net, base + "cars/turbo/turbo.mp3");
    auto json = http_range_fetch(net, base + "cars/turbo/turbo.json");
    if (mp3 && json) out.send(TurboSound{std::move(*json), decode_mp3_pcm(*mp3)});
}

void fetch_ambient_job(const ContentNet& net, LoaderSender& out, const std::string& base) {
    if (auto json = http_range_fetch(net, base + "ambient/ambient.json"))
        out.send(AudioAsset{"", {}, std::move(*json), "ambient"});
    out.send(AmbientDone{});
}

void fetch_audio_file_job(const ContentNet& net, LoaderSender& out, std::optional<std::string> kind,
                          const std::string& key, const std::string& url) {
    auto bytes = http_range_fetch(net, url);
    out.send(AudioFileFetched{std::move(kind), key, bytes ? std::optional(std::move(*bytes)) : std::nullopt});
}

void fetch_logic_tile_job(const ContentNet& net, LoaderSender& out, const std::string& key, const std::string& url) {
    std::shared_ptr<const data::DecodedLogicTile> tile;
    Bytes file;
    if (auto bytes = http_range_fetch(net, url))
        if (auto decoded = data::read_logic_tile(*bytes)) {
            tile = std::make_shared<const data::DecodedLogicTile>(std::move(*decoded));
            file = std::move(*bytes);
        }
    out.send(LogicTileFetched{key, std::move(tile), std::move(file)});
}

void fetch_asset_job(const ContentNet& net, const render::AssetStore& store, const std::string& url,
                     const std::string& path) {
    if (auto bytes = http_range_fetch(net, url)) store.put(path, std::move(*bytes));
}

void fetch_asset_or_fallback_job(const ContentNet& net, const render::AssetStore& store, const std::string& url,
                                 const std::string& path,
                                 const std::optional<std::pair<std::string, std::string>>& fallback) {
    if (auto bytes = http_range_fetch(net, url)) {
        store.put(path, std::move(*bytes));
        return;
    }
    if (fallback)
        if (auto bytes = http_range_fetch(net, fallback->first)) store.put(fallback->second, std::move(*bytes));
    store.mark_missing(path);
}

void decode_mp3_job(LoaderSender& out, const std::string& kind, const std::string& key, const Bytes& bytes) {
    out.send(AudioDecoded{kind, key, decode_mp3_pcm(bytes)});
}

void window_pages_job(const std::shared_ptr<const NationalPages>& pages, std::int32_t wx, std::int32_t wz,
                      const std::atomic<bool>& cancel, LoaderSender& out) {
    if (cancel.load()) return;
    out.send(NationalPage{wx, wz, build_window_pages(*pages, wx, wz)});
}

}  // namespace dv::native
