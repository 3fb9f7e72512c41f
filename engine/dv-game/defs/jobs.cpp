#include "dv-game/defs/jobs.hpp"

namespace dv::game {

std::string_view work_kind_id(WorkKind k) { return kWorkKindIds[static_cast<std::size_t>(k)]; }

const RegionJobs* JobCatalog::region(std::string_view id) const {
    const auto it = regions.find(std::string(id));
    return it == regions.end() ? nullptr : &it->second;
}

const DailyRegion* DailyCatalog::region(std::string_view id) const {
    const auto it = regions.find(std::string(id));
    return it == regions.end() ? nullptr : &it->second;
}

Result<JobCatalog> parse_job_catalog(std::string_view text) { return read_text<JobCatalog>(text); }

Result<DailyCatalog> parse_daily_catalog(std::string_view text) { return read_text<DailyCatalog>(text); }

Result<JobDocuments> parse_job_documents(std::optional<std::string_view> jobs_text,
                                         std::optional<std::string_view> daily_text) {
    JobDocuments out;
    if (jobs_text) {
        auto jobs = parse_job_catalog(*jobs_text);
        if (!jobs) return fail(jobs.error());
        out.jobs = std::move(*jobs);
    }
    if (daily_text) {
        auto daily = parse_daily_catalog(*daily_text);
        if (!daily) return fail(daily.error());
        out.daily = std::move(*daily);
    }
    return out;
}

}  // namespace dv::game
