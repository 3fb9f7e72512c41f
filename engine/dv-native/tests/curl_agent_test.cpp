// The real agent against a real server on 127.0.0.1: bodies, ranges, errors with their status,
// a body cut short, and an HTTPS server whose certificate nobody trusts.
#include "dv-native/net/fetch.hpp"
#include "loopback_server.hpp"
#include "self_signed.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace dv::native {
namespace {

using test::LoopbackServer;

struct CurlAgentTest : ::testing::Test {
    void SetUp() override {
        set_retry_pause_for_tests(std::chrono::milliseconds(1));
        std::filesystem::create_directories(site.path() / "v" / "1");
        std::ofstream(site.path() / "v" / "1" / "file.bin", std::ios::binary) << std::string(100000, 'q');
        std::ofstream(site.path() / "plain.json") << R"({"a":1})";
    }
    void TearDown() override { set_retry_pause_for_tests(kFirstRetryPause); }
    test::TempDir site, cache;
};

TEST_F(CurlAgentTest, BodiesRangesAndStatuses) {
    LoopbackServer server(site.path());
    auto agent = make_curl_agent(download_agent_settings());
    auto r = agent->get(server.origin() + "/plain.json", std::nullopt);
    ASSERT_TRUE(r.response) << r.error.text;
    EXPECT_EQ(std::string(r.response->body.begin(), r.response->body.end()), R"({"a":1})");
    auto part = agent->get(server.origin() + "/v/1/file.bin", 10);
    ASSERT_TRUE(part.response);
    EXPECT_EQ(part.response->body.size(), 10u);
    auto missing = agent->get(server.origin() + "/nope", std::nullopt);
    ASSERT_FALSE(missing.response);
    EXPECT_EQ(missing.error.status, 404);
    server.fault("/plain.json", LoopbackServer::Fault::ServerError, 1);
    auto err = agent->get(server.origin() + "/plain.json", std::nullopt);
    ASSERT_FALSE(err.response);
    EXPECT_EQ(err.error.status, 500);
}

TEST_F(CurlAgentTest, TruncatedBodyAndServerErrorsLeaveNothingInTheCache) {
    LoopbackServer server(site.path());
    ContentNet net(cache.path());
    const std::string url = server.origin() + "/v/1/file.bin";
    server.fault("/v/1/file.bin", LoopbackServer::Fault::Truncated);
    auto r = http_range_fetch(net, url);
    ASSERT_FALSE(r);
    EXPECT_EQ(server.hits("/v/1/file.bin"), 3u);
    EXPECT_FALSE(std::filesystem::exists(*cache_path_for(net, url)));
    server.fault("/v/1/file.bin", LoopbackServer::Fault::ServerError);
    EXPECT_FALSE(http_range_fetch(net, url));
    EXPECT_FALSE(std::filesystem::exists(*cache_path_for(net, url)));
    server.fault("/v/1/file.bin", LoopbackServer::Fault::None, 0);
    auto ok = http_range_fetch(net, url);
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->size(), 100000u);
    EXPECT_TRUE(std::filesystem::exists(*cache_path_for(net, url)));
}

TEST_F(CurlAgentTest, UntrustedCertificateIsRefused) {
    const auto cert = cache.path() / "cert.pem", key = cache.path() / "key.pem";
    ASSERT_TRUE(test::write_self_signed(cert, key));
    LoopbackServer server(site.path(), cert.c_str(), key.c_str());
    ASSERT_EQ(server.scheme(), "https");
    auto agent = make_curl_agent(download_agent_settings());
    auto r = agent->get(server.origin() + "/plain.json", std::nullopt);
    EXPECT_FALSE(r.response);
    EXPECT_FALSE(r.error.status);
    EXPECT_EQ(server.total_hits(), 0u);
}

TEST(CurlAgent, PlainHttpToAnotherHostIsRefusedWithoutARequest) {
    auto agent = make_curl_agent(download_agent_settings());
    // Refused before any connection is made, so no packet leaves the machine.
    auto r = agent->get("http://example.invalid/x", std::nullopt);
    ASSERT_FALSE(r.response);
    EXPECT_EQ(r.error.text, "plain http is only allowed to a loopback host");
}

}  // namespace
}  // namespace dv::native
