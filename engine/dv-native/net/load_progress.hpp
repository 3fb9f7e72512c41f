#pragma once
// The loading-progress slot one loader run shares with the host: a stage label and a fraction.
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace dv::native {

class LoadProgress {
public:
    void set(std::string_view label, float fraction) {
        std::lock_guard lock(mutex_);
        label_.assign(label);
        fraction_ = fraction;
    }
    std::pair<std::string, float> get() const {
        std::lock_guard lock(mutex_);
        return {label_, fraction_};
    }

private:
    mutable std::mutex mutex_;
    std::string label_;
    float fraction_ = 0.0f;
};

}  // namespace dv::native
