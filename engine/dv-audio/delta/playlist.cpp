#include "dv-audio/delta/playlist.hpp"

#include "dv-audio/bank_json.hpp"

#include <stdexcept>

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

Result<std::string> text_of(const Json* v, std::string_view field) {
    if (!v || !v->is_string()) return fail("invalid type for `" + std::string(field) + "`, expected a string");
    return v->get<std::string>();
}

Result<std::optional<std::string>> opt_text(const Json* v, std::string_view field) { return read_opt_string(v, field); }

Result<TrackInfo> read_track(const Json& v) {
    auto f = record_fields(v, "struct TrackInfo", {"id", "file", "title", "artist", "gain", "plays", "province"},
                           {true, true, true, true, false, false, false});
    if (!f) return fail(f.error());
    const auto& m = *f;
    TrackInfo t;
    for (auto [i, dst, name] : {std::tuple{0, &t.id, "id"}, std::tuple{1, &t.file, "file"}, std::tuple{2, &t.title, "title"},
                                std::tuple{3, &t.artist, "artist"}}) {
        auto s = text_of(m[i], name);
        if (!s) return fail(s.error());
        *dst = std::move(*s);
    }
    if (m[4] && !m[4]->is_null()) {
        auto g = read_f32(*m[4], "gain");
        if (!g) return fail(g.error());
        t.gain = *g;
    }
    if (m[5] && !m[5]->is_null()) {
        auto p = read_u64(*m[5], "plays");
        if (!p || *p > 255) return fail("invalid value for `plays`, expected u8");
        t.plays = static_cast<std::uint8_t>(*p);
    }
    auto province = opt_text(m[6], "province");
    if (!province) return fail(province.error());
    t.province = std::move(*province);
    return t;
}

Result<Jingles> read_jingles(const Json& v) {
    auto f = record_fields(v, "struct Jingles", {"ident", "adIn", "adOut", "adBed"}, {false, false, false, false});
    if (!f) return fail(f.error());
    Jingles j;
    std::optional<std::string>* dst[4] = {&j.ident, &j.ad_in, &j.ad_out, &j.ad_bed};
    const char* names[4] = {"ident", "adIn", "adOut", "adBed"};
    for (int i = 0; i < 4; ++i) {
        auto s = opt_text((*f)[i], names[i]);
        if (!s) return fail(s.error());
        *dst[i] = std::move(*s);
    }
    return j;
}

Result<StationInfo> read_station(const Json& v) {
    auto f = record_fields(v, "struct StationInfo", {"id", "tracks"}, {true, true});
    if (!f) return fail(f.error());
    StationInfo s;
    auto id = text_of((*f)[0], "id");
    if (!id) return fail(id.error());
    s.id = std::move(*id);
    if (!(*f)[1]->is_array()) return fail("invalid type for `tracks`, expected a sequence");
    for (const Json& t : *(*f)[1]) {
        auto track = read_track(t);
        if (!track) return fail(track.error());
        s.tracks.push_back(std::move(*track));
    }
    return s;
}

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

Result<Manifest> parse_playlist(std::span<const std::uint8_t> json) {
    auto doc = parse_document(json);
    if (!doc) return fail(doc.error());
    // The array form lists the members as declared: version, stations, jingles.
    const bool array_form = doc->is_array();
    auto f = array_form ? record_fields(*doc, "struct Manifest", {"version", "stations", "jingles"}, {true, true, true})
                        : record_fields(*doc, "struct Manifest", {"version", "jingles", "stations"}, {true, true, true});
    if (!f) return fail(f.error());
    const Json* version = (*f)[0];
    const Json* stations = array_form ? (*f)[1] : (*f)[2];
    const Json* jingles = array_form ? (*f)[2] : (*f)[1];
    Manifest m;
    if (!version->is_number_integer() || version->get<std::int64_t>() < INT32_MIN || version->get<std::int64_t>() > INT32_MAX) {
        return fail("invalid type for `version`, expected i32");
    }
    m.version = static_cast<std::int32_t>(version->get<std::int64_t>());
    auto j = read_jingles(*jingles);
    if (!j) return fail(j.error());
    m.jingles = std::move(*j);
    if (!stations->is_array()) return fail("invalid type for `stations`, expected a sequence");
    for (const Json& s : *stations) {
        auto st = read_station(s);
        if (!st) return fail(st.error());
        m.stations.push_back(std::move(*st));
    }
    return m;
}

Manifest load_playlist() {
    auto m = parse_playlist({reinterpret_cast<const std::uint8_t*>(kPlaylist.data()), kPlaylist.size()});
    if (!m) throw std::logic_error("public/audio/delta/delta.json");
    return std::move(*m);
}

}  // namespace dv::audio::delta
