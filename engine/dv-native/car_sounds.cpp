// The start-up sound set: every car bank, loop and clip, the turbo and the ambience manifest,
// fetched once per engine on the fetch workers and sent back over the results channel.
#include "dv-native/host.hpp"
#include "dv-native/mp3.hpp"
#include "dv-native/net/fetch.hpp"

#include <array>
#include <utility>

namespace dv::native {

namespace {

constexpr std::array<const char*, 12> kBanks = {"petrol4", "turbo4", "v6",  "v8",  "six",      "diesel4",
                                                "van",     "ev",     "squeal", "klinkers", "horn", "tractor"};
constexpr std::array<const char*, 9> kLoops = {"polo", "gti", "sedan", "diesel", "van", "v8", "v8gt", "six", "ev"};
constexpr std::array<std::pair<const char*, const char*>, 13> kClips = {{
    {"wind", "cars/wind.wav"},
    {"crash_clank", "cars/crash_clank.wav"},
    {"crash_hit", "cars/crash_hit.wav"},
    {"crash_fast", "cars/crash_fast.wav"},
    {"crash_glass", "cars/banks/crash_glass.wav"},
    {"blowoff", "cars/blowoff.wav"},
    {"arc", "cars/arc.wav"},
    {"tyres", "cars/tyres.wav"},
    {"tyres_gravel", "cars/tyres-gravel.wav"},
    {"tyres_grass", "cars/tyres-grass.wav"},
    {"rain_roof", "cars/rain-roof.wav"},
    {"heli", "heli-rotor.wav"},
    {"@siren", "siren-nl.wav"},
}};

}  // namespace

void Host::load_car_sounds() {
    if (sample_rate == 0 || (!init_accepted && !has_session()) || car_sounds_requested) return;
    car_sounds_requested = true;
    const std::string base = base_url + "/audio/";
    auto submit = [&](auto&& body) {
        fetch_pool->execute([net = net, sender = *results_sender, body = std::move(body)]() mutable { body(*net, sender); });
    };
    // A pair of files: both must arrive, else the sound stays missing.
    auto pair_job = [&](std::string kind, std::string name, std::string wav_url, std::string json_url) {
        submit([kind, name, wav_url, json_url](const ContentNet& n, LoaderSender& out) {
            auto wav = http_range_fetch(n, wav_url);
            auto json = http_range_fetch(n, json_url);
            if (wav && json) out.send(AudioAsset{name, std::move(*wav), std::move(*json), kind});
        });
    };
    for (const char* name : kBanks)
        pair_job("bank", name, base + "cars/banks/" + name + ".wav", base + "cars/banks/" + name + ".json");
    for (const char* name : kLoops)
        pair_job("loop", name, base + "cars/loops/" + name + ".wav", base + "cars/loops/" + name + ".json");
    for (const auto& [name, file] : kClips) {
        submit([name = std::string(name), url = base + file](const ContentNet& n, LoaderSender& out) {
            if (auto wav = http_range_fetch(n, url)) out.send(AudioAsset{name, std::move(*wav), {}, "clip"});
        });
    }
    submit([mp3_url = base + "cars/turbo/turbo.mp3", json_url = base + "cars/turbo/turbo.json"](const ContentNet& n,
                                                                                                  LoaderSender& out) {
        auto mp3 = http_range_fetch(n, mp3_url);
        auto json = http_range_fetch(n, json_url);
        if (mp3 && json) out.send(TurboSound{std::move(*json), decode_mp3_pcm(*mp3)});
    });
    submit([url = base + "ambient/ambient.json"](const ContentNet& n, LoaderSender& out) {
        if (auto json = http_range_fetch(n, url)) out.send(AudioAsset{"ambient", {}, std::move(*json), "ambient"});
        out.send(AmbientDone{});  // the start-up requests are done, whether or not the file came
    });
}

}  // namespace dv::native
