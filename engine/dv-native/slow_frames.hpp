#pragma once
// The slow-frame log of the host (drawn frames more than 60 ms after the previous one, with the
// stretches around them) and the choice of a GPU adapter by name.
#include "dv-core/json_write.hpp"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dv::native {

struct SlowFrame {
    float v[10] = {};  // at, ms, update, acquire, render, gpu, idle, busy, pre, postPrev
};

class SlowFrameLog {
public:
    static constexpr std::size_t kCapacity = 64;

    void frame_begin(double now);
    void frame_end(double now);
    void record(double now, double at, float interval, float pre, float update, float acquire, float render, float gpu);
    core::Json drain_json();

    std::size_t size() const { return frames_.size(); }

private:
    std::deque<SlowFrame> frames_;
    double last_end_ = 0.0;
    double frame_start_ = 0.0;
    double idle_max_ = 0.0;
    double busy_max_ = 0.0;
    double check_mark_ = 0.0;
    double post_max_ = 0.0;
};

// What engine creation knows of an adapter.
struct AdapterInfo {
    std::string name;
};

// Full Unicode lower-casing (final sigma included), as adapter names and DV_GPU are compared.
std::string unicode_lower(std::string_view text);
// The index of the first adapter whose lower-cased name contains `needle`, or none.
std::optional<std::size_t> pick_adapter_by_name(const std::vector<AdapterInfo>& adapters, std::string_view needle);

}  // namespace dv::native
