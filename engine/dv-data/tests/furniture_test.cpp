// Forming placed street furniture from the column document.
#include "dv-data/furniture.hpp"

#include "dv-data/gz.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dv::data {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// A document of three items over the types bench, bench2 (no kind), street-lamp.
std::string doc(std::string_view head = R"("format":"dv-furniture","version":1)", std::string_view columns = "",
                std::string_view tail = "") {
    const std::string cols = columns.empty() ? R"("n":3,"t":[2,1,0],"x":[1,2,3],"z":[4,5,6],"a":[0.5,0,1],"w":[1,2,3],
        "h":[4,5,6],"d":[7,8,9],"v":[0,1,2],"s":[0,0,7])"
                                             : std::string(columns);
    std::string out = "{";
    out.append(head);
    out.append(R"(,"region":"nl","types":["bench","bench2","street-lamp"],)");
    out.append(cols);
    out.append(tail);
    out.push_back('}');
    return out;
}

AssetResult<FurnitureSet> read(const std::string& text) { return read_furniture_doc(bytes_of(text)); }

TEST(FurnitureReader, FormsItemsFromTheColumns) {
    const std::string text = doc(R"("format":"dv-furniture","version":1)", "",
                                 R"(,"text":{"0":"Stop","02":"no","2":"Bank"},"tunes":[{},{"topple":true},{"cull":-5}],"k":[1,-1,1])");
    for (const Bytes& in : {bytes_of(text), gzip_to_vec(bytes_of(text), 6)}) {
        auto set = read_furniture_doc(in);
        ASSERT_TRUE(set) << set.error().display();
        EXPECT_EQ(set->region, "nl");
        ASSERT_EQ(set->items.size(), 2u);  // item 1 names bench2, no kind
        const FurnitureRecord& lamp = set->items[0];
        EXPECT_EQ(lamp.kind, 19);
        EXPECT_EQ(lamp.text, "Stop");
        EXPECT_EQ(lamp.x, 1.0);
        EXPECT_EQ(lamp.z, 4.0);
        EXPECT_EQ(lamp.a, 0.5f);
        EXPECT_EQ(lamp.w, 1.0f);
        EXPECT_EQ(lamp.h, 4.0f);
        EXPECT_EQ(lamp.d, 7.0f);
        EXPECT_FALSE(lamp.s);
        ASSERT_TRUE(lamp.tune);
        EXPECT_TRUE(lamp.tune->topple);
        const FurnitureRecord& bench = set->items[1];
        EXPECT_EQ(bench.kind, 14);
        EXPECT_EQ(bench.text, "Bank");
        EXPECT_TRUE(bench.s);
        EXPECT_EQ(bench.variant, 2);
        EXPECT_EQ(bench.tune, lamp.tune);  // one tune shared
    }
}

TEST(FurnitureReader, ItemLoopBoundsAndTunes) {
    const struct {
        const char* name;
        std::string text;
        std::size_t items;
        bool first_has_tune;
    } cases[] = {
        {"n past t", doc(R"("format":"dv-furniture","version":0)", R"("n":5,"t":[0,0,0],"x":[1,2,3],"z":[1,2,3],
            "a":[0,0,0],"w":[0,0,0],"h":[0,0,0],"d":[0,0,0],"v":[0,0,0],"s":[0,0,0])"), 3, false},
        {"n below t", doc(R"("format":"dv-furniture","version":1)", R"("n":1,"t":[0,0,0],"x":[1,2,3],"z":[1,2,3],
            "a":[0,0,0],"w":[0,0,0],"h":[0,0,0],"d":[0,0,0],"v":[0,0,0],"s":[0,0,0])"), 1, false},
        {"short column ends the set", doc(R"("format":"dv-furniture","version":1)", R"("n":3,"t":[0,0,0],"x":[1,2],
            "z":[1,2,3],"a":[0,0,0],"w":[0,0,0],"h":[0,0,0],"d":[0,0,0],"v":[0,0,0],"s":[0,0,0])"), 2, false},
        {"skipped items past a short column do not end it", doc(R"("format":"dv-furniture","version":1)",
            R"("n":4,"t":[0,1,1,1],"x":[1],"z":[1],"a":[0],"w":[0],"h":[0],"d":[0],"v":[0],"s":[0])"), 1, false},
        {"type past the table", doc(R"("format":"dv-furniture","version":1)", R"("n":2,"t":[9,0],"x":[1,2],"z":[1,2],
            "a":[0,0],"w":[0,0],"h":[0,0],"d":[0,0],"v":[0,0],"s":[0,0])"), 1, false},
        {"empty", doc(R"("format":"dv-furniture","version":1)", R"("n":0,"t":[],"x":[],"z":[],"a":[],"w":[],"h":[],
            "d":[],"v":[],"s":[])"), 0, false},
        {"tune at k", doc(R"("format":"dv-furniture","version":1)", "", R"(,"tunes":[{"near":45}],"k":[0])"), 2, true},
        {"k past the tunes", doc(R"("format":"dv-furniture","version":1)", "", R"(,"tunes":[{"near":45}],"k":[1])"), 2, false},
        {"k negative", doc(R"("format":"dv-furniture","version":1)", "", R"(,"tunes":[{"near":45}],"k":[-1])"), 2, false},
        {"all-zero tune", doc(R"("format":"dv-furniture","version":1)", "", R"(,"tunes":[[0,0,0,0,false]],"k":[0])"), 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto set = read(c.text);
        ASSERT_TRUE(set) << set.error().display();
        EXPECT_EQ(set->items.size(), c.items);
        if (!set->items.empty()) {
            EXPECT_EQ(set->items[0].tune != nullptr, c.first_has_tune);
        }
    }
}

TEST(FurnitureReader, Failures) {
    const struct {
        std::string text;
        AssetError::Kind kind;
        std::string message;
    } cases[] = {
        {doc(R"("format":"dv-furniture ","version":1)"), AssetError::Kind::Format, "furniture: unexpected format dv-furniture "},
        {doc(R"("format":"DV-FURNITURE","version":1)"), AssetError::Kind::Format, "furniture: unexpected format DV-FURNITURE"},
        {doc(R"("format":"dv-furniture","version":2)"), AssetError::Kind::Format,
         "furniture: version 2 is newer than this reader (1)"},
        {doc(R"("format":"dv-furniture","version":1)", R"("n":0,"t":[],"x":[],"z":[],"a":[],"w":[],"h":[],"d":[],"v":[])"),
         AssetError::Kind::Json, "missing field `s` at line 1 column 154"},
        {"[1,2", AssetError::Kind::Json, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto set = read(c.text);
        ASSERT_FALSE(set);
        EXPECT_EQ(set.error().kind, c.kind);
        if (!c.message.empty()) {
            EXPECT_EQ(set.error().text, c.message);
        }
    }
    const Bytes bad_gzip = {0x1f, 0x8b, 8, 0, 0};
    auto gz = read_furniture_doc(bad_gzip);
    ASSERT_FALSE(gz);
    EXPECT_EQ(gz.error().kind, AssetError::Kind::Gzip);
}

}  // namespace
}  // namespace dv::data
