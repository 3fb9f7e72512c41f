#include "dv-core/channel.hpp"
#include "dv-core/clock.hpp"
#include "dv-core/env.hpp"
#include "dv-core/log.hpp"
#include "dv-core/thread.hpp"
#include "testkit/capture.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <thread>
#include <vector>

namespace dv::core {
namespace {

TEST(Log, WritesPrefixedLinesToTheSink) {
    testkit::LogCapture capture;
    log_line("msaa: override None, verdict true");
    log_line("");
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"[dv-native] msaa: override None, verdict true\n", "[dv-native] \n"}));
}

TEST(NamedThread, KeepsTheFullNameAndGivesTheOsFifteenBytes) {
    std::string seen_full;
    char seen_os[32] = {};
    auto t = spawn_named("dv-texture-decode", [&] {
        seen_full = thread_name();
        pthread_getname_np(pthread_self(), seen_os, sizeof seen_os);
    });
    ASSERT_TRUE(t.has_value());
    t->join();
    EXPECT_EQ(seen_full, "dv-texture-decode");
    EXPECT_STREQ(seen_os, "dv-texture-deco");
}

TEST(Channel, DrainsWithoutWaitingAndReportsDisconnection) {
    auto [tx, rx] = channel<int>();
    EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
    {
        auto tx2 = tx;
        EXPECT_TRUE(tx2.send(1));
        EXPECT_TRUE(tx.send(2));
    }
    EXPECT_EQ(rx.try_recv().value(), 1);
    { auto gone = std::move(tx); }
    // Values sent before the last sender left are still delivered.
    EXPECT_EQ(rx.try_recv().value(), 2);
    EXPECT_EQ(rx.try_recv().error(), RecvError::Disconnected);
    EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
    auto [tx, rx] = channel<std::string>();
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.send("lost"));
    std::string v = "kept";
    EXPECT_EQ(tx.try_send(std::move(v)), SendStatus::Disconnected);
}

TEST(Channel, BoundedRefusesWhenFullAndSendWaitsForRoom) {
    auto [tx, rx] = bounded_channel<int>(2);
    int a = 1, b = 2, c = 3;
    EXPECT_EQ(tx.try_send(std::move(a)), SendStatus::Sent);
    EXPECT_EQ(tx.try_send(std::move(b)), SendStatus::Sent);
    EXPECT_EQ(tx.try_send(std::move(c)), SendStatus::Full);

    std::atomic<bool> sent{false};
    std::thread producer([&, tx = tx]() mutable {
        tx.send(4);
        sent = true;
    });
    EXPECT_EQ(rx.recv(), 1);
    producer.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(rx.try_recv().value(), 2);
    EXPECT_EQ(rx.try_recv().value(), 4);
}

TEST(Channel, ManySendersOneReceiver) {
    auto [tx, rx] = channel<int>();
    std::vector<std::thread> senders;
    for (int s = 0; s < 8; ++s) {
        senders.emplace_back([tx = tx, s]() mutable {
            for (int i = 0; i < 1000; ++i) tx.send(s * 1000 + i);
        });
    }
    { auto drop = std::move(tx); }
    long long sum = 0;
    int count = 0;
    while (auto v = rx.recv()) {
        sum += *v;
        ++count;
    }
    for (auto& t : senders) t.join();
    EXPECT_EQ(count, 8000);
    EXPECT_EQ(sum, 8000LL * 7999 / 2);
}

TEST(EnvSwitch, IsReadOnce) {
    ::setenv("DV_TEST_SWITCH_ONCE", "1", 1);
    EXPECT_EQ(env_switch("DV_TEST_SWITCH_ONCE"), "1");
    ::setenv("DV_TEST_SWITCH_ONCE", "2", 1);
    EXPECT_EQ(env_switch("DV_TEST_SWITCH_ONCE"), "1");
    EXPECT_EQ(env_switch("DV_TEST_SWITCH_UNSET"), std::nullopt);
    set_env_switch("DV_TEST_SWITCH_UNSET", "x");
    EXPECT_EQ(env_switch("DV_TEST_SWITCH_UNSET"), "x");
}

TEST(Clock, IsMonotonicAndReplaceable) {
    const double a = host_now_ms();
    const double b = host_now_ms();
    EXPECT_GE(b, a);
    {
        testkit::ManualClock clock(500.0);
        EXPECT_EQ(host_now_ms(), 500.0);
        clock.advance(16.5);
        EXPECT_EQ(host_now_ms(), 516.5);
    }
    EXPECT_GE(host_now_ms(), b);
    EXPECT_LT(host_now_ms(), 1e9);
}

}  // namespace
}  // namespace dv::core
