#pragma once
// One text in Dutch and English, as the road-rage and dispatch tables carry their lines.
#include "dv-data/typed_read.hpp"

#include <string>

namespace dv::game {

struct Text {
    std::string nl;
    std::string en;

    // English for "en", Dutch for every other language.
    const std::string& in(std::string_view lang) const { return lang == "en" ? en : nl; }
};

}  // namespace dv::game

namespace dv::data {

template <>
struct RecordDecl<game::Text> {
    static constexpr std::string_view name = "Text";
    static constexpr auto fields =
        std::tuple{field("nl", &game::Text::nl, Required), field("en", &game::Text::en, Required)};
};

}  // namespace dv::data
