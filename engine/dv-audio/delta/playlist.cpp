#include "dv-audio/delta/playlist.hpp"

#include "dv-data/typed_read.hpp"

#include <stdexcept>

namespace dv::data {

template <>
struct RecordDecl<audio::delta::TrackInfo> {
    using T = audio::delta::TrackInfo;
    static constexpr std::string_view name = "TrackInfo";
    static constexpr auto fields = std::tuple{
        field("id", &T::id, Required),         field("file", &T::file, Required), field("title", &T::title, Required),
        field("artist", &T::artist, Required), field("gain", &T::gain),           field("plays", &T::plays),
        field("province", &T::province)};
};

template <>
struct RecordDecl<audio::delta::Jingles> {
    using J = audio::delta::Jingles;
    static constexpr std::string_view name = "Jingles";
    static constexpr auto fields = std::tuple{field("ident", &J::ident), field("adIn", &J::ad_in),
                                              field("adOut", &J::ad_out), field("adBed", &J::ad_bed)};
};

template <>
struct RecordDecl<audio::delta::StationInfo> {
    using S = audio::delta::StationInfo;
    static constexpr std::string_view name = "StationInfo";
    static constexpr auto fields = std::tuple{field("id", &S::id, Required), field("tracks", &S::tracks, Required)};
};

// The array form lists the members as version, stations, jingles.
template <>
struct RecordDecl<audio::delta::Manifest> {
    using M = audio::delta::Manifest;
    static constexpr std::string_view name = "Manifest";
    static constexpr auto fields = std::tuple{field("version", &M::version, Required),
                                              field("stations", &M::stations, Required),
                                              field("jingles", &M::jingles, Required)};
};

}  // namespace dv::data

namespace dv::audio::delta {

namespace {

constexpr std::string_view kPlaylist = R"({
  "_": "Zedov UR programme. Every track is a placeholder until the final recordings arrive.",
  "version": 1,
  "jingles": {"ident": "jingles/ident.mp3", "adIn": "jingles/ad-in.mp3", "adOut": "jingles/ad-out.mp3",
              "adBed": "jingles/ad-bed.mp3"},
  "stations": [
    {"id": "smartlappen", "tracks": [
      {"id": "smartlappen-1", "file": "smartlappen/placeholder-1.mp3", "title": "Laatste pont naar huis",
       "artist": "Henkie van de Wal", "gain": 1.0, "plays": 1, "placeholder": true},
      {"id": "smartlappen-2", "file": "smartlappen/placeholder-2.mp3", "title": "Lichtjes op de dijk",
       "artist": "Corrie en de Kwelders", "gain": 1.0, "plays": 1, "placeholder": true}]},
    {"id": "hardstyle", "tracks": [
      {"id": "hardstyle-1", "file": "hardstyle/placeholder-1.mp3", "title": "Polderlicht",
       "artist": "DJ Gemaal", "gain": 1.0, "plays": 1, "placeholder": true},
      {"id": "hardstyle-2", "file": "hardstyle/placeholder-2.mp3", "title": "Zout op de ruit",
       "artist": "Stormvloed", "gain": 1.0, "plays": 1, "placeholder": true}]},
    {"id": "polderpop", "tracks": [
      {"id": "polderpop-1", "file": "polderpop/placeholder-1.mp3", "title": "Rondweg in de regen",
       "artist": "De Slootjes", "gain": 1.0, "plays": 1, "placeholder": true},
      {"id": "polderpop-2", "file": "polderpop/placeholder-2.mp3", "title": "Zondag in Zierikzee",
       "artist": "Lotte Schelde", "gain": 1.0, "plays": 1, "province": "zeeland", "placeholder": true}]},
    {"id": "beachhouse", "tracks": [
      {"id": "beachhouse-1", "file": "beachhouse/placeholder-1.mp3", "title": "Laag water",
       "artist": "Strandpaviljoen 7", "gain": 1.0, "plays": 1, "placeholder": true},
      {"id": "beachhouse-2", "file": "beachhouse/placeholder-2.mp3", "title": "Brouwersdam, zes uur",
       "artist": "Noordzee Collectief", "gain": 1.0, "plays": 1, "province": "zeeland", "placeholder": true}]}
  ]
})";

}  // namespace

const StationInfo* Manifest::station(std::size_t number) const {
    return number < stations.size() ? &stations[number] : nullptr;
}

const TrackInfo* Manifest::track(std::size_t s, std::size_t index) const {
    const StationInfo* st = station(s);
    return st && index < st->tracks.size() ? &st->tracks[index] : nullptr;
}

const TrackInfo* Manifest::find_track(std::string_view key) const {
    for (const StationInfo& s : stations) {
        for (const TrackInfo& t : s.tracks) {
            if (t.id == key) return &t;
        }
    }
    return nullptr;
}

Result<Manifest> parse_playlist(std::span<const std::uint8_t> json) { return data::read_json_text<Manifest>(json); }

Manifest load_playlist() {
    auto m = data::read_json_text<Manifest>(kPlaylist);
    if (!m) throw std::logic_error("public/audio/delta/delta.json");
    return std::move(*m);
}

}  // namespace dv::audio::delta
