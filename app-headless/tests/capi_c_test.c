/* The engine driven from C11: create, "init", frames, the outbox, audio, shared frames, and a
 * failure inside a guarded entry that poisons the engine until a new "init" resets the world and
 * the session is built again. */
#include "dv-native/dvn.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <threads.h>

void dvn_test_fail_entry(DvnEngine* engine, const char* entry);
void dvn_test_clear_faults(DvnEngine* engine);
void dvn_test_release_ring(DvnAudioRing* ring);
void dvn_test_sample_origin(char* out, unsigned long capacity);

static int failures = 0;
static int checks = 0;

#define CHECK(cond)                                                        \
    do {                                                                   \
        ++checks;                                                          \
        if (!(cond)) {                                                     \
            ++failures;                                                    \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
        }                                                                  \
    } while (0)

/* Drains the outbox; counts messages whose text holds needle. */
static int drain(DvnEngine* e, const char* needle) {
    int hits = 0;
    char* text;
    while ((text = dvn_poll_message(e)) != NULL) {
        if (needle && strstr(text, needle)) ++hits;
        dvn_free_string(text);
    }
    return hits;
}

int main(void) {
    CHECK(dvn_target_fps(NULL) == 60);
    CHECK(dvn_poll_message(NULL) == NULL);

    dvn_set_host_kind(2);
    DvnEngine* e = dvn_create(NULL, 160, 90, 1.0f, NULL);
    CHECK(e != NULL);
    if (!e) return 1;

    dvn_audio_start(e, 48000);
    DvnAudioRing* ring = dvn_audio_ring(e);
    CHECK(ring != NULL);
    /* Nothing is mixed before a session exists: silence, and no frames taken from real data. */
    float pcm[2 * 256];
    CHECK(dvn_audio_pull(ring, pcm, 256) == 0);
    CHECK(pcm[0] == 0.0f);
    dvn_message(e, "{\"type\":\"profile\",\"desktop\":true,\"maxFps\":60}");
    dvn_message(e, "{\"type\":\"hw-input\",\"on\":true}");

    uint8_t info[DVN_GPU_INTEROP_INFO_SIZE];
    CHECK(dvn_gpu_interop_info(e, info));
    CHECK(info[0] == 1);
    CHECK(dvn_win_copy_fence(e, 42));
    uint32_t slot = 0;
    uint64_t value = 0;
    CHECK(!dvn_next_frame(e, &slot, &value));
    dvn_release_frame_slot(e, 0, 1);

    /* The sample world from the loopback server: its files come in ("Staged"), the session is
     * built ("Live"), and the frames that follow send the state document and hand over frames. */
    char origin[128];
    dvn_test_sample_origin(origin, sizeof origin);
    char init[256];
    snprintf(init, sizeof init, "{\"type\":\"init\",\"baseUrl\":\"%s\",\"phone\":false,\"gen\":2}", origin);
    dvn_message(e, init);
    int errors = 0, staged = 0, live = 0, states = 0, copied = 0;
    uint64_t fence = 0;
    float pcm_live[2 * 800];
    for (int i = 0; i < 4000 && errors == 0 && (live == 0 || states < 3 || copied < 3); ++i) {
        dvn_frame(e, i * 16.0);
        char* text;
        while ((text = dvn_poll_message(e)) != NULL) {
            if (strstr(text, "\"hostStage\":\"Staged\"")) ++staged;
            if (strstr(text, "\"hostStage\":\"Live\"")) ++live;
            if (strstr(text, "\"type\":\"state\"")) ++states;
            if (strstr(text, "\"type\":\"error\"")) {
                ++errors;
                fprintf(stderr, "%s\n", text);
            }
            CHECK(strstr(text, "\"gen\":2") != NULL);
            dvn_free_string(text);
        }
        if (dvn_next_frame(e, &slot, &value)) {
            ++copied;
            CHECK(slot < 2);
            CHECK(value > 0);
            dvn_release_frame_slot(e, slot, ++fence);
        }
        dvn_audio_pull(ring, pcm_live, 800);
        thrd_sleep(&(struct timespec){.tv_nsec = 2000000}, NULL);
    }
    CHECK(errors == 0);
    CHECK(staged >= 1);
    CHECK(live >= 1);
    CHECK(states >= 3);
    CHECK(copied >= 3);

    /* Events the interface asked for come back through the outbox; controls reach the session. */
    dvn_hw_input(e, 1.0f, 0.0f, 0.25f, 1);
    dvn_message(e, "{\"type\":\"start\"}");
    dvn_message(e, "{\"type\":\"perf\",\"id\":7}");
    CHECK(drain(e, "\"id\":7") == 1);

    /* Nothing listens on port 1: a retried load from there drops the session, fails and says so. */
    dvn_message(e, "{\"type\":\"init\",\"baseUrl\":\"http://127.0.0.1:1\",\"phone\":false,\"retry\":true,\"gen\":3}");
    errors = 0;
    for (int i = 0; i < 3000 && errors == 0; ++i) {
        dvn_frame(e, i * 16.0);
        errors += drain(e, "files could not load");
        thrd_sleep(&(struct timespec){.tv_nsec = 2000000}, NULL);
    }
    CHECK(errors == 1);

    uint8_t buf[1024];
    CHECK(dvn_net_out(e, buf, sizeof buf) == 0);
    uint8_t pkt[4] = {1, 2, 3, 4};
    CHECK(dvn_net_in(e, pkt, 4));
    CHECK(!dvn_net_in(e, pkt, 1));

    /* A failure inside a guarded entry: one fatal error, then only "init" is heard. */
    dvn_test_fail_entry(e, "frame");
    dvn_frame(e, 1.0);
    dvn_frame(e, 2.0);
    CHECK(drain(e, "\"fatal\":true") == 1);
    dvn_test_clear_faults(e);
    dvn_message(e, "{\"type\":\"perf\",\"id\":1}");
    CHECK(drain(e, "\"type\":\"perf\"") == 0);
    /* A new "init" recovers through the world reset and builds the session again. */
    snprintf(init, sizeof init, "{\"type\":\"init\",\"baseUrl\":\"%s\",\"phone\":false,\"gen\":4}", origin);
    dvn_message(e, init);
    dvn_message(e, "{\"type\":\"perf\",\"id\":1}");
    CHECK(drain(e, "\"hostStage\":\"Fetching\"") == 1);
    live = 0;
    for (int i = 0; i < 4000 && live == 0; ++i) {
        dvn_frame(e, 100000.0 + i * 16.0);
        live += drain(e, "\"hostStage\":\"Live\"");
        thrd_sleep(&(struct timespec){.tv_nsec = 2000000}, NULL);
    }
    CHECK(live >= 1);

    dvn_message(e, "{\"type\":\"flush\"}");
    dvn_frame(e, 5.0);
    drain(e, NULL);
    dvn_destroy(e);
    dvn_test_release_ring(ring);

    printf("%d passed, %d failed\n", checks - failures, failures);
    return failures == 0 ? 0 : 1;
}
