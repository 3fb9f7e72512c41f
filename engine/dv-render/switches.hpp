#pragma once
// The renderer's environment switches, each parsed once on first use and fixed for the process,
// and the bench marks: pass timestamps and named counters recorded under DV_PASS_TIMES.
#include "dv-gpu/gpu.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dv::render {

// Parse rules of the switches, on the variable's value (none when unset).
bool switch_present(const std::optional<std::string>& v);
bool switch_equals_1(const std::optional<std::string>& v);
bool switch_not_0(const std::optional<std::string>& v);
std::optional<std::uint32_t> switch_u32(std::string_view v);  // optional '+', digits, no overflow
std::optional<float> switch_f32(std::string_view v);
std::vector<std::string> switch_list(std::string_view v);

std::optional<float> rain_drive();
std::optional<std::uint32_t> void_probe();
bool pass_times();
bool water_mosaic_on();
bool paint_swap_sync();
bool no_ruts();
bool moto_fx();
bool no_bike_mask();
std::uint32_t frame_timer_every();
std::uint32_t gpu_mip_boost();
const std::vector<std::string>& skip_list();
const std::vector<std::string>& tricks_off();
const std::vector<std::string>& tricks_on();

bool should_skip_pass(std::string_view name);

bool bench_mark_timestamp(gpu::Device& device, gpu::Queue& queue, gpu::CommandEncoder& encoder, const char* label);
std::optional<gpu::PassTimestampWrites> bench_mark_pass_start(gpu::Device& device, gpu::Queue& queue, const char* pass);
void bench_mark_add(std::string name, std::uint64_t amount);
// (total, calls) per counter name, in name order.
std::map<std::string, std::pair<std::uint64_t, std::uint32_t>> bench_mark_counters();

}  // namespace dv::render
