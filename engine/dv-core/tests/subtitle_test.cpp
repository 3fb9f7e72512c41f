#include "dv-core/subtitle.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dv::core {
namespace {

std::vector<std::string> chunks(std::string_view line, std::uint64_t width) {
    SubtitleQueue q;
    queue_subtitle_lines(line, width, q);
    std::vector<std::string> out;
    for (const auto& e : q.entries) out.push_back(e.text);
    return out;
}

TEST(Subtitle, WorkedExample) {
    SubtitleQueue q;
    q.speaker = "Meldkamer";
    q.flag = 3;
    queue_subtitle_lines(
        "Eenheid twaalf, ik zie hem. Hij rijdt richting de brug, met hoge snelheid! Blijf achter hem en wacht op versterking.",
        64, q);
    ASSERT_EQ(q.entries.size(), 3u);
    EXPECT_EQ(q.entries[0].text, "Eenheid twaalf, ik zie hem.");
    EXPECT_EQ(q.entries[1].text, "Hij rijdt richting de brug, met hoge snelheid!");
    EXPECT_EQ(q.entries[2].text, "Blijf achter hem en wacht op versterking.");
    EXPECT_NEAR(q.entries[0].end, 2.823, 1e-3);
    EXPECT_EQ(q.entries[1].start, q.entries[0].end);
    EXPECT_NEAR(q.entries[1].end, 6.300, 1e-3);
    EXPECT_NEAR(q.entries[2].end, 9.392, 1e-3);
    EXPECT_EQ(q.clock, q.entries[2].end);
    EXPECT_EQ(q.entries[2].speaker, "Meldkamer");
    EXPECT_EQ(q.entries[2].flag, 3);
    EXPECT_FALSE(q.first);
}

TEST(Subtitle, Cutting) {
    struct Case {
        const char* line;
        std::uint64_t width;
        std::vector<std::string> out;
    };
    const Case cases[] = {
        {"abcdefghij klmnopqrstuvwxyz", 8, {"abcdefgh", "ij", "klmnopqr", "stuvwxyz"}},
        {"Ja. Nee, misschien wel", 8, {"Ja.", "Nee,", "misschie", "n wel"}},
        {"Ja. Nee, misschien wel", 3, {"Ja.", "Nee,", "misschie", "n wel"}},
        {"abcdefgh", 8, {"abcdefgh"}},
        // A sentence mark before a third of the window loses to a later space.
        {"A. bcdefghijkl mnopqrstuvwxyz", 20, {"A. bcdefghijkl", "mnopqrstuvwxyz"}},
        // A mark whose space falls just outside the window does not count.
        {"abcdefg. hij", 8, {"abcdefg.", "hij"}},
        {"ééééééééé ü", 8, {"éééééééé", "é ü"}},
        {" \t\u00a0 ", 8, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(chunks(c.line, c.width), c.out) << c.line;
}

TEST(Subtitle, Durations) {
    SubtitleQueue q;
    q.clock = 10.0;
    queue_subtitle_lines("   ", 64, q);
    EXPECT_TRUE(q.entries.empty());
    EXPECT_EQ(q.clock, 10.0);
    q.push("Stop");
    EXPECT_NEAR(q.entries[0].end - q.entries[0].start, 1.0 / 2.6 + 0.9, 1e-12);
    q.push("Nu");
    EXPECT_NEAR(q.entries[1].end - q.entries[1].start, 1.0 / 2.6 + 0.4, 1e-12);
}

}  // namespace
}  // namespace dv::core
