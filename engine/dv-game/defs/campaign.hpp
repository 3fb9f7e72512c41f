#pragma once
// The national campaign "lijst-campaign.json" (Dé Lijst): fifteen rivals with two events each and
// a finale, compiled into the engine and read afresh at every profile load.
#include "dv-game/defs/read.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dv::game {

inline constexpr std::string_view kCampaignDocument = "lijst-campaign.json";

struct CampaignEvent {
    std::string id;
    std::string type;  // "street", "dike", "sprint", "canal"
    std::string name;
    std::uint64_t routeSeed = 0;
    std::uint64_t reward = 0;
};

struct CampaignRival {
    std::string id;
    Point point{};  // x, z national metres; the rival's events are raced here
    std::vector<CampaignEvent> events;
};

struct CampaignFinale {
    std::string id;
    Point point{};
    std::string type;
    std::string name;
    std::uint64_t routeSeed = 0;
    std::uint64_t reward = 0;
};

struct Campaign {
    std::uint32_t version = 0;
    double detailWindowMeters = 0.0;
    std::vector<CampaignRival> rivals;
    CampaignFinale finale;
};

// An event found by id, with the point it is raced at.
struct CampaignMatch {
    std::string id;
    std::string type;
    std::string name;
    std::uint64_t routeSeed = 0;
    std::uint64_t reward = 0;
    Point point{};
};

Result<Campaign> parse_campaign(std::string_view text);
// The compiled-in campaign; a failure is fatal.
Campaign load_campaign();

// The first event with this id (rivals and their events in order), else the finale when its id
// matches, else none.
std::optional<CampaignMatch> find_campaign_event(const Campaign& campaign, std::string_view id);

}  // namespace dv::game

namespace dv::data {

template <>
struct RecordDecl<game::CampaignEvent> {
    using R = game::CampaignEvent;
    static constexpr std::string_view name = "CampaignEvent";
    static constexpr auto fields =
        std::tuple{field("id", &R::id, Required), field("type", &R::type, Required), field("name", &R::name, Required),
                   field("routeSeed", &R::routeSeed, Required), field("reward", &R::reward)};
};

template <>
struct RecordDecl<game::CampaignRival> {
    using R = game::CampaignRival;
    static constexpr std::string_view name = "CampaignRival";
    static constexpr auto fields = std::tuple{field("id", &R::id, Required), field("point", &R::point, Required),
                                              field("events", &R::events, Required)};
};

template <>
struct RecordDecl<game::CampaignFinale> {
    using R = game::CampaignFinale;
    static constexpr std::string_view name = "CampaignFinale";
    static constexpr auto fields =
        std::tuple{field("id", &R::id, Required),     field("point", &R::point, Required),
                   field("type", &R::type, Required), field("name", &R::name, Required),
                   field("routeSeed", &R::routeSeed, Required), field("reward", &R::reward)};
};

template <>
struct RecordDecl<game::Campaign> {
    using R = game::Campaign;
    static constexpr std::string_view name = "Campaign";
    static constexpr auto fields =
        std::tuple{field("version", &R::version, Required), field("detailWindowMeters", &R::detailWindowMeters, Required),
                   field("rivals", &R::rivals, Required), field("finale", &R::finale, Required)};
};

}  // namespace dv::data
