#pragma once
// Text lookup by key. The interface's runtime table (its "i18n" message) wins over the built-in
// Dutch table compiled into the engine; a key neither knows comes back as itself. The same state
// carries the interface and voice language and the subtitle setting, and a generation counter
// tells text caches when the texts changed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dv::core {

using TextTable = std::unordered_map<std::string, std::string>;

struct I18nState {
    std::string language = "nl";
    std::string voice_language = "nl";
    std::string subtitles = "auto";
    TextTable table;
    bool poisoned = false;  // a writer failed half-way; the state is unusable from then on
};

// Applies the whole "i18n" message (JSON text); false when nothing was applied.
bool i18n_apply_message(std::string_view message);

std::optional<std::string> i18n_lookup(std::string_view key);
std::string i18n_text(std::string_view key);
std::string i18n_text_or_key(std::string_view key);
std::string current_language();
bool subtitles_on();
std::uint32_t i18n_generation();

using NamedArgs = std::vector<std::pair<std::string, std::string>>;

// Fills "{}", "{0}", "{name}" placeholders, with the specs ".N" (fixed decimals for a number) and
// "0W" (zero padding); anything unresolved stays as "{name}".
std::string i18n_format(std::string_view templ, const std::vector<std::string>& positional, const NamedArgs& named);
std::string i18n_format_key_positional(std::string_view key, const std::vector<std::string>& positional);
std::string i18n_format_key(std::string_view key, const NamedArgs& named);

// The builders behind the lazy initialisation.
TextTable parse_text_table(std::string_view json_text);
TextTable builtin_text_table();
I18nState init_i18n_state();

}  // namespace dv::core
