/* The engine's C interface. The host application drives the engine only through these entries:
 * every call that takes the engine handle comes from one thread (the host's engine thread), except
 * dvn_audio_pull (the host's audio thread) and the updater entries (any thread). A null engine
 * handle is accepted everywhere and gives the neutral result. No failure crosses this interface:
 * a failing guarded entry poisons the engine and queues one "error" message instead. */
#ifndef DV_NATIVE_DVN_H
#define DV_NATIVE_DVN_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define DVN_NOEXCEPT noexcept
#else
#define DVN_NOEXCEPT
#endif

typedef struct DvnEngine DvnEngine;
typedef struct DvnAudioRing DvnAudioRing;

/* The record dvn_gpu_interop_info copies: 48 bytes, little-endian. */
#define DVN_GPU_INTEROP_INFO_SIZE 48

/* 2: render off-screen into two shared textures the host copies; 1: the handle given to
 * dvn_create is a composition surface; anything else: it is a window. Set before dvn_create. */
void dvn_set_host_kind(uint8_t kind) DVN_NOEXCEPT;

DvnEngine* dvn_create(void* surface, int32_t width, int32_t height, float scale, const char* cache_folder) DVN_NOEXCEPT;
void dvn_destroy(DvnEngine* engine) DVN_NOEXCEPT;

/* One host frame; now is the host application's monotonic clock in ms. */
void dvn_frame(DvnEngine* engine, double now) DVN_NOEXCEPT;
/* One JSON message from the interface; text that is not valid UTF-8 is ignored. */
void dvn_message(DvnEngine* engine, const char* json) DVN_NOEXCEPT;
void dvn_resize(DvnEngine* engine, uint32_t width, uint32_t height, float scale) DVN_NOEXCEPT;
uint32_t dvn_target_fps(DvnEngine* engine) DVN_NOEXCEPT;
void dvn_hw_input(DvnEngine* engine, float throttle, float brake, float steer, uint32_t flags) DVN_NOEXCEPT;
void dvn_clear_cache(DvnEngine* engine) DVN_NOEXCEPT;

/* Outgoing messages: each text is returned to dvn_free_string; null when none is queued. */
char* dvn_poll_message(DvnEngine* engine) DVN_NOEXCEPT;
void dvn_free_string(char* text) DVN_NOEXCEPT;

/* Audio: started once at the host's device rate; the ring reference lives for the process. */
void dvn_audio_start(DvnEngine* engine, int32_t sample_rate) DVN_NOEXCEPT;
DvnAudioRing* dvn_audio_ring(DvnEngine* engine) DVN_NOEXCEPT;
/* Fills frames stereo pairs (2 x frames floats); returns the frames taken from real data. */
uint64_t dvn_audio_pull(DvnAudioRing* ring, float* out, uint32_t frames) DVN_NOEXCEPT;

/* Network packets: in, and out of the stream and datagram queues. The out entries return the
 * packet's length, 0 when none is queued, or minus the length when the buffer is too small. */
bool dvn_net_in(DvnEngine* engine, const uint8_t* data, uint32_t len) DVN_NOEXCEPT;
int32_t dvn_net_out(DvnEngine* engine, uint8_t* buffer, uint32_t capacity) DVN_NOEXCEPT;
int32_t dvn_net_dgram_out(DvnEngine* engine, uint8_t* buffer, uint32_t capacity) DVN_NOEXCEPT;

/* Shared frames (host kind 2). */
bool dvn_next_frame(DvnEngine* engine, uint32_t* slot, uint64_t* fence_value) DVN_NOEXCEPT;
void dvn_release_frame_slot(DvnEngine* engine, uint32_t slot, uint64_t fence_value) DVN_NOEXCEPT;
bool dvn_win_copy_fence(DvnEngine* engine, uint64_t fence_handle) DVN_NOEXCEPT;
bool dvn_gpu_interop_info(DvnEngine* engine, uint8_t* out48) DVN_NOEXCEPT;

/* The process-wide self-updater. */
void dvn_update_start(const char* feed_base, const char* app_version) DVN_NOEXCEPT;
char* dvn_update_state(void) DVN_NOEXCEPT;
void dvn_update_apply(void) DVN_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
