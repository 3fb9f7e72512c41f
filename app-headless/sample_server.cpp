#include "sample_server.hpp"

#include "testkit/sample_world.hpp"

#include <httplib.h>

#include <chrono>
#include <thread>

namespace dv::headless {

struct SampleServer::Impl {
    testkit::ContentTree tree;
    httplib::Server server;
    std::thread thread;
    int port = 0;
};

SampleServer::SampleServer(std::uint64_t seed) : impl_(std::make_unique<Impl>()) {
    impl_->tree = testkit::sample_world_tree(seed);
    impl_->server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        auto it = impl_->tree.files.find(req.path);
        if (it == impl_->tree.files.end()) {
            res.status = 404;
            return;
        }
        res.set_content(std::string(it->second.begin(), it->second.end()), "application/octet-stream");
    });
    impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

SampleServer::~SampleServer() {
    impl_->server.stop();
    impl_->thread.join();
}

std::string SampleServer::origin() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
std::string SampleServer::region() const { return "velmar"; }

}  // namespace dv::headless
