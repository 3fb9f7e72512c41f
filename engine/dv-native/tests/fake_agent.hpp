#pragma once
// An in-memory agent: URL -> scripted answers, consumed one per request (the last one repeats),
// with a log of every request it saw.
#include "dv-native/net/agent.hpp"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace dv::native::test {

struct Scripted {
    static AgentResult ok(std::string_view body, std::vector<std::pair<std::string, std::string>> headers = {}) {
        AgentResult r;
        r.response.emplace();
        r.response->body.assign(body.begin(), body.end());
        r.response->headers = std::move(headers);
        return r;
    }
    static AgentResult status(std::uint16_t s) {
        AgentResult r;
        r.error = {"HTTP status " + std::to_string(s), s, false, 0};
        return r;
    }
    static AgentResult transport(std::string text = "connection refused") {
        AgentResult r;
        r.error = {std::move(text), std::nullopt, false, 0};
        return r;
    }
};

class FakeAgent final : public HttpAgent {
public:
    void script(const std::string& url, std::vector<AgentResult> answers) {
        std::lock_guard lock(mutex_);
        answers_[url] = std::move(answers);
    }
    void serve(const std::string& url, std::string_view body) { script(url, {Scripted::ok(body)}); }

    AgentResult get(const std::string& url, std::optional<std::uint64_t> range) override {
        std::lock_guard lock(mutex_);
        requests_.push_back(url);
        ranges_.push_back(range);
        auto it = answers_.find(url);
        if (it == answers_.end() || it->second.empty()) return Scripted::status(404);
        AgentResult r = it->second.front();
        if (it->second.size() > 1) it->second.erase(it->second.begin());
        return r;
    }
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<std::optional<std::uint64_t>> ranges() const {
        std::lock_guard lock(mutex_);
        return ranges_;
    }
    std::size_t count(const std::string& url) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& r : requests_) n += r == url;
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<AgentResult>> answers_;
    std::vector<std::string> requests_;
    std::vector<std::optional<std::uint64_t>> ranges_;
};

}  // namespace dv::native::test
