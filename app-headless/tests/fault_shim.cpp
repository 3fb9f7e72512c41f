// What the C test needs from C++: make one guarded entry fail, as an internal error would, and
// serve the sample world on the loopback interface.
#include "../sample_server.hpp"
#include "dv-native/capi_access.hpp"

#include <cstring>
#include <memory>

#include <stdexcept>
#include <string>

extern "C" void dvn_test_fail_entry(DvnEngine* engine, const char* entry) {
    dv::native::engine_host(engine).fault_probe = [name = std::string(entry)](std::string_view e) {
        if (e == name) throw std::runtime_error("injected failure in " + name);
    };
}

extern "C" void dvn_test_clear_faults(DvnEngine* engine) { dv::native::engine_host(engine).fault_probe = nullptr; }

extern "C" void dvn_test_release_ring(DvnAudioRing* ring) { dv::native::release_audio_ring(ring); }

// Starts the sample world server once and copies its origin into out (NUL-terminated).
extern "C" void dvn_test_sample_origin(char* out, unsigned long capacity) {
    static auto server = std::make_unique<dv::headless::SampleServer>(1);
    const std::string origin = server->origin();
    if (capacity == 0) return;
    const std::size_t n = std::min<std::size_t>(origin.size(), capacity - 1);
    std::memcpy(out, origin.data(), n);
    out[n] = '\0';
}
