#include "dv-game/defs/story.hpp"

namespace dv::game::story {

Result<File> parse_story_chapters(std::string_view text) {
    auto file = read_text<File>(text);
    if (!file) return fail("story-chapters.json: " + file.error());
    if (file->version != 1) return fail("story-chapters.json: version " + std::to_string(file->version) + " unknown");
    return file;
}

File load_story_chapters() {
    auto file = parse_story_chapters(compiled_document(kDocument));
    if (!file) fatal_document(kDocument, file.error());
    return std::move(*file);
}

std::string_view status_name(ChapterStatus s) {
    switch (s) {
        case ChapterStatus::Done: return "done";
        case ChapterStatus::Open: return "open";
        case ChapterStatus::Soon: return "soon";
        case ChapterStatus::Locked: break;
    }
    return "locked";
}

std::vector<ChapterStatus> chapter_statuses(const std::vector<ChapterDef>& chapters,
                                            const std::set<std::string, std::less<>>& done) {
    std::vector<ChapterStatus> out;
    out.reserve(chapters.size());
    bool blocked = false;
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        const auto& c = chapters[i];
        bool is_done = done.contains(c.id);
        // A lead chapter counts as done once any later chapter is.
        for (std::size_t j = i + 1; c.lead && !is_done && j < chapters.size(); ++j)
            is_done = done.contains(chapters[j].id);
        if (is_done) {
            out.push_back(ChapterStatus::Done);
        } else if (blocked) {
            out.push_back(ChapterStatus::Locked);
        } else if ((!c.play && !c.lead) || (c.lead && c.films.empty() && !c.play)) {
            out.push_back(ChapterStatus::Soon);
            blocked = true;
        } else {
            out.push_back(ChapterStatus::Open);
            if (c.play && !c.lead) blocked = true;
        }
    }
    return out;
}

}  // namespace dv::game::story
