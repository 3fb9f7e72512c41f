#pragma once
// The story chapters "public/data/story-chapters.json" ("De gestolen crossmotor"): the chapters in
// story order, read afresh at every game build, and the status rule derived from the done set.
#include "dv-game/defs/read.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace dv::game::story {

inline constexpr std::string_view kDocument = "public/data/story-chapters.json";

struct Play {
    OptText race;   // a story race id of the rival list
    OptText place;  // a story place id, for a free ride from that yard
    OptText car;
};

struct Introduces {
    std::vector<std::string> activities;  // "<kind>:<id>"
    std::vector<std::string> rivals;
};

struct ChapterDef {
    std::string id;
    std::string title;
    std::string place;
    std::string region;
    Point at{};  // latitude, longitude
    bool lead = false;
    std::vector<std::string> films;
    std::vector<std::string> after;
    std::optional<Play> play;
    std::vector<std::string> cast;
    Introduces introduces;
};

struct File {
    std::uint32_t version = 0;
    std::vector<ChapterDef> chapters;
};

// "story-chapters.json: " and the reader's error, or the unknown-version text.
Result<File> parse_story_chapters(std::string_view text);
// The compiled-in chapters; a failure is fatal.
File load_story_chapters();

enum class ChapterStatus : std::uint8_t { Done, Open, Soon, Locked };

std::string_view status_name(ChapterStatus s);

// The status of every chapter, in list order, from the set of done chapter ids.
std::vector<ChapterStatus> chapter_statuses(const std::vector<ChapterDef>& chapters,
                                            const std::set<std::string, std::less<>>& done);

}  // namespace dv::game::story

namespace dv::data {

template <>
struct RecordDecl<game::story::Play> {
    using R = game::story::Play;
    static constexpr std::string_view name = "Play";
    static constexpr auto fields = std::tuple{field("race", &R::race), field("place", &R::place), field("car", &R::car)};
};

template <>
struct RecordDecl<game::story::Introduces> {
    using R = game::story::Introduces;
    static constexpr std::string_view name = "Introduces";
    static constexpr auto fields = std::tuple{field("activities", &R::activities), field("rivals", &R::rivals)};
};

template <>
struct RecordDecl<game::story::ChapterDef> {
    using R = game::story::ChapterDef;
    static constexpr std::string_view name = "ChapterDef";
    static constexpr auto fields =
        std::tuple{field("id", &R::id, Required),       field("title", &R::title, Required),
                   field("place", &R::place, Required), field("region", &R::region, Required),
                   field("at", &R::at, Required),       field("lead", &R::lead),
                   field("films", &R::films),           field("after", &R::after),
                   field("play", &R::play),             field("cast", &R::cast),
                   field("introduces", &R::introduces)};
};

template <>
struct RecordDecl<game::story::File> {
    using R = game::story::File;
    static constexpr std::string_view name = "File";
    static constexpr auto fields =
        std::tuple{field("version", &R::version, Required), field("chapters", &R::chapters, Required)};
};

}  // namespace dv::data
