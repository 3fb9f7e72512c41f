#include "dv-core/i18n.hpp"

#include "dv-core/embed.hpp"
#include "dv-core/json_read.hpp"

#include <gtest/gtest.h>

#include <string>
#include <atomic>
#include <thread>
#include <vector>

namespace dv::core {
namespace {

// The text state is process-wide: these run in order and build on each other.
TEST(I18n, BuiltInTableAnswersBeforeAnyMessage) {
    EXPECT_EQ(i18n_text("parts.slot.engine"), "Motor");
    EXPECT_EQ(i18n_text("livery.finish.gloss"), "Hoogglans");
    EXPECT_EQ(i18n_text("vehicle.name.venta_v5"), "Venta 5 1.0 T");
    EXPECT_EQ(i18n_text("start.progress"), "{stage}… {percent}%");
    EXPECT_EQ(current_language(), "nl");
    EXPECT_FALSE(subtitles_on());
    EXPECT_EQ(i18n_generation(), 0u);
    EXPECT_EQ(i18n_text("no.such.key"), "no.such.key");
    EXPECT_EQ(i18n_lookup("no.such.key"), std::nullopt);
}

TEST(I18n, RuntimeTableWinsUntilTheNextMessage) {
    EXPECT_FALSE(i18n_apply_message("{not json"));
    EXPECT_EQ(i18n_generation(), 0u);

    EXPECT_TRUE(i18n_apply_message(
        R"({"type":"i18n","lang":"en","voiceLang":"en","subtitles":"on",)"
        R"("table":{"parts.slot.engine":"Engine","x.num":5,"x.obj":{"a":"b"},"x.text":"Text"}})"));
    EXPECT_EQ(i18n_generation(), 1u);
    EXPECT_EQ(i18n_text("parts.slot.engine"), "Engine");
    EXPECT_EQ(i18n_text_or_key("x.text"), "Text");
    EXPECT_EQ(i18n_lookup("x.num"), std::nullopt);
    EXPECT_EQ(i18n_text("x.obj"), "x.obj");
    EXPECT_EQ(i18n_text("stage.build"), "Wereld opbouwen");  // falls through to the built-in table
    EXPECT_EQ(current_language(), "en");
    EXPECT_TRUE(subtitles_on());

    // No table: the built-in text is back; a number for "lang" leaves the language.
    EXPECT_TRUE(i18n_apply_message(R"({"type":"i18n","lang":3,"subtitles":"auto"})"));
    EXPECT_EQ(i18n_generation(), 2u);
    EXPECT_EQ(i18n_text("parts.slot.engine"), "Motor");
    EXPECT_EQ(current_language(), "en");
    EXPECT_FALSE(subtitles_on());
}

TEST(I18n, ReadersOnOtherThreadsSeeWholeStates) {
    std::vector<std::thread> readers;
    std::atomic<bool> mixed{false};
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            for (int k = 0; k < 200; ++k) {
                const std::string t = i18n_text("parts.slot.engine");
                if (t != "Motor" && t != "Engine") mixed = true;
            }
        });
    }
    for (int k = 0; k < 50; ++k) {
        i18n_apply_message(k % 2 ? R"({"table":{"parts.slot.engine":"Engine"}})" : R"({"table":{}})");
    }
    for (auto& t : readers) t.join();
    EXPECT_FALSE(mixed);
}

TEST(I18nFormat, Placeholders) {
    struct Case {
        const char* templ;
        std::vector<std::string> positional;
        NamedArgs named;
        const char* out;
    };
    const Case cases[] = {
        {"Roekeloos rijgedrag gedurende {}:{:02} min", {"3", "7"}, {}, "Roekeloos rijgedrag gedurende 3:07 min"},
        {"{} en {}", {"a"}, {}, "a en {}"},
        {"{1}-{0}", {"x", "y"}, {}, "y-x"},
        {"{+1}{0}{}{}", {"x", "y"}, {}, "yxxy"},
        {"{name}", {}, {}, "{name}"},
        {"{car} +{amount}", {}, {{"amount", "5"}, {"car", "Venta"}, {"car", "later"}}, "Venta +5"},
        {"{:02}", {"7"}, {}, "07"},
        {"{:02}", {"123"}, {}, "123"},
        {"{:03}", {"é"}, {}, "00é"},
        {"{:0}", {"7"}, {}, "7"},
        {"{:.2}", {"3.14159"}, {}, "3.14"},
        {"{:.1}", {"-inf"}, {}, "-inf"},
        {"{:.0}", {"2.5e0"}, {}, "2"},
        {"{:.2}", {"abc"}, {}, "abc"},
        {"{:.2}", {"1e"}, {}, "1e"},
        {"{:.99999}", {"1.5"}, {}, "1.5"},
        {"{:>5}", {"x"}, {}, "x"},
        {"{{x}}", {}, {}, "{{x}}"},
        {"a {b", {}, {}, "a {b"},
        {"{x:.1}", {}, {}, "{x}"},
        {"{-1}{+}", {"a"}, {}, "{-1}{+}"},
        {"{99999999999999999999}", {"a"}, {}, "{99999999999999999999}"},
    };
    for (const auto& c : cases) EXPECT_EQ(i18n_format(c.templ, c.positional, c.named), c.out) << c.templ;

    EXPECT_EQ(i18n_format_key_positional("amphibious.trial", {"Kreek"}), "Amfibieproef · Kreek");
    EXPECT_EQ(i18n_format_key("result.carInGarage", {{"car", "Venta 5"}, {"amount", "250"}}),
              "Venta 5 staat in je garage · +250 credits");
}

TEST(I18nTables, EmbeddedDocumentsParseAndMerge) {
    std::size_t documents = 0;
    for (const auto& f : embedded_files()) {
        if (!std::string_view(f.path).starts_with("texts/")) continue;
        ++documents;
        EXPECT_NE(f.text().find("\r\n"), std::string_view::npos) << f.path;
        EXPECT_TRUE(parse_json(f.text()).has_value()) << f.path;
    }
    EXPECT_EQ(documents, 12u);
    EXPECT_TRUE(parse_text_table("[1,2]").empty());
    EXPECT_TRUE(parse_text_table("{").empty());
    EXPECT_EQ(parse_text_table(R"({"a":"b","c":1})").size(), 1u);
    const TextTable builtin = builtin_text_table();
    EXPECT_EQ(builtin.at("ai.choke.bridge"), "de brugkop");
    EXPECT_EQ(builtin.at("toast.routeLoading"), "Route laden…");
    EXPECT_EQ(init_i18n_state().subtitles, "auto");
}

}  // namespace
}  // namespace dv::core
