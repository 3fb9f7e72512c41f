#pragma once
// The generated sample world served from a loopback HTTP server, for runs without a content address.
#include <cstdint>
#include <memory>
#include <string>

namespace dv::headless {

class SampleServer {
public:
    explicit SampleServer(std::uint64_t seed);
    ~SampleServer();
    SampleServer(const SampleServer&) = delete;
    SampleServer& operator=(const SampleServer&) = delete;

    std::string origin() const;
    std::string region() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace dv::headless
