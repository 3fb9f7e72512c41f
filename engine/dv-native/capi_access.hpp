#pragma once
// The host record behind a C handle, for the engine's own tests and tools.
#include "dv-native/dvn.h"
#include "dv-native/host.hpp"

namespace dv::native {
Host& engine_host(DvnEngine* engine);
// Drops a reference dvn_audio_ring handed out; a host never does, tests do to stay leak-free.
void release_audio_ring(DvnAudioRing* ring);
}
