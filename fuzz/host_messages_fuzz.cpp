// Arbitrary interface messages into a live engine on the sample world, through the C interface:
// nothing crashes and no failure escapes. Each line of the input is one message; a frame runs
// after each. Every "init" keeps to the loopback sample server and its region, so a fuzzed address
// never leaves the machine; an engine that lost its session (or was poisoned) is brought back to
// Live before the next input.
#include "../app-headless/sample_server.hpp"
#include "dv-core/json_read.hpp"
#include "dv-core/log.hpp"
#include "dv-native/capi_access.hpp"
#include "dv-native/dvn.h"
#include "dv-native/host.hpp"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace {

double g_now = 0.0;

dv::headless::SampleServer* g_server = nullptr;
DvnEngine* g_engine = nullptr;

// At exit, before the HTTP library's own statics go (they come into being with the first request
// the server reads, so this is registered after that): the engine first, its downloads and their
// connections end with it, then the server.
void shut_down() {
    dvn_destroy(g_engine);
    g_engine = nullptr;
    delete g_server;
    g_server = nullptr;
}

dv::headless::SampleServer& server() {
    if (!g_server) {
        g_server = new dv::headless::SampleServer(5);
    }
    return *g_server;
}

std::string init_message(bool retry) {
    return std::string(R"({"type":"init","phone":false,"gen":1,"baseUrl":")") + server().origin() + "\"" +
           (retry ? R"(,"retry":true})" : "}");
}

// Ticks until the session exists, within a bounded number of frames.
void bring_live(DvnEngine* e) {
    auto& host = dv::native::engine_host(e);
    if (host.has_session() && !host.poisoned) return;
    dvn_message(e, init_message(true).c_str());
    for (int i = 0; i < 3000 && !host.has_session(); ++i) {
        dvn_frame(e, g_now += 16.0);
        while (char* text = dvn_poll_message(e)) dvn_free_string(text);
        if (!host.load_in_progress && !host.pending_world && !host.has_session()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

DvnEngine* engine() {
    static DvnEngine* e = [] {
        dv::core::set_log_sink([](std::string_view) {});
        dvn_set_host_kind(2);
        DvnEngine* made = dvn_create(nullptr, 64, 64, 1.0f, nullptr);
        g_engine = made;
        dvn_audio_start(made, 48000);
        bring_live(made);
        std::atexit(shut_down);
        return made;
    }();
    return e;
}

std::string keep_loads_local(std::string_view line) {
    auto j = dv::core::parse_json(line);
    if (!j || !j->is_object()) return std::string(line);
    auto type = dv::core::read_text(*j, "type");
    if (!type || *type != "init") return std::string(line);
    (*j)["baseUrl"] = server().origin();
    j->erase("region");
    j->erase("nlStage");
    return j->dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DvnEngine* e = engine();
    if (!e) return 0;
    bring_live(e);
    std::string_view all(reinterpret_cast<const char*>(data), size);
    while (!all.empty()) {
        const auto nl = all.find('\n');
        const std::string line = keep_loads_local(all.substr(0, nl));
        all = nl == std::string_view::npos ? std::string_view{} : all.substr(nl + 1);
        dvn_message(e, line.c_str());
        dvn_frame(e, g_now += 16.0);
    }
    while (char* text = dvn_poll_message(e)) dvn_free_string(text);
    std::uint8_t buf[1024];
    while (dvn_net_out(e, buf, sizeof buf) > 0) {
    }
    // The ring reference lives for the process: taken once.
    static DvnAudioRing* const ring = dvn_audio_ring(e);
    float pcm[2 * 64];
    dvn_audio_pull(ring, pcm, 64);
    return 0;
}
