// Frames copied out of the engine's shared slots and written as PNG files: the file decodes to the
// frame's size and colours.
#include "dv-gpu/frame_reader.hpp"
#include "dv-gpu/headless.hpp"
#include "frame_png.hpp"
#include "testkit/golden_image.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace dv::headless {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path scratch(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("dv-frame-png-" + std::to_string(::getpid())) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

gpu::Device headless_device() {
    auto d = gpu::create_headless_instance().request_adapter()->request_device({});
    EXPECT_TRUE(d.has_value());
    return d ? *d : gpu::Device{};
}

// The engine renders through the sRGB view of a plain BGRA slot, so a linear clear colour is stored
// sRGB-encoded; the PNG carries those bytes.
TEST(FramePng, TheClearedSlotComesOutAsAPngOfItsSizeAndColour) {
    gpu::Device engine = headless_device();
    gpu::TextureDesc desc;
    desc.label = "shared frame";
    desc.size = {33, 17, 1};
    desc.format = gpu::TextureFormat::Bgra8Unorm;
    desc.usage = gpu::texture_usage::RenderAttachment | gpu::texture_usage::CopySrc;
    desc.view_formats = {gpu::TextureFormat::Bgra8UnormSrgb};
    gpu::SharedFrameHandles handles;
    std::array<gpu::Texture, 2> slots;
    for (std::size_t i = 0; i < 2; ++i) {
        slots[i] = engine.create_texture(desc);
        handles.textures[i] = engine.export_texture(slots[i]);
    }
    handles.frame_fence = engine.create_shared_fence();
    handles.generation = 1;
    handles.width = 33;
    handles.height = 17;

    auto enc = engine.create_command_encoder();
    gpu::RenderPassColorAttachment a;
    gpu::TextureViewDesc vd;
    vd.format = gpu::TextureFormat::Bgra8UnormSrgb;
    a.view = engine.create_view(slots[1], vd);
    a.clear_value = {0.2, 0.4, 0.6, 1.0};
    gpu::RenderPassDesc pass;
    pass.color_attachments.push_back(a);
    enc.begin_render_pass(pass).end();
    const gpu::CommandBuffer done = enc.finish();
    engine.queue().submit(std::span<const gpu::CommandBuffer>(&done, 1));
    engine.signal_shared_fence(handles.frame_fence, 1);

    gpu::SharedFrameReader host(headless_device());
    ASSERT_TRUE(host.open(handles));
    auto frame = host.read(1, 1);
    ASSERT_TRUE(frame) << frame.error();
    const fs::path path = scratch("colour") / "frame.png";
    auto wrote = write_frame_png(path.string(), *frame);
    ASSERT_TRUE(wrote) << wrote.error();

    std::uint32_t w = 0, h = 0;
    const auto rgba = testkit::decode_png_rgba8(read_file(path), w, h);
    ASSERT_EQ(w, 33u);
    ASSERT_EQ(h, 17u);
    ASSERT_EQ(rgba.size(), std::size_t{33} * 17 * 4);
    const int want[4] = {124, 170, 203, 255};  // sRGB of 0.2, 0.4, 0.6
    for (std::size_t i = 0; i < rgba.size(); ++i)
        ASSERT_NEAR(rgba[i], want[i % 4], 1) << "byte " << i;
    EXPECT_FALSE(fs::exists(path.string() + ".part"));
}

TEST(FramePng, RefusesFramesWithoutPixelsAndUnwritablePaths) {
    const fs::path dir = scratch("refused");
    struct Case {
        const char* what;
        std::uint32_t w, h;
        std::size_t bytes;
        const char* path;
    };
    const Case cases[] = {
        {"empty", 0, 0, 0, "a.png"},
        {"fewer bytes than its size", 4, 4, 60, "b.png"},
        {"more bytes than its size", 1, 1, 8, "c.png"},
        {"folder missing", 1, 1, 4, "missing/d.png"},
    };
    for (const Case& c : cases) {
        gpu::FramePixels frame{c.w, c.h, std::vector<std::uint8_t>(c.bytes, 0)};
        const fs::path path = dir / c.path;
        EXPECT_FALSE(write_frame_png(path.string(), frame)) << c.what;
        EXPECT_FALSE(fs::exists(path)) << c.what;
        EXPECT_FALSE(fs::exists(path.string() + ".part")) << c.what;
    }
}

// Run by ctest after `app-headless --png`: every frame it wrote is a PNG of the run's size.
TEST(RunFrames, EveryFileIsAPictureOfTheRunsSize) {
    const char* dir = std::getenv("DV_RUN_FRAMES");
    const char* size = std::getenv("DV_RUN_FRAME_SIZE");
    if (!dir || !size) GTEST_SKIP() << "runs after app-headless --png (DV_RUN_FRAMES unset)";
    unsigned want_w = 0, want_h = 0;
    ASSERT_EQ(std::sscanf(size, "%ux%u", &want_w, &want_h), 2);
    int pictures = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        ASSERT_EQ(e.path().extension(), ".png") << e.path();
        std::uint32_t w = 0, h = 0;
        const auto rgba = testkit::decode_png_rgba8(read_file(e.path()), w, h);
        ASSERT_FALSE(rgba.empty()) << e.path();
        EXPECT_EQ(w, want_w) << e.path();
        EXPECT_EQ(h, want_h) << e.path();
        // The frame is opaque: a slot the engine never cleared would not be.
        bool opaque = true;
        for (std::size_t i = 3; i < rgba.size(); i += 4) opaque = opaque && rgba[i] == 255;
        EXPECT_TRUE(opaque) << e.path();
        ++pictures;
    }
    EXPECT_GT(pictures, 0);
}

}  // namespace
}  // namespace dv::headless
