#pragma once
// Internal records shared by the layer's source files; callers never include this.
#include "dv-gpu/gpu.hpp"
#include "dv-gpu/headless.hpp"

#include <map>
#include <mutex>
#include <set>

namespace dv::gpu {

struct InstanceState {
    HeadlessConfig config;
    std::mutex mutex;  // guards the shared-frame registry
    std::map<std::uint64_t, std::weak_ptr<TextureObj>> shared_textures;
    std::map<std::uint64_t, std::uint64_t> fences;
    std::uint64_t next_handle = 1;
};

struct PipelineCacheStore {
    std::mutex mutex;
    std::set<std::string> keys;
};

struct ErrorScope {
    ErrorFilter filter = ErrorFilter::Validation;
    std::optional<Error> error;
};

struct PendingMap {
    Buffer buffer;
    MapCallback callback;
};

struct DeviceState {
    std::shared_ptr<InstanceState> instance;
    AdapterInfo info;
    Features features;
    Limits limits;
    std::string label;

    mutable std::recursive_mutex mutex;  // one device serves several threads
    std::vector<ErrorScope> scopes;
    std::function<void(const Error&)> uncaptured;
    DeviceLostCallback lost_callback;
    bool lost = false;
    DeviceCounters counters;
    std::vector<PendingMap> pending_maps;
    std::uint64_t clock_ns = 0;  // timestamps advance by a fixed step per query

    void error(ErrorType type, std::string message);
    void validation(std::string message) { error(ErrorType::Validation, std::move(message)); }
    void lose(DeviceLostReason reason, const std::string& message);
};

struct DeviceAccess {
    static std::shared_ptr<DeviceState> state(const Device& d) { return d.s_; }
    static Device make(std::shared_ptr<DeviceState> s) {
        Device d;
        d.s_ = std::move(s);
        return d;
    }
};

}  // namespace dv::gpu
