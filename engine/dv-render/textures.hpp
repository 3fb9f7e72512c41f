#pragma once
// Texture upload and the texture cache: decoded images and KTX2 files become GPU textures under
// their names, with the fallback from a refused KTX2 file to the plain image.
#include "dv-data/typed_dvb.hpp"
#include "dv-gpu/gpu.hpp"
#include "dv-render/assets.hpp"
#include "dv-render/gputex.hpp"
#include "dv-core/channel.hpp"
#include "dv-render/images.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace dv::render {

struct CachedTexture {
    gpu::Texture texture;
    gpu::TextureView view;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t levels = 0;
    gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm;
};

using TextureCache = std::map<std::string, CachedTexture>;

struct TextureLoadContext {
    const std::map<std::string, data::TextureEntry>* table = nullptr;
    AssetSource* source = nullptr;
    TextureCache* cache = nullptr;
    std::uint64_t* gpu_bytes = nullptr;
    const GpuTexturePack* pack = nullptr;
    std::uint32_t level_drop = 0;  // at least 1 with the low-detail flag
    std::uint32_t size_limit = 2048;
    bool low_detail = false;
};

struct KtxRequest {
    Ktx2Texture ktx;
    std::uint32_t first = 0;
    std::string path;
};
using TextureRequest = std::variant<std::monostate, KtxRequest, ImageData>;

// Drops the largest levels a device cannot hold; the caller makes the view.
gpu::Texture create_texture_with_mips(gpu::Device& device, gpu::Queue& queue, const ImageData& image,
                                      const std::string& label);
std::optional<ImageData> texture_request(const TextureLoadContext& ctx, const std::string& name, bool mips);
std::optional<CachedTexture> upload_texture(const TextureLoadContext& ctx, gpu::Device& device, gpu::Queue& queue,
                                            const std::string& name, TextureRequest request);
bool texture_head_suffices(const TextureLoadContext& ctx, const std::string& path);
gpu::Buffer create_buffer_tracked(gpu::Device& device, const std::string& label, std::span<const std::uint8_t> contents,
                                  std::uint32_t usage);
gpu::TextureView load_coarse_paint(gpu::Device& device, gpu::Queue& queue);

struct PaintImage {
    std::string name;
    std::array<float, 4> rect{0, 0, 1, 1};  // x0, z0, width, depth
};
std::optional<PaintImage> pick_paint_image(const std::vector<data::PaintedMask>& images, std::string_view kind,
                                           bool finest);
std::string texture_description(const std::optional<std::vector<std::vector<std::uint8_t>>>& levels,
                                std::uint32_t side);
void release_texture_files(AssetSource& source, const std::map<std::string, data::TextureEntry>& table,
                           const std::string& name);
Result<std::vector<std::vector<std::uint8_t>>> read_paint_ktx_levels(std::span<const std::uint8_t> bytes,
                                                                     std::uint32_t skip, gpu::TextureFormat expected,
                                                                     std::uint32_t side);

// A load request made on the frame thread and decoded elsewhere: the key names where the image
// goes ("<texture>#follow", "<texture>#mosaic"), the entry and limits are copies.
struct TextureLoadRequest {
    std::string key;
    data::TextureEntry entry;
    std::uint32_t level_drop = 0;
    std::uint32_t size_limit = 2048;
    std::uint32_t mosaic_size = 0xFFFFFFFFu;
    bool low_detail = false;
};

std::optional<std::pair<std::string, data::TextureEntry>> entry_cloned(
    const std::map<std::string, data::TextureEntry>& table, const std::string& name);
std::optional<TextureLoadRequest> follow_request(const std::map<std::string, data::TextureEntry>& table,
                                                 std::uint32_t level_drop, std::uint32_t size_limit, bool low_detail,
                                                 const std::string& name);
// Reads and decodes the request's file (the reduced one when levels are dropped and it exists).
std::optional<ImageData> decode_texture_file(AssetSource& source, const TextureLoadRequest& request);

struct TextureDecodeResult {
    std::string key;
    std::optional<ImageData> image;  // none when the file was missing, undecodable or the decode faulted
};

using TextureDecodeFn = std::function<std::optional<ImageData>(const TextureLoadRequest&)>;
// The decode worker's loop: ends when the job channel closes or the result receiver is gone.
void texture_decode_main(core::Receiver<TextureLoadRequest> jobs, core::Sender<TextureDecodeResult> results,
                         const TextureDecodeFn& decode);

// The worker thread "dv-texture-decode" over the asset source, with its two channel ends.
struct TextureDecodeWorker {
    core::Sender<TextureLoadRequest> jobs;
    core::Receiver<TextureDecodeResult> results;
    std::thread thread;
};
// Closing `jobs` (dropping the worker's sender) ends the thread; join it afterwards.
Result<TextureDecodeWorker> spawn_texture_decode(std::shared_ptr<AssetSource> source);
Result<TextureDecodeWorker> spawn_texture_decode(TextureDecodeFn decode);

// An atlas of the world document: its name and layer name -> texture name.
struct WorldAtlas {
    std::string name;
    std::map<std::string, std::string> layers;
};
// The eight (atlas, layer) pairs of the world texture slots, in slot order.
inline constexpr std::array<std::pair<const char*, const char*>, 8> kWorldSlotPairs = {{
    {"wall_atlas", "albedo"}, {"wall_atlas", "surface"}, {"roof_atlas", "roofAlbedo"},
    {"roof_atlas", "roofSurface"}, {"wall_atlas", "style_lut"}, {"ground", "grass"},
    {"ground", "nature_albedo"}, {"ground", "nature_surface"}}};
// The texture files the world bind group needs, to fetch before the world starts.
std::vector<std::string> startup_texture_paths(const std::map<std::string, data::TextureEntry>& table,
                                               const std::vector<WorldAtlas>& atlases, std::uint8_t quality);

}  // namespace dv::render
