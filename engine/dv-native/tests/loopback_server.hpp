#pragma once
// A real HTTP(S) server on 127.0.0.1 for the network tests: serves a folder, counts requests per
// path, and can be told to answer a path with a server error, an HTML page or a body cut short.
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace dv::native::test {

class LoopbackServer {
public:
    enum class Fault { None, ServerError, Html, Truncated };

    // An HTTPS server when cert and key files are given.
    explicit LoopbackServer(std::filesystem::path root, const char* cert = nullptr, const char* key = nullptr)
        : root_(std::move(root)) {
        if (cert) server_ = std::make_unique<httplib::SSLServer>(cert, key);
        else server_ = std::make_unique<httplib::Server>();
        server_->set_tcp_nodelay(true);
        server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer() {
        server_->stop();
        thread_.join();
    }

    std::string origin() const { return scheme() + "://127.0.0.1:" + std::to_string(port_); }
    std::string scheme() const { return dynamic_cast<httplib::SSLServer*>(server_.get()) ? "https" : "http"; }

    // The next `times` requests of `path` get the fault.
    void fault(const std::string& path, Fault f, int times = 1000000) {
        std::lock_guard lock(mutex_);
        faults_[path] = {f, times};
    }
    std::size_t hits(const std::string& path) const {
        std::lock_guard lock(mutex_);
        auto it = hits_.find(path);
        return it == hits_.end() ? 0 : it->second;
    }
    std::size_t total_hits() const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& [p, c] : hits_) n += c;
        return n;
    }
    void reset_hits() {
        std::lock_guard lock(mutex_);
        hits_.clear();
    }

private:
    void answer(const httplib::Request& req, httplib::Response& res) {
        Fault f = Fault::None;
        {
            std::lock_guard lock(mutex_);
            ++hits_[req.path];
            auto it = faults_.find(req.path);
            if (it != faults_.end() && it->second.second > 0) {
                f = it->second.first;
                --it->second.second;
            }
        }
        if (f == Fault::ServerError) {
            res.status = 500;
            return;
        }
        if (f == Fault::Html) {
            res.set_content("<html>missing</html>", "text/html; charset=utf-8");
            return;
        }
        const auto file = root_ / std::filesystem::path(req.path).relative_path();
        std::ifstream in(file, std::ios::binary);
        if (req.path.find("..") != std::string::npos || !in || std::filesystem::is_directory(file)) {
            res.status = 404;
            return;
        }
        auto body = std::make_shared<std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (f == Fault::Truncated) {
            // Promise the whole length, send half, then drop the connection.
            res.set_content_provider(body->size(), "application/octet-stream",
                                     [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset >= body->size() / 2) return false;
                                         sink.write(body->data(), body->size() / 2);
                                         return true;
                                     });
            return;
        }
        if (const auto range = req.get_header_value("Range"); range.starts_with("bytes=0-")) {
            const std::size_t last = std::stoull(range.substr(8));
            if (last + 1 < body->size()) body->resize(last + 1);
            res.status = 206;
        }
        res.set_content(*body, "application/octet-stream");
    }

    std::filesystem::path root_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, std::size_t> hits_;
    std::map<std::string, std::pair<Fault, int>> faults_;
};

}  // namespace dv::native::test
