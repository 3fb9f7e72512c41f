#pragma once
// The bodies of the jobs the host runs on its fetch pool: car sounds, clips, ambient definitions,
// on-demand audio files, logic tiles, single assets, MP3 decoding and national window pages. The
// pool itself checks its stop flag and counts each job down once; the bodies never do.
#include "dv-native/index_pages.hpp"
#include "dv-native/loader_msg.hpp"
#include "dv-native/net/content_net.hpp"
#include "dv-render/assets.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace dv::native {

// `base` is the audio content base address and ends with "/".
void fetch_car_bank_job(const ContentNet& net, LoaderSender& out, const std::string& base, const std::string& name);
void fetch_car_loop_job(const ContentNet& net, LoaderSender& out, const std::string& base, const std::string& name);
void fetch_clip_job(const ContentNet& net, LoaderSender& out, const std::string& base, const std::string& path,
                    const std::string& name);
void fetch_turbo_job(const ContentNet& net, LoaderSender& out, const std::string& base);
void fetch_ambient_job(const ContentNet& net, LoaderSender& out, const std::string& base);
void fetch_audio_file_job(const ContentNet& net, LoaderSender& out, std::optional<std::string> kind,
                          const std::string& key, const std::string& url);
void fetch_logic_tile_job(const ContentNet& net, LoaderSender& out, const std::string& key, const std::string& url);
// A prefetch: on failure nothing happens. Never for a path the renderer is waiting on.
void fetch_asset_job(const ContentNet& net, const render::AssetStore& store, const std::string& url,
                     const std::string& path);
// A wanted asset: stored, or (after the fallback had its chance) marked missing, so that no
// request is left waiting.
void fetch_asset_or_fallback_job(const ContentNet& net, const render::AssetStore& store, const std::string& url,
                                 const std::string& path,
                                 const std::optional<std::pair<std::string, std::string>>& fallback);
void decode_mp3_job(LoaderSender& out, const std::string& kind, const std::string& key, const Bytes& bytes);
// Builds the window documents unless cancelled and posts them as a national page.
void window_pages_job(const std::shared_ptr<const NationalPages>& pages, std::int32_t wx, std::int32_t wz,
                      const std::atomic<bool>& cancel, LoaderSender& out);

}  // namespace dv::native
