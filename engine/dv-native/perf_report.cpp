#include "dv-native/perf_report.hpp"

#include "dv-native/host.hpp"

#include <algorithm>
#include <fstream>

namespace dv::native {

core::Json perf_window_json(const std::vector<float>& frame_ms, const std::vector<float>& work_ms, std::size_t mark) {
    const std::size_t m = std::min(mark, frame_ms.size());
    const std::vector<float> frames(frame_ms.begin() + static_cast<std::ptrdiff_t>(m), frame_ms.end());
    const std::size_t wm = std::min(m, work_ms.size());
    const std::vector<float> work(work_ms.begin() + static_cast<std::ptrdiff_t>(wm), work_ms.end());
    float frame_sum = 0.0f, work_sum = 0.0f;
    for (float f : frames) frame_sum += f;
    for (float w : work) work_sum += w;
    // The largest is the last of the ascending total order, as the percentiles read it.
    const float frame_max = percentile(frames, 1.0), work_max = percentile(work, 1.0);
    const float fps = frame_sum > 0.0f ? static_cast<float>(frames.size()) * 1000.0f / frame_sum : 0.0f;
    const float work_avg = work.empty() ? 0.0f : work_sum / static_cast<float>(work.size());
    return core::Json{{"cpuMsAvg", core::json_f32(work_avg)},
                      {"cpuMsMax", core::json_f32(work_max)},
                      {"cpuMsP50", core::json_f32(percentile(work, 0.5))},
                      {"cpuMsP95", core::json_f32(percentile(work, 0.95))},
                      {"fps", core::json_f32(fps)},
                      {"frameMsMax", core::json_f32(frame_max)},
                      {"frameMsP50", core::json_f32(percentile(frames, 0.5))},
                      {"frameMsP95", core::json_f32(percentile(frames, 0.95))},
                      {"frames", static_cast<std::uint64_t>(frames.size())}};
}

std::optional<std::filesystem::path> perf_report_path(const std::optional<std::string>& cache_folder) {
    if (!cache_folder || cache_folder->empty()) return std::nullopt;
    std::filesystem::path folder(*cache_folder);
    while (folder.has_relative_path() && !folder.has_filename()) folder = folder.parent_path();
    const auto parent = folder.parent_path();
    if (parent.empty() || parent == folder) return std::nullopt;
    return parent / "dv-perf.json";
}

void write_perf_report(const std::filesystem::path& file, const core::Json& report) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out << core::json_text(report);
}

}  // namespace dv::native
