#pragma once
// The programme of the in-game radio "Zedov UR", compiled into the engine: its stations, their
// tracks and the station's jingles. The audio files are fetched on demand.
#include "dv-core/result.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dv::audio::delta {

struct TrackInfo {
    std::string id;
    std::string file;
    std::string title;
    std::string artist;
    float gain = 1.0f;
    std::uint8_t plays = 1;
    std::optional<std::string> province;
};

struct Jingles {
    std::optional<std::string> ident;
    std::optional<std::string> ad_in;
    std::optional<std::string> ad_out;
    std::optional<std::string> ad_bed;
};

struct StationInfo {
    std::string id;
    std::vector<TrackInfo> tracks;
};

struct Manifest {
    std::int32_t version = 0;
    Jingles jingles;
    std::vector<StationInfo> stations;

    const StationInfo* station(std::size_t number) const;
    const TrackInfo* track(std::size_t station, std::size_t index) const;
    // The track whose id is `key`, searched through all stations in order.
    const TrackInfo* find_track(std::string_view key) const;
};

Result<Manifest> parse_playlist(std::span<const std::uint8_t> json);
// The compiled-in programme; its text is part of the build and always parses.
Manifest load_playlist();

}  // namespace dv::audio::delta
