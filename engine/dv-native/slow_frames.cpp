#include "dv-native/slow_frames.hpp"

#include "dv-core/utf8.hpp"

#include <clocale>
#include <cmath>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

namespace dv::native {

namespace {

// The larger, keeping the old value when the difference is not a number.
double keep_max(double current, double d) { return d > current ? d : current; }

float round_half_away(float v) { return std::round(v); }

core::Json member(float v) {
    if (!std::isfinite(v)) return core::Json(nullptr);
    return core::json_f32(v);
}

}  // namespace

void SlowFrameLog::frame_begin(double now) {
    if (last_end_ > 0.0) idle_max_ = keep_max(idle_max_, now - last_end_);
    frame_start_ = now;
}

void SlowFrameLog::frame_end(double now) {
    busy_max_ = keep_max(busy_max_, now - frame_start_);
    if (check_mark_ > 0.0) {
        post_max_ = keep_max(post_max_, now - check_mark_);
        check_mark_ = 0.0;
    }
    last_end_ = now;
}

void SlowFrameLog::record(double now, double at, float interval, float pre, float update, float acquire, float render,
                          float gpu) {
    if (interval > 60.0f) {
        if (frames_.size() >= kCapacity) frames_.pop_front();
        frames_.push_back(SlowFrame{{static_cast<float>(at), interval, update, acquire, render, gpu,
                                     static_cast<float>(idle_max_), static_cast<float>(busy_max_), pre,
                                     static_cast<float>(post_max_)}});
    }
    idle_max_ = busy_max_ = post_max_ = 0.0;
    check_mark_ = now;
}

core::Json SlowFrameLog::drain_json() {
    static constexpr const char* kNames[10] = {"at",  "ms",   "update", "acquire", "render",
                                               "gpu", "idle", "busy",   "pre",     "postPrev"};
    core::Json out = core::Json::array();
    while (!frames_.empty()) {
        const SlowFrame f = frames_.front();
        frames_.pop_front();
        core::Json o = core::Json::object();
        for (int i = 0; i < 10; ++i) {
            const float v = f.v[i];
            const float r = i == 0 ? round_half_away(v) : round_half_away(v * 10.0f) / 10.0f;
            o[kNames[i]] = member(r);
        }
        out.push_back(std::move(o));
    }
    return out;
}

std::string unicode_lower(std::string_view text) {
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    std::vector<char32_t> cps;
    for (std::size_t i = 0; i < text.size();) cps.push_back(core::utf8_next(text, i));
    const auto cased = [&](char32_t c) { return utf8 && iswalpha_l(static_cast<wint_t>(c), utf8); };
    std::u32string lower;
    for (std::size_t i = 0; i < cps.size(); ++i) {
        const char32_t c = cps[i];
        if (c == 0x0130) {  // capital I with dot: i and a combining dot
            lower += U'i';
            lower += char32_t{0x0307};
            continue;
        }
        if (c == 0x03A3) {  // capital sigma: final form at the end of a word
            const bool before = i > 0 && cased(cps[i - 1]);
            const bool after = i + 1 < cps.size() && cased(cps[i + 1]);
            lower += before && !after ? char32_t{0x03C2} : char32_t{0x03C3};
            continue;
        }
        lower += utf8 ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8))
                      : (c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    std::string out;
    for (const char32_t c : lower) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::optional<std::size_t> pick_adapter_by_name(const std::vector<AdapterInfo>& adapters, std::string_view needle) {
    for (std::size_t i = 0; i < adapters.size(); ++i)
        if (unicode_lower(adapters[i].name).find(needle) != std::string::npos) return i;
    return std::nullopt;
}

}  // namespace dv::native
