#include "dv-game/defs/dispatch.hpp"

namespace dv::game::dispatch {

Result<Raw> read_radio_script(std::string_view text) { return read_text<Raw>(text); }

Result<VoiceGate> read_voice_gate(std::string_view text) { return read_text<VoiceGate>(text); }

TypedLines radio_part_kinds(const Raw& raw) {
    TypedLines out;
    for (const auto& [key, variants] : raw.lines) {
        auto& typed_variants = out[key];
        typed_variants.reserve(variants.size());
        for (const auto& variant : variants) {
            auto& turns = typed_variants.emplace_back();
            turns.reserve(variant.size());
            for (const auto& [role, parts] : variant) {
                TypedTurn turn{role, {}};
                for (const auto& [kind, value] : parts) {
                    if ((kind == "t" || kind == "s") && value.is_string()) {
                        turn.parts.push_back({kind == "t" ? PartKind::Text : PartKind::Say,
                                              value.get<std::string>(), 0.0f});
                    } else if (kind == "p" && value.is_number()) {
                        turn.parts.push_back({PartKind::Pause, {}, static_cast<float>(value.get<double>())});
                    }
                }
                turns.push_back(std::move(turn));
            }
        }
    }
    return out;
}

}  // namespace dv::game::dispatch
