#include "dv-core/playtel.hpp"

#include "dv-core/num.hpp"
#include "dv-core/utf8.hpp"

#include <cxxabi.h>
#include <execinfo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace dv::core {

namespace {

constexpr std::size_t kMaxCells = 48;
constexpr std::size_t kMaxStuck = 8;
constexpr std::size_t kMaxEvents = 12;
constexpr std::uint32_t kMaxStuckPerRun = 30;
constexpr double kPrivateRadius = 2000.0;
constexpr std::size_t kMaxFailedAssets = 16;

constexpr const char* kStuckNames[] = {"no_progress", "wedged", "ramp_stall", "under_ground", "under_water",
                                       "out_of_world", "reset", "rescued", "recovered"};
constexpr const char* kVehicleNames[] = {"car", "suv", "van", "sport", "bike", "moto", "farm", "police", "boat"};
constexpr const char* kModeNames[] = {"free", "race", "chase", "mission"};

std::uint8_t fired_bit(StuckKind k) {
    switch (k) {
        case StuckKind::NoProgress:
        case StuckKind::Wedged: return 0x01;
        case StuckKind::RampStall: return 0x02;
        case StuckKind::UnderGround: return 0x04;
        case StuckKind::UnderWater: return 0x08;
        case StuckKind::OutOfWorld: return 0x10;
        default: return 0;
    }
}

std::string cell_text(std::int32_t cx, std::int32_t cz) { return std::to_string(cx) + ":" + std::to_string(cz); }

std::uint64_t rounded_count(float v) { return saturating_cast<std::uint64_t>(std::round(v)); }

std::mutex g_assets_mutex;
std::vector<std::string> g_failed_assets;

std::mutex g_panic_mutex;
std::optional<PanicRecord> g_last_panic;

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string keep_chars(std::string_view text, std::string_view extra, std::size_t limit) {
    std::string out;
    for (const char c : text) {
        if (out.size() >= limit) break;
        if (ascii_alnum(c) || extra.find(c) != std::string_view::npos) out += c;
    }
    return out;
}

std::string hex(std::uint64_t v, int digits) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%0*llx", digits, static_cast<unsigned long long>(v));
    return buf;
}

// The panic machinery's own frames are not the failure's.
constexpr std::string_view kHookFrames[] = {"dv::core::record_panic", "dv::core::capture_trace"};

bool is_own_frame(std::string_view symbol) {
    if (!symbol.starts_with("dv::")) return false;
    for (const auto prefix : kHookFrames) {
        if (symbol.starts_with(prefix)) return false;
    }
    return true;
}

}  // namespace

// One line per frame, "<index>: <symbol>", like a printed stack trace.
std::vector<std::string> capture_trace() {
    void* addresses[64];
    const int n = ::backtrace(addresses, 64);
    std::vector<std::string> lines;
    char** symbols = ::backtrace_symbols(addresses, n);
    if (symbols == nullptr) return lines;
    for (int i = 0; i < n; ++i) {
        // "binary(mangled+0x1d) [0x...]"
        std::string_view raw = symbols[i];
        std::string name = "??";
        const std::size_t open = raw.find('(');
        const std::size_t plus = raw.find_first_of("+)", open == std::string_view::npos ? 0 : open);
        if (open != std::string_view::npos && plus != std::string_view::npos && plus > open + 1) {
            const std::string mangled(raw.substr(open + 1, plus - open - 1));
            int status = 0;
            char* demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
            name = status == 0 && demangled != nullptr ? demangled : mangled;
            std::free(demangled);
        }
        lines.push_back(std::to_string(i) + ": " + name);
    }
    std::free(symbols);
    return lines;
}

const char* stuck_kind_name(StuckKind kind) {
    const auto i = static_cast<std::size_t>(kind);
    return i < std::size(kStuckNames) ? kStuckNames[i] : "no_progress";
}
const char* vehicle_class_name(std::uint8_t c) { return c < std::size(kVehicleNames) ? kVehicleNames[c] : "car"; }
const char* mode_class_name(std::uint8_t c) { return c < std::size(kModeNames) ? kModeNames[c] : "free"; }

const char* fps_bucket(float fps) {
    if (!(fps >= 20.0f)) return "lt20";
    if (fps < 30.0f) return "20";
    if (fps < 45.0f) return "30";
    return "45";
}

std::optional<StuckReport> StuckDetector::step(const PlayFrame& f, float dt) {
    if (f.skip || !std::isfinite(dt) || !(dt > 0.0f)) {
        t.fill(0.0f);
        fired = 0;
        return std::nullopt;
    }
    dt = std::min(dt, 1.0f);
    const float v = f.speed;
    const float av = std::fabs(v);
    if (f.throttle > 0.3f) {
        if (av < 1.0f) {
            t[0] += dt;
            t[1] = 0.0f;
        } else {
            t[0] = 0.0f;
        }
    } else if (av < 1.0f) {
        if (f.brake > 0.3f) {
            t[0] += dt;
            t[1] = 0.0f;
        } else {
            t[1] += dt;
            if (t[1] > 2.0f) t[0] = 0.0f;
        }
    } else {
        t[0] = 0.0f;
    }
    if (v < -0.3f && f.throttle > 0.5f && f.slope > 0.02f) {
        t[2] += dt;
    } else if (v > 0.5f || f.throttle <= 0.5f) {
        t[2] = 0.0f;
    }
    t[3] = f.depth_below_ground > 1.0f ? t[3] + dt : 0.0f;
    t[4] = f.depth_below_water > 0.5f ? t[4] + dt : 0.0f;

    if (av > 2.5f && t[3] == 0.0f && t[4] == 0.0f && t[2] == 0.0f && !f.out_of_world) {
        t[5] += dt;
        if (t[5] > 2.0f) fired = 0;
        return std::nullopt;
    }
    t[5] = 0.0f;
    std::optional<StuckReport> candidate;
    if (f.out_of_world) {
        candidate = StuckReport{StuckKind::OutOfWorld, dt};
    } else if (t[3] > 2.0f) {
        candidate = StuckReport{StuckKind::UnderGround, t[3]};
    } else if (t[4] > 2.0f) {
        candidate = StuckReport{StuckKind::UnderWater, t[4]};
    } else if (t[2] > 8.0f) {
        candidate = StuckReport{StuckKind::RampStall, t[2]};
    } else if (t[0] > 8.0f) {
        candidate = StuckReport{f.contact ? StuckKind::Wedged : StuckKind::NoProgress, t[0]};
    }
    if (!candidate) return std::nullopt;
    const std::uint8_t bit = fired_bit(candidate->kind);
    if ((fired & bit) != 0) return std::nullopt;
    fired |= bit;
    return candidate;
}

Playtel::Playtel() {
    cells_.reserve(kMaxCells);
    stuck_.reserve(kMaxStuck);
    events_.reserve(kMaxEvents);
}

void Playtel::set_enabled(bool on) {
    if (on) {
        enabled_ = true;
        return;
    }
    const auto point = private_point_;
    *this = Playtel();
    private_point_ = point;
}

void Playtel::set_private_point(double x, double z) {
    if (!std::isfinite(x) || !std::isfinite(z)) return;
    private_point_ = {x, z};
    travel_pending_ = false;
}

bool Playtel::near_private(double x, double z) const {
    return private_point_ && std::hypot(x - (*private_point_)[0], z - (*private_point_)[1]) < kPrivateRadius;
}

void Playtel::accumulate(float dt, float speed, float throttle, float brake, float steering, float& idle_timer) {
    if (!(dt > 0.0f)) return;
    const float step = std::min(dt, 0.25f);
    tick_time_ += step;
    report_timer_ += step;
    if (!current_ || in_private_) return;
    const bool input = throttle > 0.1f || brake > 0.1f || std::fabs(steering) > 0.1f;
    const float v = std::fabs(speed);
    s_ += step;
    d_ += step * v;
    if (!input && v < 1.5f) {
        idle_timer += step;
        if (idle_timer > 5.0f) l_ += step;
    } else {
        idle_timer = 0.0f;
        if (v >= 1.5f && v < 5.0f) w_ += step;
    }
}

void Playtel::tick(const PlayFrame& frame) {
    if (!enabled_) return;
    const float dt = tick_time_;
    tick_time_ = 0.0f;
    const bool in_private = near_private(frame.x, frame.z);
    if (in_private || !frame.cell_valid) {
        if (current_) {
            flush_cell();
            current_.reset();
        }
    } else {
        const CellKey key{frame.cx, frame.cz, frame.vehicle_class, frame.mode_class};
        if (current_ != key) {
            flush_cell();
            current_ = key;
        }
    }
    in_private_ = in_private;
    if (travel_pending_ && current_) st_ = sat_add<std::uint16_t>(st_, 1);
    travel_pending_ = false;
    if (const auto stuck = detector_.step(frame, dt)) record_stuck(stuck->kind, stuck->seconds, frame);
}

void Playtel::note_hitch(std::uint64_t hitch_id, float interval_ms, std::string_view detail) {
    if (!enabled_ || hitch_id == last_hitch_id_) return;
    last_hitch_id_ = hitch_id;
    if (!in_private_ && current_) h_ = sat_add<std::uint16_t>(h_, 1);
    count_event("hitch", detail, interval_ms);
}

void Playtel::note_frame_hitch(const std::optional<HitchRecord>& hitch) {
    if (hitch && hitch->interval_ms > 100.0f) note_hitch(hitch->frame, hitch->interval_ms, hitch_detail(*hitch));
}

void Playtel::note_resets(std::uint32_t resets, std::uint32_t rescues, std::uint32_t recoveries, const PlayFrame& frame) {
    if (!enabled_) return;
    if (resets > resets_) {
        const StuckKind kind = recoveries > recoveries_ ? StuckKind::Recovered
                               : rescues > rescues_     ? StuckKind::Rescued
                                                        : StuckKind::Reset;
        record_stuck(kind, 0.0f, frame);
    }
    resets_ = resets;
    rescues_ = rescues;
    recoveries_ = recoveries;
}

void Playtel::count_event(const char* name, std::string_view detail, float value) {
    if (!enabled_) return;
    for (auto& e : events_) {
        if (std::string_view(e.name) == name && e.detail == detail) {
            e.count = sat_add<std::uint32_t>(e.count, 1);
            if (value > e.largest) e.largest = value;
            return;
        }
    }
    if (events_.size() >= kMaxEvents) return;
    events_.push_back({std::string(detail), name, 1, std::fmax(value, 0.0f)});
}

void Playtel::record_stuck(StuckKind kind, float seconds, const PlayFrame& frame) {
    if (in_private_ || near_private(frame.x, frame.z)) return;
    if (stuck_this_run_ >= kMaxStuckPerRun || stuck_.size() >= kMaxStuck || !frame.cell_valid) return;
    ++stuck_this_run_;
    std::string road = lower_ident(frame.road_label);
    if (road.empty()) road = "none";
    stuck_.push_back({std::move(road), frame.surface, fps_bucket(frame.fps), frame.cx, frame.cz, seconds,
                      frame.mode_class, kind, frame.vehicle_class});
}

void Playtel::flush_cell() {
    const float s = std::exchange(s_, 0.0f), d = std::exchange(d_, 0.0f), l = std::exchange(l_, 0.0f),
                w = std::exchange(w_, 0.0f);
    const std::uint16_t h = std::exchange(h_, 0), st = std::exchange(st_, 0);
    if (!current_ || (s <= 0.0f && h == 0 && st == 0)) return;
    for (auto& c : cells_) {
        if (c.key == *current_) {
            c.s += s;
            c.d += d;
            c.l += l;
            c.w += w;
            c.h = sat_add(c.h, h);
            c.st = sat_add(c.st, st);
            return;
        }
    }
    if (cells_.size() >= kMaxCells) {
        ++dropped_;
        return;
    }
    cells_.push_back({*current_, s, d, l, w, h, st});
}

std::optional<Json> Playtel::take_report(bool force) {
    if (!enabled_ || (!force && report_timer_ < 60.0f)) return std::nullopt;
    report_timer_ = 0.0f;
    flush_cell();
    if (cells_.empty() && stuck_.empty() && events_.empty()) return std::nullopt;

    Json bugs = Json::array();
    for (const auto& e : events_) {
        bugs.push_back({{"k", e.name},
                        {"ms", saturating_cast<std::uint32_t>(std::clamp(std::round(e.largest), 0.0f, 600000.0f))},
                        {"n", e.count},
                        {"w", e.detail}});
    }
    Json cells = Json::array();
    for (const auto& c : cells_) {
        cells.push_back({{"c", cell_text(c.key.cx, c.key.cz)},
                         {"d", rounded_count(c.d)},
                         {"h", c.h},
                         {"l", rounded_count(c.l)},
                         {"m", mode_class_name(c.key.mode_class)},
                         {"s", rounded_count(c.s)},
                         {"st", c.st},
                         {"v", vehicle_class_name(c.key.vehicle_class)},
                         {"w", rounded_count(c.w)}});
    }
    Json stuck = Json::array();
    for (const auto& r : stuck_) {
        stuck.push_back({{"c", cell_text(r.cx, r.cz)},
                         {"fps", r.fps_bucket},
                         {"k", stuck_kind_name(r.kind)},
                         {"m", mode_class_name(r.mode_class)},
                         {"rd", r.road_label},
                         {"s", saturating_cast<std::uint32_t>(std::clamp(std::round(r.seconds), 0.0f, 3600.0f))},
                         {"sf", r.surface},
                         {"v", vehicle_class_name(r.vehicle_class)}});
    }
    Json report = Json::object();
    report["bugs"] = std::move(bugs);
    report["cells"] = std::move(cells);
    report["drop"] = std::exchange(dropped_, 0);
    report["stuck"] = std::move(stuck);
    events_.clear();
    cells_.clear();
    stuck_.clear();
    return report;
}

float playtel_smooth_fps(float smoothed, float dt) {
    if (!(dt > 0.0f)) return smoothed;
    const float inst = 1.0f / std::max(dt, 0.001f);
    if (!(smoothed > 0.0f)) return inst;
    return smoothed + std::min(1.5f * dt, 1.0f) * (inst - smoothed);
}

std::string hitch_detail(const HitchRecord& hitch) {
    if (hitch.idle) return "idle";
    if (hitch.worst == FramePhase::Jobs && hitch.job[0] != '\0') return hitch.job;
    return frame_phase_name(static_cast<unsigned>(hitch.worst));
}

bool playtel_setting(Playtel& playtel, std::string_view key, const Json& value, bool& flush_requested) {
    if (key == "telemetry.on") {
        if (value.is_boolean()) {
            playtel.set_enabled(value.get<bool>());
        } else if (value.is_number()) {
            playtel.set_enabled(value.get<double>() > 0.5);
        }
        return true;
    }
    if (key == "telemetry.flush") {
        flush_requested = true;
        return true;
    }
    if (key == "telemetry.private") {
        if (value.is_array() && value.size() == 2 && value[0].is_number() && value[1].is_number()) {
            playtel.set_private_point(value[0].get<double>(), value[1].get<double>());
        }
        return true;
    }
    return false;
}

void note_failed_asset(std::string_view url) {
    std::string path = asset_path_of_url(url);
    std::lock_guard lock(g_assets_mutex);
    if (g_failed_assets.size() < kMaxFailedAssets) g_failed_assets.push_back(std::move(path));
}

void drain_failed_assets(std::vector<std::string>& out) {
    std::lock_guard lock(g_assets_mutex);
    for (auto& p : g_failed_assets) out.push_back(std::move(p));
    g_failed_assets.clear();
}

std::string asset_path_of_url(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));
    if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
        const std::size_t slash = url.find('/', scheme + 3);
        url = slash == std::string_view::npos ? std::string_view("/") : url.substr(slash);
    }
    return keep_chars(url, "-./_", 96);
}

std::string lower_ident(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (out.size() >= 16) break;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') out += c;
    }
    return out;
}

void record_panic(std::string_view message, std::string_view file, std::uint32_t line) {
    std::vector<std::string> symbols;
    for (const auto& l : capture_trace()) {
        if (symbols.size() == 6) break;
        if (auto s = own_frame_symbol(l)) symbols.push_back(std::move(*s));
    }
    PanicRecord record = make_panic_record(message, file, line, symbols);
    std::lock_guard lock(g_panic_mutex);
    g_last_panic = std::move(record);
}

std::optional<PanicRecord> take_last_panic() {
    std::lock_guard lock(g_panic_mutex);
    return std::exchange(g_last_panic, std::nullopt);
}

Json panic_record_json(const PanicRecord& r) {
    Json frames = Json::array();
    for (const auto& f : r.frames) frames.push_back(f);
    return {{"fr", std::move(frames)}, {"loc", r.loc}, {"msg", r.msg}, {"sig", r.sig}};
}

PanicRecord make_panic_record(std::string_view message, std::string_view file, std::uint32_t line,
                              const std::vector<std::string>& own_symbols) {
    PanicRecord r;
    r.msg = sanitize_panic_message(message);
    r.loc = panic_location(file, line);
    const std::string_view place = std::string_view(r.loc).substr(0, r.loc.rfind(':'));
    std::uint64_t h = 0xcbf29ce484222325ULL;
    auto mix = [&h](std::string_view bytes) {
        for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    };
    mix(r.msg);
    mix("|");
    mix(place);
    r.sig = hex(h, 16);
    for (std::size_t i = 0; i < own_symbols.size() && i < 6; ++i) r.frames.push_back(frame_hash(own_symbols[i]));
    return r;
}

std::optional<std::string> own_frame_symbol(std::string_view line) {
    line = trim_unicode_space(line);
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view symbol = trim_unicode_space(line.substr(colon + 2));
    if (!is_own_frame(symbol)) return std::nullopt;
    if (const std::size_t h = symbol.rfind("::h"); h != std::string_view::npos && symbol.size() - (h + 3) == 16) {
        symbol = symbol.substr(0, h);
    }
    return std::string(symbol);
}

std::string frame_hash(std::string_view symbol) {
    std::uint32_t h = 0x84222325u;
    for (const char c : symbol) h = (h ^ static_cast<unsigned char>(c)) * 0x1b3u;
    return hex(h, 8);
}

std::string sanitize_panic_message(std::string_view message) {
    std::string out;
    bool quoted = false;
    std::size_t i = 0;
    while (i < message.size()) {
        // Next word.
        std::size_t start = i;
        while (start < message.size()) {
            std::size_t next = start;
            if (!is_unicode_space(utf8_next(message, next))) break;
            start = next;
        }
        if (start >= message.size()) break;
        std::size_t end = start;
        while (end < message.size()) {
            std::size_t next = end;
            if (is_unicode_space(utf8_next(message, next))) break;
            end = next;
        }
        i = end;
        const std::string_view word = message.substr(start, end - start);
        if (out.size() > 79) break;
        if (word.find_first_of("/\\") != std::string_view::npos) {
            out += "<path> ";
            continue;
        }
        const std::size_t before = out.size();
        for (std::size_t k = 0; k < word.size();) {
            const char32_t c = utf8_next(word, k);
            if (c == '"' || c == '`') {
                quoted = !quoted;
                continue;
            }
            if (quoted) continue;
            if (c >= '0' && c <= '9') {
                if (out.empty() || out.back() != '#') out += '#';
            } else if (c < 0x80 && (ascii_alnum(static_cast<char>(c)) || std::string_view("_.:'()<>-").find(static_cast<char>(c)) !=
                                                                              std::string_view::npos)) {
                out += static_cast<char>(c);
            }
        }
        if (out.size() != before) out += ' ';
    }
    if (out.size() > 80) out.resize(80);
    return std::string(trim_unicode_space(out));
}

std::string panic_location(std::string_view file, std::uint32_t line) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t k = 0; k <= file.size(); ++k) {
        if (k == file.size() || file[k] == '/' || file[k] == '\\') {
            parts.push_back(file.substr(start, k - start));
            start = k + 1;
        }
    }
    std::string joined;
    std::size_t src = parts.size();
    for (std::size_t k = parts.size(); k-- > 0;) {
        if (parts[k] == "src") {
            src = k;
            break;
        }
    }
    std::size_t from = parts.size();
    if (src != parts.size() && src > 0) {
        from = src - 1;
    } else {
        // This code base keeps each library directly under engine/, without a src folder.
        for (std::size_t k = parts.size(); k-- > 0;) {
            if (parts[k] == "engine" && k + 1 < parts.size()) {
                from = k + 1;
                break;
            }
        }
    }
    if (from == parts.size()) from = parts.size() - 1;
    for (std::size_t k = from; k < parts.size(); ++k) {
        if (k != from) joined += '/';
        joined += parts[k];
    }
    return keep_chars(joined, "-./_", 80) + ":" + std::to_string(line);
}

}  // namespace dv::core
