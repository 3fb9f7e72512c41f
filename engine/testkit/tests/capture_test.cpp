#include "testkit/capture.hpp"

#include <gtest/gtest.h>

namespace dv::testkit {
namespace {

TEST(LogCapture, RestoresThePreviousSink) {
    LogCapture outer;
    {
        LogCapture inner;
        core::log_line("inner");
        EXPECT_TRUE(inner.contains("inner"));
    }
    core::log_line("outer");
    EXPECT_EQ(outer.lines(), std::vector<std::string>{"[dv-native] outer\n"});
}

}  // namespace
}  // namespace dv::testkit
