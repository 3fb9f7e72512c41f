#pragma once
// The HTTPS client behind every content download: one small interface so that the fetch logic runs
// the same over the real client (libcurl) and over the scripted fake of the tests.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dv::native {

using Bytes = std::vector<std::uint8_t>;

// Time limits and identity of one agent.
struct AgentSettings {
    std::string user_agent = "DRAVENA-native/0.1";
    std::chrono::milliseconds overall{60000};
    std::chrono::milliseconds connect{12000};
    std::optional<std::chrono::milliseconds> response_head;  // unset: no limit of its own
};

// The ordinary agent and the quick one used while a cached copy could answer instead.
AgentSettings download_agent_settings();
AgentSettings fallback_agent_settings();

struct AgentResponse {
    std::uint16_t status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // names lower-case
    Bytes body;

    // The first header of that (lower-case) name.
    std::optional<std::string_view> header(std::string_view name) const;
};

// What went wrong: a status for HTTP error answers (400..599), none for transport failures.
// `body_failed` marks a failure while reading the body, after the head arrived.
struct AgentError {
    std::string text;
    std::optional<std::uint16_t> status;
    bool body_failed = false;
    std::uint64_t body_bytes = 0;  // body bytes read before the failure
};

struct AgentResult {
    std::optional<AgentResponse> response;
    AgentError error;  // meaningful when response is empty
};

// Largest body any agent hands out; more fails the request.
inline constexpr std::uint64_t kBodyLimit = 268435456;

class HttpAgent {
public:
    virtual ~HttpAgent() = default;
    // GET `url`; `range` asks for the first n bytes ("Range: bytes=0-(n-1)").
    virtual AgentResult get(const std::string& url, std::optional<std::uint64_t> range) = 0;
};

// The real agent over libcurl: certificates are verified, plain "http://" is refused unless the
// host is a loopback address, and redirects are followed only to https.
std::shared_ptr<HttpAgent> make_curl_agent(AgentSettings settings);

// Whether a URL may be fetched at all: "https://", or "http://" to 127.0.0.0/8, localhost or [::1].
bool transport_allowed(std::string_view url);
// Whether the host part of an "http(s)://" URL is a loopback address.
bool is_loopback_url(std::string_view url);

}  // namespace dv::native
