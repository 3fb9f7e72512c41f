// Arbitrary interface messages into a live engine through the C interface: nothing crashes and no
// failure escapes. Each line of the input is one message; a frame runs after each. Loads only
// ever go to the loopback sample server: every "init" is pointed there.
#include "dv-core/json_read.hpp"
#include "dv-core/log.hpp"
#include "dv-native/dvn.h"
#include "testkit/content_tree.hpp"

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

namespace {

struct Sample {
    dv::testkit::ContentTree tree = dv::testkit::regional_content_tree();
    httplib::Server server;
    std::thread thread;
    std::string origin;
    Sample() {
        server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            auto it = tree.files.find(req.path);
            if (it == tree.files.end()) {
                res.status = 404;
                return;
            }
            res.set_content(std::string(it->second.begin(), it->second.end()), "application/octet-stream");
        });
        const int port = server.bind_to_any_port("127.0.0.1");
        origin = "http://127.0.0.1:" + std::to_string(port);
        thread = std::thread([this] { server.listen_after_bind(); });
        thread.detach();
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

Sample& sample() {
    static Sample* s = new Sample();
    return *s;
}

DvnEngine* engine() {
    static DvnEngine* e = [] {
        dv::core::set_log_sink([](std::string_view) {});
        dvn_set_host_kind(2);
        DvnEngine* made = dvn_create(nullptr, 64, 64, 1.0f, nullptr);
        const std::string init = "{\"type\":\"init\",\"phone\":false,\"baseUrl\":\"" + sample().origin + "\"}";
        dvn_message(made, init.c_str());
        return made;
    }();
    return e;
}

std::string keep_loads_local(std::string_view line) {
    auto j = dv::core::parse_json(line);
    if (!j || !j->is_object()) return std::string(line);
    auto type = dv::core::read_text(*j, "type");
    if (!type || *type != "init") return std::string(line);
    (*j)["baseUrl"] = sample().origin;
    return j->dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DvnEngine* e = engine();
    if (!e) return 0;
    std::string_view all(reinterpret_cast<const char*>(data), size);
    double now = 0;
    while (!all.empty()) {
        const auto nl = all.find('\n');
        const std::string line = keep_loads_local(all.substr(0, nl));
        all = nl == std::string_view::npos ? std::string_view{} : all.substr(nl + 1);
        dvn_message(e, line.c_str());
        dvn_frame(e, now += 16.0);
    }
    while (char* text = dvn_poll_message(e)) dvn_free_string(text);
    std::uint8_t buf[1024];
    while (dvn_net_out(e, buf, sizeof buf) > 0) {
    }
    return 0;
}
