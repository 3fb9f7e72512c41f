#include "dv-native/load_trace.hpp"

#include "dv-core/num.hpp"
#include "dv-native/net/fetch.hpp"

#include <algorithm>
#include <cstdio>

namespace dv::native {

std::string trace_name(std::string_view url) {
    url = url.substr(0, url.find('?'));
    if (const auto s = url.find("://"); s != std::string_view::npos) url = url.substr(s + 3);
    std::vector<std::string_view> segs;
    std::size_t start = 0;
    for (;;) {
        const auto slash = url.find('/', start);
        segs.push_back(url.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    const std::size_t first = segs.size() > 3 ? segs.size() - 3 : 0;
    std::string out;
    for (std::size_t i = first; i < segs.size(); ++i) {
        if (i > first) out += '/';
        out += segs[i];
    }
    return out;
}

LoadTrace::LoadTrace() : created_(std::chrono::steady_clock::now()) {
    fetches_.reserve(64);
    marks_.reserve(12);
}

std::uint32_t LoadTrace::now_ms() const {
    const auto d = std::chrono::steady_clock::now() - created_;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    return saturating_cast<std::uint32_t>(ms);
}

void LoadTrace::record(std::string_view url, std::uint64_t bytes, std::uint32_t start, std::uint32_t end, bool ok) {
    std::lock_guard lock(fetch_mutex_);
    fetches_.push_back({trace_name(url), bytes, start, end - std::min(start, end), ok});
}

void LoadTrace::mark(std::string_view label) {
    const auto ms = now_ms();
    std::lock_guard lock(mark_mutex_);
    marks_.push_back({std::string(label), ms});
}

void LoadTrace::note(std::string text) {
    std::lock_guard lock(note_mutex_);
    notes_.push_back(std::move(text));
}

std::vector<LoadTrace::Fetch> LoadTrace::fetches() const {
    std::lock_guard lock(fetch_mutex_);
    return fetches_;
}

std::vector<std::string> LoadTrace::lines() const {
    std::vector<std::string> out;
    for (const auto& f : fetches()) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%7u ms +%6u ms %9llu B ", f.start, f.duration,
                      static_cast<unsigned long long>(f.bytes));
        out.push_back(std::string(buf) + (f.ok ? "ok " : "ERR") + " " + f.name);
    }
    return out;
}

namespace {

std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

}  // namespace

std::string LoadTrace::report() const {
    const auto records = fetches();
    std::vector<Mark> marks;
    std::vector<std::string> notes;
    {
        std::lock_guard lock(mark_mutex_);
        marks = marks_;
    }
    {
        std::lock_guard lock(note_mutex_);
        notes = notes_;
    }
    std::uint64_t failed = 0, bytes = 0;
    for (const auto& f : records) {
        failed += !f.ok;
        bytes += f.bytes;
    }
    std::string steps;
    for (const auto& m : marks) {
        if (!steps.empty()) steps += ' ';
        steps += m.label + " " + fixed(m.ms / 1000.0, 1);
    }
    std::string joined;
    for (const auto& n : notes) joined += (joined.empty() ? "" : ", ") + n;
    auto slow = records;
    std::stable_sort(slow.begin(), slow.end(), [](const Fetch& a, const Fetch& b) { return a.duration > b.duration; });
    if (slow.size() > 5) slow.resize(5);
    std::string slowest;
    for (const auto& f : slow) {
        if (!slowest.empty()) slowest += ", ";
        slowest += f.name + " " + fixed(f.duration / 1000.0, 2) + " s " + std::to_string(f.bytes / 1024) + " KB";
    }
    return "startup download: " + std::to_string(records.size()) + " requests (" + std::to_string(failed) +
           " failed), " + fixed(static_cast<double>(bytes) / 1000000.0, 2) + " MB in " + fixed(now_ms() / 1000.0, 1) +
           " s | steps " + steps + (notes.empty() ? "" : " | ") + joined + " | slowest: " + slowest;
}

Result<Bytes> fetch_traced(LoadTrace& trace, const ContentNet& net, std::string_view url) {
    const auto start = trace.now_ms();
    auto r = http_range_fetch(net, url);
    trace.record(url, r ? r->size() : 0, start, trace.now_ms(), r.has_value());
    return r;
}

}  // namespace dv::native
