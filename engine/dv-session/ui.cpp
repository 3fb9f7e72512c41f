#include "dv-session/ui.hpp"

#include "dv-core/utf8.hpp"
#include "dv-data/typed_json.hpp"

#include <array>
#include <cstddef>
#include <utility>

namespace dv::session {

using core::Json;

namespace {

constexpr std::array<std::string_view, 7> kCommandTags = {"startMode", "pause",       "resume",    "setQuality",
                                                          "travelTo",  "waterReturn", "setSetting"};

constexpr std::array<std::string_view, 10> kEventTags = {
    "travelRejected", "toast", "openPause", "openMap", "modeStarted", "modeFinished", "busted", "trafficStop",
    "trafficTalk",    "score"};

enum class FieldType : std::uint8_t { Text, Value, F32, OptF32, Flag };

struct FieldSpec {
    std::string_view name;
    FieldType type;
    bool required;
};

// The fields of each command variant in declaration order; the unit variants have none.
struct VariantSpec {
    std::array<FieldSpec, 4> fields;
    std::size_t count;
};

constexpr std::array<VariantSpec, 7> kCommandFields = {{
    {{{{"id", FieldType::Text, true}, {"opts", FieldType::Value, true}}}, 2},
    {{}, 0},
    {{}, 0},
    {{{{"tier", FieldType::Text, true}}}, 1},
    {{{{"x", FieldType::F32, true},
       {"z", FieldType::F32, true},
       {"heading", FieldType::OptF32, false},
       {"approach", FieldType::Flag, false}}},
     4},
    {{}, 0},
    {{{{"key", FieldType::Text, true}, {"value", FieldType::Value, true}}}, 2},
}};

using Slots = std::array<std::optional<Json>, 4>;

int command_index(std::string_view tag) {
    for (std::size_t i = 0; i < kCommandTags.size(); ++i)
        if (kCommandTags[i] == tag) return static_cast<int>(i);
    return -1;
}

Result<int> tag_index(std::string_view tag) {
    const int i = command_index(tag);
    if (i < 0) return fail("ui command: unknown variant `" + std::string(tag) + "`");
    return i;
}

float to_f32(const Json& v) {
    if (v.is_number_unsigned()) return static_cast<float>(v.get<std::uint64_t>());
    if (v.is_number_integer()) return static_cast<float>(v.get<std::int64_t>());
    return static_cast<float>(v.get<double>());
}

Result<void> check_type(const FieldSpec& f, const Json& v) {
    bool ok = false;
    switch (f.type) {
        case FieldType::Text: ok = v.is_string(); break;
        case FieldType::Value: ok = true; break;
        case FieldType::F32: ok = v.is_number(); break;
        case FieldType::OptF32: ok = v.is_null() || v.is_number(); break;
        case FieldType::Flag: ok = v.is_boolean(); break;
    }
    if (!ok) return fail("ui command: invalid type for field `" + std::string(f.name) + "`");
    return {};
}

Result<UiCommand> build(int index, Slots& slots) {
    const VariantSpec& spec = kCommandFields[static_cast<std::size_t>(index)];
    for (std::size_t i = 0; i < spec.count; ++i) {
        const FieldSpec& f = spec.fields[i];
        if (!slots[i]) {
            if (f.required) return fail("ui command: missing field `" + std::string(f.name) + "`");
            continue;
        }
        if (auto ok = check_type(f, *slots[i]); !ok) return fail(ok.error());
    }
    auto text = [&](std::size_t i) { return slots[i]->get<std::string>(); };
    switch (index) {
        case 0: return UiCommand{UiCommand::StartMode{text(0), std::move(*slots[1])}};
        case 1: return UiCommand{UiCommand::Pause{}};
        case 2: return UiCommand{UiCommand::Resume{}};
        case 3: return UiCommand{UiCommand::SetQuality{text(0)}};
        case 4: {
            UiCommand::TravelTo t;
            t.x = to_f32(*slots[0]);
            t.z = to_f32(*slots[1]);
            if (slots[2] && !slots[2]->is_null()) t.heading = to_f32(*slots[2]);
            if (slots[3]) t.approach = slots[3]->get<bool>();
            return UiCommand{t};
        }
        case 5: return UiCommand{UiCommand::WaterReturn{}};
        default: return UiCommand{UiCommand::SetSetting{text(0), std::move(*slots[1])}};
    }
}

Result<UiCommand> reader_failure(data::JsonText& r) {
    std::string e = r.take_error();
    return fail(e.empty() ? std::string("ui command: malformed JSON") : std::move(e));
}

Result<UiCommand> read_object(data::JsonText& r) {
    if (!r.enter()) return reader_failure(r);
    r.eat();
    std::optional<std::string> tag;
    std::vector<std::pair<std::string, Json>> members;
    bool first = true;
    for (;;) {
        std::string_view key;
        const int step = r.obj_next(first, key);
        if (step < 0) return reader_failure(r);
        if (step == 0) break;
        std::string name(key);
        if (!r.obj_colon()) return reader_failure(r);
        if (name == "type") {
            if (tag) return fail("ui command: duplicate field `type`");
            if (r.peek() != data::Peek::String) return fail("ui command: the tag must be a string");
            std::string t;
            if (!r.parse_string(t)) return reader_failure(r);
            tag = std::move(t);
            continue;
        }
        Json value;
        if (!r.parse_value(value)) return reader_failure(r);
        members.emplace_back(std::move(name), std::move(value));
    }
    if (!r.obj_end()) return reader_failure(r);
    if (!tag) return fail("ui command: missing field `type`");
    const auto index = tag_index(*tag);
    if (!index) return fail(index.error());

    const VariantSpec& spec = kCommandFields[static_cast<std::size_t>(*index)];
    Slots slots;
    for (auto& [name, value] : members) {
        for (std::size_t i = 0; i < spec.count; ++i) {
            if (spec.fields[i].name != name) continue;
            if (slots[i]) return fail("ui command: duplicate field `" + name + "`");
            slots[i] = std::move(value);
            break;
        }
    }
    return build(*index, slots);
}

Result<UiCommand> read_array(data::JsonText& r) {
    if (!r.enter()) return reader_failure(r);
    r.eat();
    bool first = true;
    int step = r.seq_next(first);
    if (step < 0) return reader_failure(r);
    if (step == 0) return fail("ui command: an empty array has no tag");
    if (r.peek() != data::Peek::String) return fail("ui command: the tag must be a string");
    std::string tag;
    if (!r.parse_string(tag)) return reader_failure(r);
    const auto index = tag_index(tag);
    if (!index) return fail(index.error());

    const VariantSpec& spec = kCommandFields[static_cast<std::size_t>(*index)];
    Slots slots;
    for (std::size_t i = 0;; ++i) {
        step = r.seq_next(first);
        if (step < 0) return reader_failure(r);
        if (step == 0) break;
        if (i >= spec.count) return fail("ui command: too many elements for `" + tag + "`");
        Json value;
        if (!r.parse_value(value)) return reader_failure(r);
        slots[i] = std::move(value);
    }
    if (!r.seq_end()) return reader_failure(r);
    return build(*index, slots);
}

// Texts that came from the game may be any bytes; the event must be UTF-8 to be written.
bool is_utf8(std::string_view s) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t at = i;
        if (core::utf8_next(s, i) == U'\uFFFD' && s.substr(at, 3) != kReplacement) return false;
    }
    return true;
}

struct EventWriter {
    Json out = Json::object();
    bool ok = true;

    void text(const char* key, const std::string& s) {
        ok = ok && is_utf8(s);
        out[key] = s;
    }
    void texts(const char* key, const std::vector<std::string>& list) {
        Json arr = Json::array();
        for (const auto& s : list) {
            ok = ok && is_utf8(s);
            arr.push_back(s);
        }
        out[key] = std::move(arr);
    }

    void operator()(const UiEvent::TravelRejected& e) { text("reason", e.reason); }
    void operator()(const UiEvent::Toast& e) {
        text("text", e.text);
        out["ms"] = e.ms;
    }
    void operator()(const UiEvent::OpenPause&) {}
    void operator()(const UiEvent::OpenMap&) {}
    void operator()(const UiEvent::ModeStarted& e) { text("id", e.id); }
    void operator()(const UiEvent::ModeFinished& e) {
        text("id", e.id);
        text("title", e.title);
        texts("lines", e.lines);
        out["time_ms"] = e.time_ms ? Json(*e.time_ms) : Json(nullptr);
    }
    void operator()(const UiEvent::Busted& e) {
        out["fine"] = e.fine;
        text("reason", e.reason);
    }
    void operator()(const UiEvent::TrafficStop& e) { text("reason", e.reason); }
    void operator()(const UiEvent::TrafficTalk& e) {
        text("head", e.head);
        text("say", e.say);
        texts("choices", e.choices);
    }
    void operator()(const UiEvent::Score& e) {
        text("kind", e.kind);
        out["value"] = e.value;
    }
};

}  // namespace

Result<UiCommand> UiCommand::parse(std::string_view text) {
    data::JsonText reader(text);
    auto command = deserialize(reader);
    if (!command) return command;
    if (!reader.end_of_document()) return reader_failure(reader);
    return command;
}

Result<UiCommand> UiCommand::deserialize(data::JsonText& reader) {
    switch (reader.peek()) {
        case data::Peek::Object: return read_object(reader);
        case data::Peek::Array: return read_array(reader);
        case data::Peek::End: return fail("ui command: EOF while parsing a value");
        default: return fail("ui command: expected an object or an array");
    }
}

std::string_view UiCommand::tag() const { return kCommandTags[v.index()]; }

std::string_view event_tag(const UiEvent& event) { return kEventTags[event.body.index()]; }

Result<Json> serialize_event(const UiEvent& event) {
    EventWriter w;
    w.out["type"] = std::string(event_tag(event));
    std::visit(w, event.body);
    if (!w.ok) return fail("ui event: text is not UTF-8");
    return std::move(w.out);
}

}  // namespace dv::session
