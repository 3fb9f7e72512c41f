#include "dv-game/defs/campaign.hpp"

namespace dv::game {

Result<Campaign> parse_campaign(std::string_view text) { return read_text<Campaign>(text); }

Campaign load_campaign() { return read_compiled<Campaign>(kCampaignDocument); }

std::optional<CampaignMatch> find_campaign_event(const Campaign& campaign, std::string_view id) {
    for (const auto& rival : campaign.rivals) {
        for (const auto& e : rival.events) {
            if (e.id == id) return CampaignMatch{e.id, e.type, e.name, e.routeSeed, e.reward, rival.point};
        }
    }
    const auto& f = campaign.finale;
    if (f.id == id) return CampaignMatch{f.id, f.type, f.name, f.routeSeed, f.reward, f.point};
    return std::nullopt;
}

}  // namespace dv::game
