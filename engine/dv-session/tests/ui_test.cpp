#include "dv-session/ui.hpp"

#include "dv-core/json_write.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::session {
namespace {

using core::Json;

struct ReadCase {
    const char* text;
    const char* tag;  // null: the text must fail
};

TEST(UiCommandParse, AcceptsAndRefusesAsTheInterfaceRulesSay) {
    const ReadCase cases[] = {
        {R"({"type":"pause","extra":1})", "pause"},
        {R"({"type":"pause","extra":1,"extra":2})", "pause"},
        {R"({"x":10,"type":"travelTo","z":-4.5})", "travelTo"},
        {R"({"type":"travelTo","x":1,"z":2,"heading":null})", "travelTo"},
        {R"({"type":"travelTo","x":1,"z":2,"approach":null})", nullptr},
        {R"({"type":"travelTo","x":"1","z":2})", nullptr},
        {R"({"type":"travelTo","x":1})", nullptr},
        {R"({"type":"travelTo","x":1,"z":2,"x":3})", nullptr},
        {R"({"type":"startMode","id":"free"})", nullptr},
        {R"({"type":"startMode","id":"free","opts":null})", "startMode"},
        {R"({"type":"setQuality","tier":2})", nullptr},
        {R"({"type":"setQuality","tier":"high"})", "setQuality"},
        {R"({"type":"setSetting","key":"night","value":true})", "setSetting"},
        {R"({"type":"waterReturn"})", "waterReturn"},
        {R"({"type":"resume"})", "resume"},
        {R"({"type":"Pause"})", nullptr},
        {R"({"type":"jump"})", nullptr},
        {R"({"type":"pause","type":"resume"})", nullptr},
        {R"({"type":"pause","type":"pause"})", nullptr},
        {R"({"type":7})", nullptr},
        {R"({"kind":"pause"})", nullptr},
        {R"(["travelTo",1,2])", "travelTo"},
        {R"(["travelTo",1,2,null,true])", "travelTo"},
        {R"(["travelTo",1,2,null,true,0])", nullptr},
        {R"(["travelTo",1])", nullptr},
        {R"(["pause"])", "pause"},
        {R"(["pause",1])", nullptr},
        {R"([])", nullptr},
        {R"([1])", nullptr},
        {R"(["startMode","free",{"a":[1,2]}])", "startMode"},
        {"  {\"type\":\"pause\"}\r\n\t ", "pause"},
        {R"({"type":"pause"} x)", nullptr},
        {R"({"type":"pause"}{})", nullptr},
        {R"({"type":"pause",})", nullptr},
        {R"({"type":"pause")", nullptr},
        {R"("pause")", nullptr},
        {"null", nullptr},
        {"12", nullptr},
        {"", nullptr},
        {"   ", nullptr},
        {"{\"type\":\"setQuality\",\"tier\":\"\xff\"}", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = UiCommand::parse(c.text);
        if (c.tag == nullptr) {
            EXPECT_FALSE(got.has_value());
            continue;
        }
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_EQ(got->tag(), c.tag);
    }
}

TEST(UiCommandParse, TravelFieldsTakeNumbersAsSinglePrecisionWithTheirDefaults) {
    auto t = UiCommand::parse(R"({"x":10,"type":"travelTo","z":-4.5})");
    ASSERT_TRUE(t);
    auto& a = std::get<UiCommand::TravelTo>(t->v);
    EXPECT_EQ(a.x, 10.0f);
    EXPECT_EQ(a.z, -4.5f);
    EXPECT_FALSE(a.heading.has_value());
    EXPECT_FALSE(a.approach);

    t = UiCommand::parse(R"(["travelTo",0.1,-7,1.5,true])");
    ASSERT_TRUE(t);
    auto& b = std::get<UiCommand::TravelTo>(t->v);
    EXPECT_EQ(b.x, 0.1f);
    EXPECT_EQ(b.z, -7.0f);
    EXPECT_EQ(b.heading, 1.5f);
    EXPECT_TRUE(b.approach);

    t = UiCommand::parse(R"({"type":"travelTo","x":16777217,"z":1e39})");
    ASSERT_TRUE(t);
    auto& c = std::get<UiCommand::TravelTo>(t->v);
    EXPECT_EQ(c.x, 16777216.0f);
    EXPECT_TRUE(std::isinf(c.z));
}

TEST(UiCommandParse, JsonValueFieldsAreKeptAsRead) {
    auto s = UiCommand::parse(R"({"type":"startMode","opts":{"atCurrent":true,"n":[1,"a",null]},"id":"free"})");
    ASSERT_TRUE(s);
    const auto& m = std::get<UiCommand::StartMode>(s->v);
    EXPECT_EQ(m.id, "free");
    EXPECT_EQ(m.opts, Json::parse(R"({"atCurrent":true,"n":[1,"a",null]})"));

    auto n = UiCommand::parse(R"({"type":"startMode","id":"x","opts":null})");
    ASSERT_TRUE(n);
    EXPECT_TRUE(std::get<UiCommand::StartMode>(n->v).opts.is_null());

    auto set = UiCommand::parse(R"(["setSetting","hud.subtitle","tekst"])");
    ASSERT_TRUE(set);
    EXPECT_EQ(std::get<UiCommand::SetSetting>(set->v).key, "hud.subtitle");
    EXPECT_EQ(std::get<UiCommand::SetSetting>(set->v).value, Json("tekst"));
}

TEST(UiCommandParse, DeepNestingIsRefusedNotRecursed) {
    std::string deep = R"({"type":"setSetting","key":"k","value":)";
    deep += std::string(100000, '[');
    deep += std::string(100000, ']');
    deep += "}";
    EXPECT_FALSE(UiCommand::parse(deep).has_value());
}

struct WriteCase {
    UiEvent event;
    const char* json;
};

TEST(UiEventSerialize, WritesEachVariantWithKeysInByteOrder) {
    const WriteCase cases[] = {
        {UiEvent{UiEvent::TravelRejected{"no-road"}}, R"({"reason":"no-road","type":"travelRejected"})"},
        {UiEvent::toast("Klaar", 2200), R"({"ms":2200,"text":"Klaar","type":"toast"})"},
        {UiEvent{UiEvent::OpenPause{}}, R"({"type":"openPause"})"},
        {UiEvent{UiEvent::OpenMap{}}, R"({"type":"openMap"})"},
        {UiEvent{UiEvent::ModeStarted{"free"}}, R"({"id":"free","type":"modeStarted"})"},
        {UiEvent{UiEvent::ModeFinished{"klus", "Klaar", {}, std::nullopt}},
         R"({"id":"klus","lines":[],"time_ms":null,"title":"Klaar","type":"modeFinished"})"},
        {UiEvent{UiEvent::ModeFinished{"gates", "T", {"a", "b"}, 4294967295u}},
         R"({"id":"gates","lines":["a","b"],"time_ms":4294967295,"title":"T","type":"modeFinished"})"},
        {UiEvent{UiEvent::Busted{4000000000u, "vlucht"}}, R"({"fine":4000000000,"reason":"vlucht","type":"busted"})"},
        {UiEvent{UiEvent::TrafficStop{"te snel"}}, R"({"reason":"te snel","type":"trafficStop"})"},
        {UiEvent{UiEvent::TrafficTalk{"", "Goedemiddag", {}}},
         R"({"choices":[],"head":"","say":"Goedemiddag","type":"trafficTalk"})"},
        {UiEvent{UiEvent::Score{"fine", -250}}, R"({"kind":"fine","type":"score","value":-250})"},
        {UiEvent{UiEvent::Score{"drift", 2147483647}}, R"({"kind":"drift","type":"score","value":2147483647})"},
        {UiEvent::toast("caf\xc3\xa9 \xef\xbf\xbd", 0), "{\"ms\":0,\"text\":\"caf\xc3\xa9 \xef\xbf\xbd\",\"type\":\"toast\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto got = serialize_event(c.event);
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_EQ(core::json_text(*got), c.json);
    }
}

TEST(UiEventSerialize, TextThatIsNotUtf8FailsThatEventOnly) {
    EXPECT_FALSE(serialize_event(UiEvent::toast("bad \xff", 10)).has_value());
    EXPECT_FALSE(serialize_event(UiEvent{UiEvent::TrafficTalk{"", "ok", {"\xc3"}}}).has_value());
    EXPECT_TRUE(serialize_event(UiEvent::toast("ok", 10)).has_value());
}

}  // namespace
}  // namespace dv::session
