// Reading the game definition documents: every compiled-in document, and a generated traffic
// reactions document ten times the size of a large real one, each beside nlohmann's parse of the
// same bytes (a value tree only, no records) in the same run.
#include "dv-game/defs/campaign.hpp"
#include "dv-game/defs/klus.hpp"
#include "dv-game/defs/meets.hpp"
#include "dv-game/defs/overlay.hpp"
#include "dv-game/defs/regions.hpp"
#include "dv-game/defs/road_rage.hpp"
#include "dv-game/defs/story.hpp"
#include "dv-game/defs/story_places.hpp"
#include "dv-game/defs/water_routes.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

using namespace dv::game;

std::size_t compiled_bytes() {
    std::size_t n = 0;
    for (const auto& f : embedded_files()) n += f.size;
    return n;
}

void read_all_compiled() {
    benchmark::DoNotOptimize(playable_ids_from(compiled_document(kRegionsDocument)));
    benchmark::DoNotOptimize(circuits_from(compiled_document(kRegionsDocument)));
    for (const auto region : klus::kRegionOrder)
        benchmark::DoNotOptimize(klus::parse_region_file(compiled_document(klus::region_file_path(region))));
    benchmark::DoNotOptimize(parse_campaign(compiled_document(kCampaignDocument)));
    benchmark::DoNotOptimize(read_water_routes(compiled_document(kBoatOutingsDocument)));
    benchmark::DoNotOptimize(read_character_lines(compiled_document(kCharacterLinesDocument)));
    benchmark::DoNotOptimize(overlay::read_overlays(compiled_document(overlay::kDocument)));
    benchmark::DoNotOptimize(story_places::read_story_places(compiled_document(story_places::kDocument)));
    benchmark::DoNotOptimize(story::parse_story_chapters(compiled_document(story::kDocument)));
    benchmark::DoNotOptimize(read_meet_overrides(compiled_document(kMeetsDocument)));
}

void BM_CompiledDocuments(benchmark::State& state) {
    for (auto _ : state) read_all_compiled();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * compiled_bytes()));
}
BENCHMARK(BM_CompiledDocuments);

void BM_CompiledDocumentsNlohmann(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& f : embedded_files()) benchmark::DoNotOptimize(nlohmann::json::parse(f.text()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * compiled_bytes()));
}
BENCHMARK(BM_CompiledDocumentsNlohmann);

// A traffic reactions document of `lines` shouts, calls and exchanges each (about 1.6 MB at 2000:
// ten times a large hand-written one of 200 of each).
std::string traffic_reactions(int lines) {
    std::string s = R"({"version":1,"tiers":{"tik":{"closing_min":1.5,"closing_max":4},"klap":{"closing_min":4},)"
                    R"("total":{"closing_min":9,"victim_damage_min":0.85,"flipped":true}},"temperaments":{)";
    const char* tempers[] = {"kalm", "boos", "bang", "haastig", "rustig", "opvliegend"};
    for (int i = 0; i < 6; ++i) {
        if (i) s += ',';
        s += "\"" + std::string(tempers[i]) + R"(":{"weight":)" + std::to_string(i + 1) +
             R"(,"horn":"h)" + std::to_string(i % 3) + R"(","call":{"tik":0.1,"klap":0.4,"total":0.9},"get_out":["klap","total"],"swerve":)" +
             (i % 2 ? "true" : "false") + R"(,"pitch":1.05})";
    }
    s += R"(},"horns":{"h0":[[0.2,0.1]],"h1":[[0.5,0.1],[0.2,0.05]],"h2":[[1.2,0.0]]},"models":{)";
    for (int i = 0; i < 200; ++i) {
        if (i) s += ',';
        s += "\"model" + std::to_string(i) + R"(":{"model":"Model )" + std::to_string(i) +
             R"(","brand":"Merk","noun":"auto","van":false})";
    }
    s += R"(},"nouns":{"auto":"auto","bus":"bus"},"colours":[)";
    for (int i = 0; i < 32; ++i) {
        if (i) s += ',';
        char rgb[8];
        std::snprintf(rgb, sizeof rgb, "%06x", i * 0x070605);
        s += R"({"rgb":")" + std::string(rgb) + R"(","nl":"kleur","en":"colour"})";
    }
    s += R"(],"damage":{"deuk":{"klein":{"nl":"een deukje","en":"a small dent"}}},)"
         R"("callers":{"buurman":{"label":{"nl":"Buurman","en":"Neighbour"},"voice":"v1","hint":"oud"}},)"
         R"("roles":{"centralist":{"label":["Meldkamer","Control room"],"voice":"c1"}},"shouts":[)";
    for (int i = 0; i < lines; ++i) {
        if (i) s += ',';
        s += R"({"id":"shout)" + std::to_string(i) +
             R"(","tiers":["tik","klap"],"temper":["boos","haastig"],"when":{"night":true,"count_min":1},)"
             R"("text":{"nl":"Hé {noun}! Kun je niet uitkijken in de {street}?","en":"Hey {noun}! Watch it in {street}!"},)"
             R"("say":"boos","audio":{"Merk":"shout_a","*":"shout_b"}})";
    }
    s += R"(],"calls":[)";
    for (int i = 0; i < lines; ++i) {
        if (i) s += ',';
        s += R"({"id":"call)" + std::to_string(i) +
             R"(","caller":"buurman","victim_calls":false,"tiers":["klap","total"],"turns":[)"
             R"({"role":"centralist","text":{"nl":"112, wat is uw noodgeval?","en":"112, what is your emergency?"}},)"
             R"({"role":"buurman","text":{"nl":"Een {colour} {noun} is net doorgereden in de {street}.","en":"A {colour} {noun} just drove off in {street}."},"say":"zenuwachtig"}]})";
    }
    s += R"(],"dispatch":[)";
    for (int i = 0; i < lines; ++i) {
        if (i) s += ',';
        s += R"({"id":"disp)" + std::to_string(i) +
             R"(","event":"relay","when":{"tiers":["klap"]},"turns":[)"
             R"({"role":"dispatch","text":["{unit}, melding aanrijding {street}.","{unit}, collision reported in {street}."]},)"
             R"({"role":"lead","text":["{unit} begrepen, we gaan.","{unit} copy, on our way."],"tone":"kalm"}]})";
    }
    s += R"(],"crops":{"mais":{"nl":"maïs","en":"maize"}}})";
    return s;
}

const std::string& big_reactions() {
    static const std::string text = traffic_reactions(2000);
    return text;
}

void BM_TrafficReactions(benchmark::State& state) {
    const auto& text = big_reactions();
    for (auto _ : state) {
        auto bank = bank::RoadRageBank::load(text);
        if (!bank) state.SkipWithError(bank.error().c_str());
        benchmark::DoNotOptimize(bank);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TrafficReactions);

void BM_TrafficReactionsNlohmann(benchmark::State& state) {
    const auto& text = big_reactions();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TrafficReactionsNlohmann);

}  // namespace
