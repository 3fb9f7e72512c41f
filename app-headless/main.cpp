// app-headless: the host application on this machine. It drives the engine only through the C
// interface, in the calling order a host follows: create, audio, profile, "init", then frames with
// the frame copy, the network queues, the outbox and the audio pull. Every message the engine sends
// is printed as one JSON line on standard output. It opens the shared frames on a GPU device of
// its own, and with --png writes every Nth frame it copied out as a PNG file.
#include "dv-gpu/frame_reader.hpp"
#include "dv-gpu/headless.hpp"
#include "dv-native/dvn.h"
#include "frame_png.hpp"
#include "sample_server.hpp"
#include "wav.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t kAudioRate = 48000;

struct Options {
    std::optional<std::string> base;  // content address; none serves the sample world
    std::string region;
    std::uint64_t seed = 1;
    long frames = 600;
    std::optional<std::string> wav;
    std::optional<std::string> cache;
    std::uint32_t width = 1280, height = 720;
    std::optional<std::string> png;  // folder for the frames written out
    long png_every = 60;
};

void usage() {
    std::fprintf(stderr,
                 "usage: app-headless [--base URL] [--region ID] [--seed N] [--frames N] [--wav FILE]\n"
                 "                    [--cache DIR] [--size WxH] [--png DIR] [--png-every N]\n"
                 "Without --base the generated sample world is served from 127.0.0.1.\n"
                 "--png writes the first frame presented and every Nth after it (default 60) to DIR.\n");
}

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--base" && (v = value())) o.base = v;
        else if (a == "--region" && (v = value())) o.region = v;
        else if (a == "--seed" && (v = value())) o.seed = std::strtoull(v, nullptr, 10);
        else if (a == "--frames" && (v = value())) o.frames = std::strtol(v, nullptr, 10);
        else if (a == "--wav" && (v = value())) o.wav = v;
        else if (a == "--cache" && (v = value())) o.cache = v;
        else if (a == "--png" && (v = value())) o.png = v;
        else if (a == "--png-every" && (v = value())) o.png_every = std::strtol(v, nullptr, 10);
        else if (a == "--size" && (v = value())) {
            unsigned w = 0, h = 0;
            if (std::sscanf(v, "%ux%u", &w, &h) != 2 || w == 0 || h == 0) return std::nullopt;
            o.width = w;
            o.height = h;
        } else return std::nullopt;
    }
    if (o.frames < 1 || o.png_every < 1) return std::nullopt;
    return o;
}

// The local application-data folder of this machine, where the engine keeps its download cache.
std::string default_cache() {
    std::filesystem::path base;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) base = x;
    else if (const char* h = std::getenv("HOME"); h && *h) base = std::filesystem::path(h) / ".local" / "share";
    else base = std::filesystem::temp_directory_path();
    return (base / "Dravena" / "cache").string();
}

// Text for a JSON string value.
std::string json_quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        if (static_cast<unsigned char>(c) < 0x20) continue;
        out.push_back(c);
    }
    return out + "\"";
}

double clock_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
    auto opt = parse(argc, argv);
    if (!opt) {
        usage();
        return 2;
    }
    std::optional<dv::headless::SampleServer> sample;
    std::string base = opt->base.value_or("");
    std::string region = opt->region;
    if (!opt->base) {
        sample.emplace(opt->seed);
        base = sample->origin();
        if (region.empty()) region = sample->region();
        std::fprintf(stderr, "app-headless: serving the sample world at %s\n", base.c_str());
    }
    if (region.empty()) region = "velmar";
    const std::string cache = opt->cache.value_or(default_cache());
    if (opt->png) {
        std::error_code ec;
        std::filesystem::create_directories(*opt->png, ec);
        if (ec) {
            std::fprintf(stderr, "app-headless: cannot make %s: %s\n", opt->png->c_str(), ec.message().c_str());
            return 2;
        }
    }
    // The host's own device, on which it opens the engine's frames; the engine's device for a host
    // without a window is the headless one, so this is too.
    auto host_device = dv::gpu::create_headless_instance().request_adapter()->request_device({});
    if (!host_device) {
        std::fprintf(stderr, "app-headless: no device for the frame copy: %s\n", host_device.error().c_str());
        return 2;
    }
    dv::gpu::SharedFrameReader reader(*host_device);
    const std::uint64_t copy_fence = host_device->create_shared_fence();

    dvn_set_host_kind(2);
    DvnEngine* engine = dvn_create(nullptr, static_cast<std::int32_t>(opt->width),
                                   static_cast<std::int32_t>(opt->height), 1.0f, cache.c_str());
    if (!engine) {
        std::fprintf(stderr, "app-headless: dvn_create failed\n");
        return 2;
    }
    dvn_audio_start(engine, kAudioRate);
    // The ring reference lives for the process (there is no entry that releases it): a static keeps it
    // reachable to the end.
    static DvnAudioRing* const ring = dvn_audio_ring(engine);
    dvn_message(engine, R"({"type":"profile","desktop":true,"maxFps":60})");
    dvn_message(engine, R"({"type":"hw-input","on":true})");
    std::uint8_t info[DVN_GPU_INTEROP_INFO_SIZE];
    std::uint64_t copy_fence_value = 0;
    // The copy fence tells the engine when this host is done with a slot.
    if (dvn_gpu_interop_info(engine, info)) dvn_win_copy_fence(engine, copy_fence);
    const std::string init = "{\"type\":\"init\",\"region\":" + json_quoted(region) + ",\"baseUrl\":" + json_quoted(base) +
                             ",\"phone\":false,\"seed\":" + std::to_string(opt->seed) + ",\"gen\":1}";
    dvn_message(engine, init.c_str());

    std::vector<float> audio;
    std::vector<float> block;
    std::vector<std::uint8_t> packet(1024);
    bool saw_error = false;
    std::uint64_t frames_copied = 0;
    std::uint64_t pngs_written = 0;
    bool png_failed = false;
    double deadline = 0;
    auto drain = [&] {
        while (char* text = dvn_poll_message(engine)) {
            std::printf("%s\n", text);
            if (std::strstr(text, "\"type\":\"error\"")) saw_error = true;
            dvn_free_string(text);
        }
        std::fflush(stdout);
    };
    for (long f = 0; f < opt->frames; ++f) {
        const double s = clock_ms();
        std::uint32_t fps = dvn_target_fps(engine);
        const double period = 1000.0 / (fps ? fps : 60);
        if (deadline <= 0 || s - deadline > 2 * period) deadline = s;
        deadline += period;
        dvn_frame(engine, s);
        std::uint32_t slot = 0;
        std::uint64_t value = 0;
        if (dvn_next_frame(engine, &slot, &value)) {
            ++frames_copied;
            if (opt->png && !png_failed && (frames_copied - 1) % static_cast<std::uint64_t>(opt->png_every) == 0) {
                // The record is read again each time: a resize makes new textures (a new generation).
                dv::Result<dv::gpu::FramePixels> frame = dv::fail("no shared frames");
                if (dvn_gpu_interop_info(engine, info)) {
                    auto handles = dv::gpu::SharedFrameHandles::from_record(info);
                    if (!handles) frame = dv::fail(handles.error());
                    else if (auto r = reader.open(*handles); !r) frame = dv::fail(r.error());
                    else frame = reader.read(slot, value);
                }
                char name[32];
                std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(frames_copied));
                const std::string path = (std::filesystem::path(*opt->png) / name).string();
                auto wrote = frame ? dv::headless::write_frame_png(path, *frame) : dv::Result<void>(dv::fail(frame.error()));
                if (wrote) ++pngs_written;
                else {
                    std::fprintf(stderr, "app-headless: frame %llu: %s\n", static_cast<unsigned long long>(frames_copied),
                                 wrote.error().c_str());
                    png_failed = true;
                }
            }
            host_device->signal_shared_fence(copy_fence, ++copy_fence_value);
            dvn_release_frame_slot(engine, slot, copy_fence_value);
        }
        for (int i = 0; i < 64 && dvn_net_out(engine, packet.data(), 1024) > 0; ++i) {
        }
        for (int i = 0; i < 64 && dvn_net_dgram_out(engine, packet.data(), 1024) > 0; ++i) {
        }
        drain();
        // The audio thread of a real host pulls at the device's pace; here one frame's worth.
        const auto want = static_cast<std::uint32_t>(kAudioRate * period / 1000.0);
        block.resize(std::size_t{want} * 2);
        dvn_audio_pull(ring, block.data(), want);
        if (opt->wav) audio.insert(audio.end(), block.begin(), block.end());
        const double wait = deadline - clock_ms();
        if (wait > 0.2) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(std::min(wait, 100.0)));
    }
    dvn_message(engine, R"({"type":"flush"})");
    dvn_frame(engine, clock_ms());
    drain();
    dvn_destroy(engine);
    if (opt->wav && !dv::headless::write_wav_f32(*opt->wav, audio, kAudioRate)) {
        std::fprintf(stderr, "app-headless: could not write %s\n", opt->wav->c_str());
        return 2;
    }
    std::fprintf(stderr, "app-headless: %ld frames, %llu frames copied%s\n", opt->frames,
                 static_cast<unsigned long long>(frames_copied), saw_error ? ", the engine reported an error" : "");
    if (opt->png)
        std::fprintf(stderr, "app-headless: %llu frames written as PNG to %s\n",
                     static_cast<unsigned long long>(pngs_written), opt->png->c_str());
    if (saw_error) return 3;
    return png_failed ? 4 : 0;
}
