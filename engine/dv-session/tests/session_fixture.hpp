#pragma once
// A small play session for tests: a generated core world and the renderer's start-up files in an
// asset store, built on the headless GPU adapter.
#include "dv-data/gz.hpp"
#include "dv-gpu/headless.hpp"
#include "dv-session/session.hpp"
#include "testkit/map_generator.hpp"
#include "testkit/render_content.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace dv::session::testing {

inline render::Bytes text_bytes(std::string_view s) { return render::Bytes(s.begin(), s.end()); }

// The generated town, made once: generating it is the slow part of every fixture.
inline const testkit::GeneratedMap& sample_map() {
    static const testkit::GeneratedMap map = testkit::generate_map({7, 0.25});
    return map;
}

// Everything a core-world session reads at creation.
inline render::AssetStore core_world_store() {
    render::AssetStore store;
    for (const auto& [path, bytes] : testkit::render_content()) store.put(path, bytes);
    store.put("core/core.json", text_bytes(sample_map().map_json));
    store.put("core/heights.bin.gz", data::gzip_to_vec(sample_map().heights, 1));
    return store;
}

struct Gpu {
    gpu::Instance instance;
    gpu::Device device;
};

inline Gpu headless_gpu() {
    Gpu g;
    g.instance = gpu::create_headless_instance();
    g.device = *g.instance.request_adapter()->request_device({});
    return g;
}

inline CreateParams desktop_params() {
    CreateParams p;
    p.quality = "hoog";
    p.width = 640;
    p.height = 360;
    p.seed = 11;
    return p;
}

// A created session, or the creation's failure text.
inline Result<std::shared_ptr<Session>> make_session(const Gpu& gpu, render::AssetStore store,
                                                     CreateParams params = desktop_params()) {
    return create_session(gpu.device, gpu.device.queue(), gpu::TextureFormat::Bgra8Unorm, std::move(store),
                          std::move(params));
}

// A test with a fresh session on the core world.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        gpu_ = headless_gpu();
        auto s = make_session(gpu_, core_world_store());
        ASSERT_TRUE(s.has_value()) << s.error();
        s_ = *s;
    }
    Session& s() { return *s_; }

    Gpu gpu_;
    std::shared_ptr<Session> s_;
};

}  // namespace dv::session::testing
