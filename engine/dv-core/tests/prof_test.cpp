#include "dv-core/prof.hpp"

#include "dv-core/memtrack.hpp"
#include "testkit/capture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dv::core {
namespace {

using testkit::ManualClock;
using testkit::on_fresh_thread;

TEST(Profiler, ReportMatchesTheWorkedExampleAndDrains) {
    on_fresh_thread([] {
        ManualClock clock(1532.0);
        prof_install_clock(&host_now_ms);
        {
            auto scope = ProfScope::enter("h.crops");
            for (int i = 0; i < 3; ++i) tracked_dealloc(tracked_alloc(32, 8), 32, 8);
            clock.advance(4.0);
        }
        {
            ProfScope scope("h.crops");
            clock.advance(1.5);
        }
        EXPECT_EQ(profiler_report(), R"({"stats":{"h.crops":[4.00,5.5,2]},"spikes":[[1532,"h.crops",4.0]],"allocs":{"h.crops":3}})");
        EXPECT_EQ(profiler_report(), R"({"stats":{},"spikes":[],"allocs":{}})");
        EXPECT_TRUE(prof_enabled());
        EXPECT_EQ(prof_now(), 1537.5);
        // The net bytes of the scopes went to the memory tracker: all freed, so 0.
        EXPECT_EQ(memtrack_scopes_json(), R"({"net":{"h.crops":0},"marks":[]})");
    });
}

TEST(Profiler, SpikeThresholdAndBound) {
    on_fresh_thread([] {
        ManualClock clock;
        prof_install_clock(&host_now_ms);
        {
            ProfScope s("a.exact");
            clock.advance(2.5);
        }
        EXPECT_EQ(profiler_report(), R"({"stats":{"a.exact":[2.50,2.5,1]},"spikes":[],"allocs":{}})");
        for (int i = 0; i < 401; ++i) {
            ProfScope s(i == 0 ? "a.first" : "a.slow");
            clock.advance(2.51);
        }
        const std::string report = profiler_report();
        EXPECT_EQ(report.find("[0,\"a.first\""), std::string::npos);
        std::size_t spikes = 0;
        for (std::size_t at = report.find(",\"a.slow\","); at != std::string::npos; at = report.find(",\"a.slow\",", at + 1)) {
            ++spikes;
        }
        EXPECT_EQ(spikes, 400u);
        prof_record_spike("n.explicit", 9.25);
        EXPECT_NE(profiler_report().find(R"(,"n.explicit",9.2])"), std::string::npos);  // ties to even
    });
}

TEST(Profiler, NamesAreReportedInByteOrder) {
    on_fresh_thread([] {
        ManualClock clock;
        prof_install_clock(&host_now_ms);
        for (const char* name : {"b.a", "a.c", "a.b"}) {
            ProfScope s(name);
            clock.advance(1.0);
        }
        EXPECT_EQ(profiler_report(),
                  R"({"stats":{"a.b":[1.00,1.0,1],"a.c":[1.00,1.0,1],"b.a":[1.00,1.0,1]},"spikes":[],"allocs":{}})");
    });
}

TEST(Profiler, NothingIsRecordedWithoutAClock) {
    on_fresh_thread([] {
        ManualClock clock;
        EXPECT_FALSE(prof_enabled());
        EXPECT_EQ(prof_now(), 0.0);
        {
            ProfScope early("h.early");  // opened before the clock: records nothing
            prof_install_clock(&host_now_ms);
            clock.advance(10.0);
        }
        prof_install_clock(nullptr);
        prof_record_spike("h.none", 50.0);
        EXPECT_EQ(profiler_report(), R"({"stats":{},"spikes":[],"allocs":{}})");
        EXPECT_EQ(memtrack_scopes_json(), R"({"net":{},"marks":[]})");
    });
}

}  // namespace
}  // namespace dv::core
