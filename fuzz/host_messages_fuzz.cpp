// Arbitrary interface messages into a live engine through the C interface: nothing crashes and no
// failure escapes. Each line of the input is one message; a frame runs after each. Every "init"
// is pointed at a closed loopback port, so a fuzzed address never leaves the machine.
#include "dv-core/json_read.hpp"
#include "dv-core/log.hpp"
#include "dv-native/dvn.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr const char* kClosed = "http://127.0.0.1:1";

DvnEngine* engine() {
    static DvnEngine* e = [] {
        dv::core::set_log_sink([](std::string_view) {});
        dvn_set_host_kind(2);
        DvnEngine* made = dvn_create(nullptr, 64, 64, 1.0f, nullptr);
        dvn_message(made, (std::string("{\"type\":\"init\",\"phone\":false,\"baseUrl\":\"") + kClosed + "\"}").c_str());
        return made;
    }();
    return e;
}

std::string keep_loads_local(std::string_view line) {
    auto j = dv::core::parse_json(line);
    if (!j || !j->is_object()) return std::string(line);
    auto type = dv::core::read_text(*j, "type");
    if (!type || *type != "init") return std::string(line);
    (*j)["baseUrl"] = kClosed;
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
