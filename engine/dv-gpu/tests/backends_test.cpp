// The same API cases on the headless and the Vulkan back end. The Vulkan cases run with the Khronos
// validation layer on, and any message it reports fails the test; without a Vulkan device they skip.
#include "dv-gpu/gpu.hpp"
#include "dv-gpu/headless.hpp"
#include "dv-gpu/vulkan/vulkan.hpp"
#include "testkit/golden_image.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <numeric>

namespace dv::gpu {
namespace {

// Mesa's software driver keeps a process-wide allocation that stays reachable only while the
// library is loaded; the Vulkan loader unloads it with every instance, and the leak checker would
// then count it against this program. Keeping it loaded leaves nothing to report.
[[maybe_unused]] const void* const kKeepSoftwareDriver = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);

class BackEnd : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (GetParam() == Backend::Headless) {
            instance_ = create_headless_instance();
        } else {
            VulkanOptions o;
            o.validation = true;
            o.on_message = [log = log_](const std::string& m) {
                std::lock_guard lock(log->mutex);
                log->messages.push_back(m);
            };
            auto inst = create_vulkan_instance(o);
            if (!inst) GTEST_SKIP() << "no Vulkan: " << inst.error();
            if (inst->enumerate_adapters().empty()) GTEST_SKIP() << "no Vulkan 1.3 device present";
            instance_ = *inst;
        }
        auto adapter = instance_.request_adapter();
        ASSERT_TRUE(adapter);
        auto dev = adapter->request_device({});
        ASSERT_TRUE(dev.has_value()) << dev.error();
        dev_ = *dev;
    }

    void TearDown() override {
        dev_ = {};
        instance_ = {};
        std::lock_guard lock(log_->mutex);
        for (const auto& m : log_->messages) ADD_FAILURE() << "validation layer: " << m;
    }

    // Runs `call` in a validation scope: the error text, empty when none.
    std::string scope_error(const std::function<void()>& call) {
        dev_.push_error_scope(ErrorFilter::Validation);
        call();
        auto e = dev_.pop_error_scope();
        EXPECT_TRUE(e.has_value());
        return (e && *e) ? (*e)->message : std::string();
    }

    void submit(CommandEncoder& enc) {
        auto cb = enc.finish();
        dev_.queue().submit(std::span(&cb, 1));
    }

    // The bytes of a buffer, read back through a mappable copy.
    std::vector<std::uint8_t> read_buffer(const Buffer& src, std::uint64_t size) {
        auto rb = dev_.create_buffer({"readback", size, buffer_usage::MapRead | buffer_usage::CopyDst});
        auto enc = dev_.create_command_encoder();
        enc.copy_buffer_to_buffer(src, 0, rb, 0, size);
        submit(enc);
        return map_read(rb, size);
    }

    std::vector<std::uint8_t> map_read(const Buffer& rb, std::uint64_t size) {
        MapStatus status = MapStatus::Aborted;
        dev_.map_async(rb, MapMode::Read, 0, size, [&](MapStatus s) { status = s; });
        dev_.poll();
        EXPECT_EQ(status, MapStatus::Success);
        auto r = dev_.mapped_range(rb, 0, size);
        std::vector<std::uint8_t> out(r.begin(), r.end());
        dev_.unmap(rb);
        return out;
    }

    // Level 0, layer 0 of a 2D texture, rows tight.
    std::vector<std::uint8_t> read_texture(const Texture& t, std::uint32_t texel_bytes) {
        const std::uint32_t w = t->desc.size.width, h = t->desc.size.height;
        const std::uint32_t pitch = (w * texel_bytes + 255) / 256 * 256;
        auto rb = dev_.create_buffer({"rb", std::uint64_t{pitch} * h, buffer_usage::MapRead | buffer_usage::CopyDst});
        auto enc = dev_.create_command_encoder();
        enc.copy_texture_to_buffer({t}, rb, {0, pitch, h}, {w, h, 1});
        submit(enc);
        auto all = map_read(rb, std::uint64_t{pitch} * h);
        std::vector<std::uint8_t> out;
        for (std::uint32_t y = 0; y < h; ++y)
            out.insert(out.end(), all.begin() + y * pitch, all.begin() + y * pitch + w * texel_bytes);
        return out;
    }

    struct Log {
        std::mutex mutex;
        std::vector<std::string> messages;
    };
    std::shared_ptr<Log> log_ = std::make_shared<Log>();
    Instance instance_;
    Device dev_;
};

std::vector<std::uint8_t> repeat(std::initializer_list<std::uint8_t> texel, std::size_t n) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < n; ++i) out.insert(out.end(), texel);
    return out;
}

TEST_P(BackEnd, AdapterNamesItsBackEndAndLimits) {
    const AdapterInfo& info = dev_.adapter_info();
    EXPECT_EQ(info.backend, GetParam());
    EXPECT_FALSE(info.name.empty());
    // Every device here must hold the interface's default limits.
    EXPECT_FALSE(limit_exceeding(instance_.request_adapter()->limits(), Limits{}).has_value());
    // An adapter refuses what it lacks, with WebGPU's text.
    Adapter a = *instance_.request_adapter();
    Features all;
    all.insert(Feature::TextureCompressionBc).insert(Feature::TextureCompressionEtc2).insert(Feature::TextureCompressionAstc)
        .insert(Feature::TimestampQuery).insert(Feature::PipelineCache).insert(Feature::DepthClipControl);
    if (!a.features().contains_all(all)) {
        auto refused = a.request_device({"too much", all, {}});
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().rfind("Unsupported features were requested: ", 0), 0u) << refused.error();
    }
    Limits huge;
    huge.max_texture_dimension_2d = 1u << 30;
    auto big = a.request_device({"huge", {}, huge});
    ASSERT_FALSE(big.has_value());
    EXPECT_EQ(big.error(), "Limit 'max_texture_dimension_2d' value is better than allowed by the adapter");
}

TEST_P(BackEnd, BuffersWriteCopyClearAndMap) {
    EXPECT_EQ(scope_error([&] {
                  std::vector<std::uint8_t> bytes(64);
                  std::iota(bytes.begin(), bytes.end(), 1);
                  auto a = dev_.create_buffer({"a", 64, buffer_usage::CopySrc | buffer_usage::CopyDst});
                  auto b = dev_.create_buffer({"b", 64, buffer_usage::CopySrc | buffer_usage::CopyDst});
                  dev_.queue().write_buffer(a, 8, std::span(bytes).subspan(0, 32));
                  auto enc = dev_.create_command_encoder();
                  enc.copy_buffer_to_buffer(a, 0, b, 16, 48);
                  enc.clear_buffer(b, 24, 8);
                  submit(enc);
                  auto got = read_buffer(b, 64);
                  std::vector<std::uint8_t> want(64, 0);
                  for (int i = 0; i < 32; ++i) want[24 + i] = bytes[i];
                  std::fill(want.begin() + 24, want.begin() + 32, 0);
                  EXPECT_EQ(got, want);

                  // Contents given at creation, and written through a mapping.
                  const std::uint8_t init[6] = {9, 8, 7, 6, 5, 4};
                  auto c = dev_.create_buffer_init("c", buffer_usage::CopySrc, init);
                  EXPECT_EQ(read_buffer(c, 8), (std::vector<std::uint8_t>{9, 8, 7, 6, 5, 4, 0, 0}));
                  auto w = dev_.create_buffer({"w", 16, buffer_usage::MapWrite | buffer_usage::CopySrc});
                  dev_.map_async(w, MapMode::Write, 8, 8, nullptr);
                  dev_.poll();
                  auto range = dev_.mapped_range(w, 8, 8);
                  ASSERT_EQ(range.size(), 8u);
                  std::fill(range.begin(), range.end(), 0xAB);
                  dev_.unmap(w);
                  auto got_w = read_buffer(w, 16);
                  EXPECT_EQ(got_w, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB,
                                                              0xAB, 0xAB, 0xAB}));
              }),
              "");
}

TEST_P(BackEnd, ValidationErrorsAreTheSameOnEveryBackEnd) {
    auto src = dev_.create_buffer({"src", 16, buffer_usage::CopyDst});
    auto dst = dev_.create_buffer({"dst", 16, buffer_usage::CopyDst});
    auto tex = dev_.create_texture({"t", {4, 4, 1}, 1, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm,
                                    texture_usage::CopyDst, {}});
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* text;
    };
    const Case cases[] = {
        {"copy from a buffer without CopySrc",
         [&] {
             auto enc = dev_.create_command_encoder();
             enc.copy_buffer_to_buffer(src, 0, dst, 0, 16);
             enc.finish();
         },
         "The source buffer lacks the CopySrc usage."},
        {"write past the end",
         [&] {
             const std::uint8_t four[4] = {};
             dev_.queue().write_buffer(dst, 16, four);
         },
         "exceeds the size of"},
        {"read a texture without CopySrc",
         [&] {
             auto enc = dev_.create_command_encoder();
             enc.copy_texture_to_buffer({tex}, dst, {0, 256, 4}, {4, 4, 1});
             enc.finish();
         },
         "CopySrc"},
        {"zero buffer usage", [&] { dev_.create_buffer({"z", 4, 0}); }, "Buffer usages must not be 0."},
        // Resources that change between encoding and submission.
        {"a buffer destroyed before the submit",
         [&] {
             auto from = dev_.create_buffer({"gone", 16, buffer_usage::CopySrc});
             auto enc = dev_.create_command_encoder();
             enc.copy_buffer_to_buffer(from, 0, dst, 0, 16);
             auto cb = enc.finish();
             dev_.destroy_buffer(from);
             dev_.queue().submit(std::span(&cb, 1));
         },
         "destroyed buffer [Buffer \"gone\"] used in a submit"},
        {"a texture destroyed before the submit",
         [&] {
             auto gone = dev_.create_texture({"gone", {4, 4, 1}, 1, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm,
                                              texture_usage::RenderAttachment, {}});
             auto enc = dev_.create_command_encoder();
             RenderPassDesc rp;
             rp.color_attachments.push_back(
                 RenderPassColorAttachment{dev_.create_view(gone), nullptr, LoadOp::Clear, StoreOp::Store, {}});
             enc.begin_render_pass(rp).end();
             auto cb = enc.finish();
             dev_.destroy_texture(gone);
             dev_.queue().submit(std::span(&cb, 1));
         },
         "destroyed texture [Texture \"gone\"] used in a submit"},
        {"a buffer mapped at the submit",
         [&] {
             auto rb = dev_.create_buffer({"rb", 16, buffer_usage::MapRead | buffer_usage::CopyDst});
             auto from = dev_.create_buffer({"from", 16, buffer_usage::CopySrc});
             auto enc = dev_.create_command_encoder();
             enc.copy_buffer_to_buffer(from, 0, rb, 0, 16);
             auto cb = enc.finish();
             dev_.map_async(rb, MapMode::Read, 0, 16, nullptr);
             dev_.poll();
             dev_.queue().submit(std::span(&cb, 1));
         },
         "[Buffer \"rb\"] used in a submit while mapped"},
    };
    for (const Case& c : cases) {
        const std::string e = scope_error(c.call);
        EXPECT_NE(e.find(c.text), std::string::npos) << c.name << ": " << e;
    }
}

TEST_P(BackEnd, TexturesRoundTripThroughCopies) {
    EXPECT_EQ(scope_error([&] {
                  std::vector<std::uint8_t> pixels(8 * 4 * 4);
                  std::iota(pixels.begin(), pixels.end(), 0);
                  auto tex = dev_.create_texture({"t", {8, 4, 2}, 2, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm,
                                                  texture_usage::CopyDst | texture_usage::CopySrc, {}});
                  // Layer 1 of level 0 by the queue, rows padded to 40 bytes.
                  std::vector<std::uint8_t> padded(40 * 4, 0xEE);
                  for (int y = 0; y < 4; ++y) std::memcpy(padded.data() + y * 40, pixels.data() + y * 32, 32);
                  dev_.queue().write_texture({tex, 0, 0, 0, 1}, padded, {0, 40, 4}, {8, 4, 1});
                  // Level 1 (4x2) of layer 0 from a buffer at an offset.
                  auto up = dev_.create_buffer({"up", 512 + 256 * 2, buffer_usage::CopySrc | buffer_usage::CopyDst});
                  std::vector<std::uint8_t> small(256 * 2, 0);
                  for (int i = 0; i < 16; ++i) small[i] = static_cast<std::uint8_t>(200 + i), small[256 + i] = static_cast<std::uint8_t>(100 + i);
                  dev_.queue().write_buffer(up, 512, small);
                  auto other = dev_.create_texture({"u", {8, 4, 1}, 1, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm,
                                                    texture_usage::CopyDst | texture_usage::CopySrc, {}});
                  auto enc = dev_.create_command_encoder();
                  enc.copy_buffer_to_texture(up, {512, 256, 2}, {tex, 1, 0, 0, 0}, {4, 2, 1});
                  enc.copy_texture_to_texture({tex, 0, 0, 0, 1}, {other}, {8, 4, 1});
                  submit(enc);
                  EXPECT_EQ(read_texture(other, 4), pixels);

                  auto rb = dev_.create_buffer({"rb", 512, buffer_usage::MapRead | buffer_usage::CopyDst});
                  auto enc2 = dev_.create_command_encoder();
                  enc2.copy_texture_to_buffer({tex, 1, 0, 0, 0}, rb, {0, 256, 2}, {4, 2, 1});
                  submit(enc2);
                  auto got = map_read(rb, 512);
                  EXPECT_TRUE(std::equal(small.begin(), small.begin() + 16, got.begin()));
                  EXPECT_TRUE(std::equal(small.begin() + 256, small.begin() + 272, got.begin() + 256));

                  // A new texture reads as zero.
                  auto fresh = dev_.create_texture({"f", {3, 3, 1}, 1, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm,
                                                    texture_usage::CopySrc, {}});
                  EXPECT_EQ(read_texture(fresh, 4), std::vector<std::uint8_t>(36, 0));
              }),
              "");
}

TEST_P(BackEnd, RenderPassesLoadStoreClearAndResolve) {
    const std::uint32_t usage = texture_usage::RenderAttachment | texture_usage::CopySrc;
    auto color = dev_.create_texture({"c", {4, 4, 1}, 1, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm, usage, {}});
    auto depth = dev_.create_texture({"d", {4, 4, 1}, 1, 1, TextureDimension::D2, TextureFormat::Depth32Float, usage, {}});
    auto ms = dev_.create_texture({"ms", {4, 4, 1}, 1, 4, TextureDimension::D2, TextureFormat::Rgba8Unorm,
                                   texture_usage::RenderAttachment, {}});
    auto resolved = dev_.create_texture({"r", {4, 4, 1}, 1, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm, usage, {}});
    auto pass = [&](LoadOp load, StoreOp store, Color c) {
        auto enc = dev_.create_command_encoder();
        RenderPassDesc rp;
        rp.color_attachments.push_back(RenderPassColorAttachment{dev_.create_view(color), nullptr, load, store, c});
        rp.depth_stencil_attachment = RenderPassDepthAttachment{dev_.create_view(depth), LoadOp::Clear, StoreOp::Store, 0.5f};
        enc.begin_render_pass(rp).end();
        submit(enc);
    };
    EXPECT_EQ(scope_error([&] {
                  pass(LoadOp::Clear, StoreOp::Store, {1.0, 0.0, 0.0, 1.0});
                  EXPECT_EQ(read_texture(color, 4), repeat({255, 0, 0, 255}, 16)) << "clear and store";
                  pass(LoadOp::Load, StoreOp::Store, {0.0, 1.0, 0.0, 1.0});
                  EXPECT_EQ(read_texture(color, 4), repeat({255, 0, 0, 255}, 16)) << "load keeps the contents";
                  pass(LoadOp::Clear, StoreOp::Discard, {0.0, 1.0, 0.0, 1.0});
                  EXPECT_EQ(read_texture(color, 4), repeat({0, 0, 0, 0}, 16)) << "discard leaves zero";
                  const float half = 0.5f;
                  std::uint8_t hb[4];
                  std::memcpy(hb, &half, 4);
                  EXPECT_EQ(read_texture(depth, 4), repeat({hb[0], hb[1], hb[2], hb[3]}, 16)) << "depth clear";

                  auto enc = dev_.create_command_encoder();
                  RenderPassDesc rp;
                  rp.color_attachments.push_back(RenderPassColorAttachment{
                      dev_.create_view(ms), dev_.create_view(resolved), LoadOp::Clear, StoreOp::Discard, {0.0, 0.0, 1.0, 1.0}});
                  enc.begin_render_pass(rp).end();
                  submit(enc);
                  EXPECT_EQ(read_texture(resolved, 4), repeat({0, 0, 255, 255}, 16)) << "resolve";
              }),
              "");
}

TEST_P(BackEnd, SamplersBindGroupsAndPipelineLayouts) {
    EXPECT_EQ(scope_error([&] {
                  SamplerDesc aniso;
                  aniso.address_u = AddressMode::Repeat;
                  aniso.address_v = AddressMode::MirrorRepeat;
                  aniso.mag_filter = aniso.min_filter = aniso.mipmap_filter = FilterMode::Linear;
                  aniso.max_anisotropy = 16;
                  auto filtering = dev_.create_sampler(aniso);
                  SamplerDesc shadow;
                  shadow.compare = CompareFunction::LessEqual;
                  auto comparison = dev_.create_sampler(shadow);
                  BindingType dynamic = BindingType::uniform();
                  dynamic.has_dynamic_offset = true;
                  auto layout = dev_.create_bind_group_layout(
                      {"g",
                       {{0, stage::Vertex | stage::Fragment, dynamic},
                        {1, stage::Fragment, BindingType::texture(ViewDimension::D2Array, TextureSampleType::Float)},
                        {2, stage::Fragment, BindingType::sampler_of(SamplerBindingType::Filtering)},
                        {3, stage::Fragment, BindingType::texture(ViewDimension::D2, TextureSampleType::Depth)},
                        {4, stage::Fragment, BindingType::sampler_of(SamplerBindingType::Comparison)},
                        {5, stage::Compute | stage::Fragment, BindingType::storage(true)}}});
                  auto ubo = dev_.create_buffer({"u", 512, buffer_usage::Uniform});
                  auto ssbo = dev_.create_buffer({"s", 64, buffer_usage::Storage});
                  auto array = dev_.create_texture({"a", {8, 8, 3}, 2, 1, TextureDimension::D2, TextureFormat::Rgba8UnormSrgb,
                                                    texture_usage::TextureBinding, {}});
                  auto depth = dev_.create_texture({"d", {8, 8, 1}, 1, 1, TextureDimension::D2, TextureFormat::Depth32Float,
                                                    texture_usage::TextureBinding | texture_usage::RenderAttachment, {}});
                  TextureViewDesc av;
                  av.dimension = ViewDimension::D2Array;
                  auto group = dev_.create_bind_group({"g", layout,
                                                       {{0, ubo, 256, 80, nullptr, nullptr},
                                                        {1, nullptr, 0, std::nullopt, dev_.create_view(array, av), nullptr},
                                                        {2, nullptr, 0, std::nullopt, nullptr, filtering},
                                                        {3, nullptr, 0, std::nullopt, dev_.create_view(depth), nullptr},
                                                        {4, nullptr, 0, std::nullopt, nullptr, comparison},
                                                        {5, ssbo, 0, std::nullopt, nullptr, nullptr}}});
                  EXPECT_TRUE(group->valid);
                  auto empty = dev_.create_bind_group_layout({"empty", {}});
                  auto pl = dev_.create_pipeline_layout({"two", {layout, empty}});
                  EXPECT_TRUE(pl->valid);
                  // The group keeps what it points at usable after the caller lets go of it.
                  layout.reset();
                  ubo.reset();
                  group.reset();
              }),
              "");
}

TEST_P(BackEnd, TimestampsResolveInOrderAndUnwrittenOnesAsZero) {
    Adapter a = *instance_.request_adapter();
    if (!a.features().contains(Feature::TimestampQuery)) GTEST_SKIP() << "the adapter has no timestamp queries";
    Features f;
    f.insert(Feature::TimestampQuery);
    auto dev = a.request_device({"timed", f, {}});
    ASSERT_TRUE(dev.has_value()) << dev.error();
    dev_ = *dev;
    EXPECT_GT(dev_.queue().timestamp_period(), 0.0f);
    EXPECT_EQ(scope_error([&] {
                  auto q = dev_.create_query_set({"t", QueryType::Timestamp, 4});
                  auto target = dev_.create_texture({"c", {16, 16, 1}, 1, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm,
                                                     texture_usage::RenderAttachment, {}});
                  auto resolved = dev_.create_buffer({"r", 256, buffer_usage::QueryResolve | buffer_usage::CopySrc});
                  auto enc = dev_.create_command_encoder();
                  enc.write_timestamp(q, 0);
                  RenderPassDesc rp;
                  rp.color_attachments.push_back(
                      RenderPassColorAttachment{dev_.create_view(target), nullptr, LoadOp::Clear, StoreOp::Store, {}});
                  rp.timestamp_writes = PassTimestampWrites{q, 1, 2};
                  enc.begin_render_pass(rp).end();
                  enc.resolve_query_set(q, 0, 4, resolved, 0);
                  submit(enc);
                  const auto bytes = read_buffer(resolved, 32);
                  std::uint64_t t[4];
                  std::memcpy(t, bytes.data(), 32);
                  EXPECT_GT(t[0], 0u);
                  EXPECT_LE(t[0], t[1]);
                  EXPECT_LE(t[1], t[2]);
                  EXPECT_EQ(t[3], 0u);
              }),
              "");
}

TEST_P(BackEnd, ClearedTargetMatchesItsGoldenImage) {
    auto target = dev_.create_texture({"golden", {256, 256, 1}, 1, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm,
                                       texture_usage::RenderAttachment | texture_usage::CopySrc, {}});
    auto enc = dev_.create_command_encoder();
    RenderPassDesc rp;
    rp.color_attachments.push_back(
        RenderPassColorAttachment{dev_.create_view(target), nullptr, LoadOp::Clear, StoreOp::Store, {0.2, 0.4, 0.6, 1.0}});
    enc.begin_render_pass(rp).end();
    submit(enc);
    const auto got = read_texture(target, 4);
    // Exact: a clear involves no rasterisation, so no rounding may differ.
    const auto r = testkit::match_golden(std::string(DV_TEST_DIR) + "/golden/cleared_256.png", 256, 256, got);
    EXPECT_TRUE(r.ok) << r.detail;
}

INSTANTIATE_TEST_SUITE_P(GpuLayer, BackEnd, ::testing::Values(Backend::Headless, Backend::Vulkan),
                         [](const auto& info) { return info.param == Backend::Headless ? "Headless" : "Vulkan"; });

TEST(GpuBackEndSwitch, TakesTheExactValues) {
    struct Case {
        const char* value;
        std::vector<Backend> want;
    };
    const Case cases[] = {
        {"vulkan", {Backend::Vulkan}},
        {"dx12", {Backend::Dx12}},
        {nullptr, {Backend::Dx12, Backend::Vulkan}},
        {"", {Backend::Dx12, Backend::Vulkan}},
        {"Vulkan", {Backend::Dx12, Backend::Vulkan}},
        {"vulkan ", {Backend::Dx12, Backend::Vulkan}},
    };
    for (const Case& c : cases) EXPECT_EQ(backends_from_switch(c.value), c.want) << (c.value ? c.value : "(unset)");
}

TEST(GpuVulkan, SharedTexturesStayOnTheirDevice) {
    auto inst = create_vulkan_instance();
    if (!inst || inst->enumerate_adapters().empty()) GTEST_SKIP() << "no Vulkan device present";
    auto one = inst->request_adapter()->request_device({});
    auto two = inst->request_adapter()->request_device({});
    ASSERT_TRUE(one && two);
    const TextureDesc frame{"frame", {64, 32, 1}, 1, 1, TextureDimension::D2, TextureFormat::Bgra8Unorm,
                            texture_usage::RenderAttachment | texture_usage::CopySrc, {}};
    auto tex = one->create_texture(frame);
    const std::uint64_t handle = one->export_texture(tex);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(one->import_texture(handle, frame), tex);
    // Another device would need the memory exported by the driver, which is not built yet.
    two->push_error_scope(ErrorFilter::Validation);
    auto other = two->import_texture(handle, frame);
    auto e = two->pop_error_scope();
    EXPECT_FALSE(other->valid);
    ASSERT_TRUE(e && *e);
    EXPECT_NE((*e)->message.find("not available on this back end"), std::string::npos) << (*e)->message;
}

}  // namespace
}  // namespace dv::gpu
