// Lets the C test make one guarded entry fail, as an internal error would.
#include "dv-native/capi_access.hpp"

#include <stdexcept>
#include <string>

extern "C" void dvn_test_fail_entry(DvnEngine* engine, const char* entry) {
    dv::native::engine_host(engine).fault_probe = [name = std::string(entry)](std::string_view e) {
        if (e == name) throw std::runtime_error("injected failure in " + name);
    };
}

extern "C" void dvn_test_clear_faults(DvnEngine* engine) { dv::native::engine_host(engine).fault_probe = nullptr; }

extern "C" void dvn_test_release_ring(DvnAudioRing* ring) { dv::native::release_audio_ring(ring); }
