#include "dv-native/net/agent.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <mutex>

namespace dv::native {

namespace {

std::once_flag g_curl_init;

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// State of one transfer, reached from curl's callbacks.
struct Transfer {
    AgentResponse response;
    bool head_done = false;   // the blank line after the final head was seen
    bool too_large = false;
    bool http_error = false;  // status 400..599: the body is not read
    long status = 0;
    std::chrono::steady_clock::time_point start;
    std::optional<std::chrono::milliseconds> head_limit;
    bool head_timed_out = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        // A new head (after a redirect or an interim answer) replaces the last one.
        t.response.headers.clear();
        t.head_done = false;
        const auto sp = line.find(' ');
        long code = 0;
        if (sp != std::string_view::npos) {
            const auto rest = line.substr(sp + 1);
            std::from_chars(rest.data(), rest.data() + std::min<std::size_t>(3, rest.size()), code);
        }
        t.status = code;
        return n;
    }
    if (trim(line).empty()) {
        if (t.status >= 200) t.head_done = true;
        return n;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    auto name = lower(trim(line.substr(0, colon)));
    auto value = std::string(trim(line.substr(colon + 1)));
    if (name == "content-length") {
        std::uint64_t len = 0;
        const auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), len);
        if (ec == std::errc() && p == value.data() + value.size() && len <= kBodyLimit)
            t.response.body.reserve(static_cast<std::size_t>(len));
    }
    t.response.headers.emplace_back(std::move(name), std::move(value));
    return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t.status >= 400 && t.status <= 599) {
        t.http_error = true;
        return 0;  // stop: an error answer's body is of no use
    }
    if (t.response.body.size() + n > kBodyLimit) {
        t.too_large = true;
        return 0;
    }
    t.response.body.insert(t.response.body.end(), data, data + n);
    return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    if (t.head_limit && !t.head_done && std::chrono::steady_clock::now() - t.start > *t.head_limit) {
        t.head_timed_out = true;
        return 1;
    }
    return 0;
}

class CurlAgent final : public HttpAgent {
public:
    explicit CurlAgent(AgentSettings s) : settings_(std::move(s)) {
        std::call_once(g_curl_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    }
    ~CurlAgent() override {
        for (CURL* h : idle_) curl_easy_cleanup(h);
    }

    AgentResult get(const std::string& url, std::optional<std::uint64_t> range) override {
        AgentResult out;
        if (!transport_allowed(url)) {
            out.error.text = "plain http is only allowed to a loopback host";
            return out;
        }
        CURL* h = take_handle();
        if (!h) {
            out.error.text = "could not start a transfer";
            return out;
        }
        Transfer t;
        t.start = std::chrono::steady_clock::now();
        t.head_limit = settings_.response_head;
        char errbuf[CURL_ERROR_SIZE] = {};
        std::string range_text;
        curl_easy_reset(h);
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_USERAGENT, settings_.user_agent.c_str());
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.overall.count()));
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connect.count()));
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, settings_.response_head ? 0L : 1L);
        if (range) {
            range_text = "0-" + std::to_string(*range - 1);
            curl_easy_setopt(h, CURLOPT_RANGE, range_text.c_str());
        }
        const CURLcode rc = curl_easy_perform(h);
        long code = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
        give_back(h);

        if (code >= 400 && code <= 599) {
            out.error.status = static_cast<std::uint16_t>(code);
            out.error.text = "HTTP status " + std::to_string(code);
            return out;
        }
        if (rc != CURLE_OK) {
            out.error.body_bytes = t.response.body.size();
            if (t.too_large) {
                out.error.text = "body larger than 268435456 bytes";
                out.error.body_failed = true;
            } else if (t.head_timed_out) {
                out.error.text = "no response head within the time limit";
            } else {
                out.error.text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
                // Failures after the head arrived are body read failures.
                out.error.body_failed = t.head_done;
            }
            return out;
        }
        t.response.status = static_cast<std::uint16_t>(code);
        out.response = std::move(t.response);
        return out;
    }

private:
    CURL* take_handle() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                CURL* h = idle_.back();
                idle_.pop_back();
                return h;
            }
        }
        return curl_easy_init();
    }
    void give_back(CURL* h) {
        // Idle handles keep their connections open for the next request to the same host.
        std::lock_guard lock(mutex_);
        if (idle_.size() < 16) idle_.push_back(h);
        else curl_easy_cleanup(h);
    }

    AgentSettings settings_;
    std::mutex mutex_;
    std::vector<CURL*> idle_;
};

bool is_ipv4_loopback(std::string_view host) {
    int parts = 0;
    std::size_t i = 0;
    int first = -1;
    while (i <= host.size()) {
        const auto dot = host.find('.', i);
        const auto part = host.substr(i, dot == std::string_view::npos ? std::string_view::npos : dot - i);
        if (part.empty() || part.size() > 3) return false;
        int v = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        if (v > 255) return false;
        if (parts == 0) first = v;
        ++parts;
        if (dot == std::string_view::npos) break;
        i = dot + 1;
    }
    return parts == 4 && first == 127;
}

}  // namespace

AgentSettings download_agent_settings() { return AgentSettings{}; }

AgentSettings fallback_agent_settings() {
    AgentSettings s;
    s.connect = std::chrono::milliseconds(2000);
    s.response_head = std::chrono::milliseconds(4000);
    return s;
}

std::optional<std::string_view> AgentResponse::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (k == name) return std::string_view(v);
    return std::nullopt;
}

bool is_loopback_url(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return false;
    auto rest = url.substr(scheme_end + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    std::string_view host;
    if (rest.starts_with("[")) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return false;
        host = rest.substr(0, close + 1);
        const auto after = rest.substr(close + 1);
        if (!after.empty() && after.front() != ':') return false;
    } else {
        host = rest.substr(0, rest.find(':'));
    }
    const std::string h = lower(host);
    return h == "localhost" || h == "[::1]" || is_ipv4_loopback(h);
}

bool transport_allowed(std::string_view url) {
    if (url.size() >= 8 && lower(url.substr(0, 8)) == "https://") return true;
    if (url.size() >= 7 && lower(url.substr(0, 7)) == "http://") return is_loopback_url(url);
    return false;
}

std::shared_ptr<HttpAgent> make_curl_agent(AgentSettings settings) {
    return std::make_shared<CurlAgent>(std::move(settings));
}

}  // namespace dv::native
