#include "dv-core/memtrack.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define DV_MEMTRACK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DV_MEMTRACK_ASAN 1
#endif
#endif

// Referenced by a link option of dv-core, so that every program linking the engine pulls this
// object, and with it the replacement operators, out of the static library.
extern "C" {
extern const int dv_memtrack_hook;
const int dv_memtrack_hook = 1;
}

namespace dv::core {

namespace {

constexpr std::array<const char*, kMemCategoryCount> kCategoryNames = {
    "other",  "index",      "logic_tiles",      "world_graph_physics", "activities_cameras", "decode_staging",
    "render_gpu_host", "textures", "vehicles",  "audio",               "asset_files",        "palette_metadata",
    "gpu_bundles", "physics_backend", "collision_grids", "habitats", "water", "render_draw_scratch",
};

struct Counters {
    std::atomic<std::uint64_t> live[kMemCategoryCount];
    std::atomic<std::uint64_t> peak[kMemCategoryCount];
    std::atomic<std::uint64_t> total{0};
    std::atomic<std::uint64_t> total_peak{0};
};
constinit Counters g_counters{};

constinit std::atomic<std::uint64_t> g_budget_used[4]{};
constinit std::atomic<std::uint64_t> g_budget_limit{0};

// The allocation path reads only these two, so they must need no dynamic initialisation.
constinit thread_local MemCategory t_category = MemCategory::Other;
constinit thread_local std::uint64_t t_allocs = 0;

struct ThreadDiagnostics {
    std::vector<std::pair<std::string, std::uint64_t>> marks;
    std::map<std::string_view, std::int64_t> scope_net;
};
ThreadDiagnostics& diagnostics() {
    thread_local ThreadDiagnostics d;
    return d;
}

[[noreturn]] void fatal(const char* text) {
    // No allocation here: the heap may be what is broken.
    const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)written;
    std::abort();
}

[[gnu::always_inline]] inline void raise_to(std::atomic<std::uint64_t>& peak, std::uint64_t value) {
    std::uint64_t seen = peak.load(std::memory_order_relaxed);
    while (seen < value && !peak.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

// Byte counts are kept per thread and folded into the shared counters every kFoldEvery changes
// (and at once for a large block), so an allocation costs no locked instruction. Each thread also
// keeps the highest point its pending change reached; a fold applies the batch as if its changes
// happened in order at that moment, so the peaks are those of that order and exact. Readers fold
// their own thread first and add the other threads' pending bytes to the live figures.
constexpr std::uint32_t kFoldEvery = 256;
constexpr std::int64_t kFoldAtOnce = 256 * 1024;

enum class TrackState : std::uint8_t { Fresh, Live, Gone };

struct ThreadCounts {
    // Written only by the owning thread (plain stores); other threads read them.
    std::atomic<std::int64_t> pending[kMemCategoryCount];
    std::atomic<std::int64_t> pending_total;
    std::int64_t rise[kMemCategoryCount];
    std::int64_t rise_total;
    std::uint32_t changes;
    TrackState state;
    ThreadCounts* next;
    ThreadCounts* prev;
};

constinit thread_local ThreadCounts t_counts{};

// The threads with pending counts. The lock is taken when a thread starts or ends its
// accounting and by readers, never on the allocation path.
constinit std::mutex g_threads_lock;
constinit ThreadCounts* g_threads = nullptr;
// Readers retry while a fold runs, so that no batch is seen both pending and folded.
constinit std::atomic<std::uint64_t> g_folds_started{0};
constinit std::atomic<std::uint64_t> g_folds_done{0};

[[gnu::always_inline]] inline void shared_change(std::int64_t delta, std::int64_t rise, std::atomic<std::uint64_t>& live,
                                                 std::atomic<std::uint64_t>& peak) {
    const std::uint64_t before = live.fetch_add(static_cast<std::uint64_t>(delta), std::memory_order_relaxed);
    // A thread may free what another allocated before that one folded: the sum can dip below zero
    // for a moment, and such a value is no peak.
    const std::int64_t high = static_cast<std::int64_t>(before) + rise;
    if (rise > 0 && high > 0) raise_to(peak, static_cast<std::uint64_t>(high));
}

void fold(ThreadCounts& t) {
    g_folds_started.fetch_add(1, std::memory_order_acq_rel);
    for (std::size_t c = 0; c < kMemCategoryCount; ++c) {
        if (t.pending[c].load(std::memory_order_relaxed) == 0 && t.rise[c] == 0) continue;
        shared_change(t.pending[c].load(std::memory_order_relaxed), t.rise[c], g_counters.live[c], g_counters.peak[c]);
        t.pending[c].store(0, std::memory_order_relaxed);
        t.rise[c] = 0;
    }
    shared_change(t.pending_total.load(std::memory_order_relaxed), t.rise_total, g_counters.total,
                  g_counters.total_peak);
    t.pending_total.store(0, std::memory_order_relaxed);
    t.rise_total = 0;
    t.changes = 0;
    g_folds_done.fetch_add(1, std::memory_order_acq_rel);
}

void detach_thread() {
    ThreadCounts& t = t_counts;
    std::lock_guard lock(g_threads_lock);
    fold(t);
    if (t.prev != nullptr) {
        t.prev->next = t.next;
    } else {
        g_threads = t.next;
    }
    if (t.next != nullptr) t.next->prev = t.prev;
    t.state = TrackState::Gone;
}

struct DetachAtExit {
    ~DetachAtExit() { detach_thread(); }
};

// False once the thread's accounting has ended (destructors at thread exit still allocate).
[[gnu::noinline]] bool attach_thread(ThreadCounts& t) {
    if (t.state == TrackState::Gone) return false;
    {
        std::lock_guard lock(g_threads_lock);
        t.next = g_threads;
        t.prev = nullptr;
        if (g_threads != nullptr) g_threads->prev = &t;
        g_threads = &t;
        t.state = TrackState::Live;
    }
    // Registers its destructor through the C runtime, which does not call operator new.
    thread_local DetachAtExit detach;
    (void)detach;
    return true;
}

[[gnu::always_inline]] inline void count(std::int64_t delta, std::uint64_t c) {
    ThreadCounts& t = t_counts;
    if (t.state != TrackState::Live) [[unlikely]] {
        if (!attach_thread(t)) {
            shared_change(delta, delta, g_counters.live[c], g_counters.peak[c]);
            shared_change(delta, delta, g_counters.total, g_counters.total_peak);
            return;
        }
    }
    const std::int64_t p = t.pending[c].load(std::memory_order_relaxed) + delta;
    t.pending[c].store(p, std::memory_order_relaxed);
    if (p > t.rise[c]) t.rise[c] = p;
    const std::int64_t pt = t.pending_total.load(std::memory_order_relaxed) + delta;
    t.pending_total.store(pt, std::memory_order_relaxed);
    if (pt > t.rise_total) t.rise_total = pt;
    if (++t.changes >= kFoldEvery || delta >= kFoldAtOnce) [[unlikely]] fold(t);
}

[[gnu::always_inline]] inline void add_counts(std::uint64_t bytes, std::uint64_t c) {
    count(static_cast<std::int64_t>(bytes), c);
}

[[gnu::always_inline]] inline void subtract(std::uint64_t bytes, std::uint64_t c) {
    count(-static_cast<std::int64_t>(bytes), c);
}

// Live bytes per category and in total as of now, the calling thread's pending changes folded.
struct Snapshot {
    std::uint64_t live[kMemCategoryCount];
    std::uint64_t total;
};

Snapshot snapshot(bool categories = true) {
    if (t_counts.state == TrackState::Live && t_counts.changes != 0) fold(t_counts);
    Snapshot s{};
    std::lock_guard lock(g_threads_lock);
    for (int attempt = 0; attempt < 64; ++attempt) {
        const std::uint64_t started = g_folds_started.load(std::memory_order_acquire);
        const std::uint64_t done = g_folds_done.load(std::memory_order_acquire);
        if (categories) {
            for (std::size_t c = 0; c < kMemCategoryCount; ++c) s.live[c] = g_counters.live[c].load(std::memory_order_relaxed);
        }
        s.total = g_counters.total.load(std::memory_order_relaxed);
        for (const ThreadCounts* t = g_threads; t != nullptr; t = t->next) {
            if (categories) {
                for (std::size_t c = 0; c < kMemCategoryCount; ++c)
                    s.live[c] += static_cast<std::uint64_t>(t->pending[c].load(std::memory_order_relaxed));
            }
            s.total += static_cast<std::uint64_t>(t->pending_total.load(std::memory_order_relaxed));
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        if (started == done && g_folds_started.load(std::memory_order_relaxed) == started) break;
    }
    return s;
}

// A peak read beside a live figure that other threads' pending bytes may already have passed.
std::uint64_t peak_with(const std::atomic<std::uint64_t>& peak, std::uint64_t live) {
    const std::uint64_t p = peak.load(std::memory_order_relaxed);
    return p < live ? live : p;
}

// Header size for an alignment; 0 for an alignment that is no power of two.
std::size_t header_for(std::size_t alignment) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) return 0;
    return alignment < 8 ? 8 : alignment;
}

// The largest block the heap can hand out at an alignment, header included.
bool fits(std::size_t header, std::size_t size) {
    constexpr std::size_t kMax = static_cast<std::size_t>(PTRDIFF_MAX);
    return size <= kMax - header - (header - 1);
}

[[gnu::always_inline]] inline std::uint64_t header_category(const void* user, std::size_t header) {
    std::uint64_t c;
    std::memcpy(&c, static_cast<const char*>(user) - header, sizeof c);
    if (c >= kMemCategoryCount) fatal("[dv-native] memtrack: corrupted block header\n");
    return c;
}

void* heap_alloc(std::size_t header, std::size_t bytes) {
    if (header <= alignof(std::max_align_t)) return std::malloc(bytes);
    void* p = nullptr;
    return ::posix_memalign(&p, header, bytes) == 0 ? p : nullptr;
}

[[gnu::always_inline]] inline void* tracked_alloc_impl(std::size_t size, std::size_t header) {
    if (!fits(header, size)) return nullptr;
    char* base = static_cast<char*>(heap_alloc(header, header + size));
    if (base == nullptr) return nullptr;
    const auto c = static_cast<std::uint64_t>(t_category);
    if (c >= kMemCategoryCount) [[unlikely]] fatal("[dv-native] memtrack: memory category out of range\n");
    std::memcpy(base, &c, sizeof c);
    // Blocks with room for it also keep their size, for deletes that do not pass one.
    if (header >= 16) {
        const std::uint64_t s = size;
        std::memcpy(base + 8, &s, sizeof s);
    }
    add_counts(size, c);
    ++t_allocs;
    return base + header;
}

[[gnu::always_inline]] inline void tracked_dealloc_impl(void* ptr, std::size_t size, std::size_t header) {
    const std::uint64_t c = header_category(ptr, header);
    subtract(size, c);
    std::free(static_cast<char*>(ptr) - header);
}

}  // namespace

const char* mem_category_name(MemCategory c) {
    const auto i = static_cast<std::size_t>(c);
    return i < kMemCategoryCount ? kCategoryNames[i] : "other";
}

void* tracked_alloc(std::size_t size, std::size_t alignment) {
    const std::size_t header = header_for(alignment);
    return header == 0 ? nullptr : tracked_alloc_impl(size, header);
}

void* tracked_alloc_zeroed(std::size_t size, std::size_t alignment) {
    void* p = tracked_alloc(size, alignment);
    if (p != nullptr) std::memset(p, 0, size);
    return p;
}

void tracked_dealloc(void* ptr, std::size_t size, std::size_t alignment) {
    if (ptr == nullptr) return;
    tracked_dealloc_impl(ptr, size, header_for(alignment));
}

void* tracked_realloc(void* ptr, std::size_t old_size, std::size_t alignment, std::size_t new_size) {
    const std::size_t header = header_for(alignment);
    if (header == 0 || !fits(header, new_size)) return nullptr;
    if (ptr == nullptr) return tracked_alloc_impl(new_size, header);
    const std::uint64_t c = header_category(ptr, header);
    char* old_base = static_cast<char*>(ptr) - header;
    char* base;
    if (header <= alignof(std::max_align_t)) {
        base = static_cast<char*>(std::realloc(old_base, header + new_size));
        if (base == nullptr) return nullptr;
    } else {
        base = static_cast<char*>(heap_alloc(header, header + new_size));
        if (base == nullptr) return nullptr;
        std::memcpy(base, old_base, header + (old_size < new_size ? old_size : new_size));
        std::free(old_base);
    }
    if (header >= 16) {
        const std::uint64_t s = new_size;
        std::memcpy(base + 8, &s, sizeof s);
    }
    ++t_allocs;
    if (new_size < old_size) {
        subtract(old_size - new_size, c);
    } else {
        memtrack_add(new_size - old_size, static_cast<MemCategory>(c));
    }
    return base + header;
}

void memtrack_add(std::uint64_t bytes, MemCategory category) {
    const auto c = static_cast<std::uint64_t>(category);
    if (c >= kMemCategoryCount) fatal("[dv-native] memtrack: memory category out of range\n");
    add_counts(bytes, c);
}

MemTotals memtrack_totals() {
    const Snapshot s = snapshot(false);
    return {s.total, peak_with(g_counters.total_peak, s.total)};
}

MemTotals memtrack_category(MemCategory category) {
    const auto c = static_cast<std::size_t>(category);
    if (c >= kMemCategoryCount) return {};
    const Snapshot s = snapshot();
    return {s.live[c], peak_with(g_counters.peak[c], s.live[c])};
}

MemCategory memtrack_enter_category(MemCategory category) { return std::exchange(t_category, category); }
void memtrack_restore_category(MemCategory previous) { t_category = previous; }
std::uint64_t memtrack_thread_allocs() { return t_allocs; }

void memtrack_mark(std::string_view label) {
    const std::uint64_t live = snapshot(false).total;
    auto& marks = diagnostics().marks;
    if (marks.size() < 64) marks.emplace_back(std::string(label), live);
}

void memtrack_add_scope_net(const char* name, std::int64_t bytes) {
    auto& slot = diagnostics().scope_net[name];
    slot = static_cast<std::int64_t>(static_cast<std::uint64_t>(slot) + static_cast<std::uint64_t>(bytes));
}

std::string memtrack_categories_json() {
    const Snapshot s = snapshot();
    std::string out = "{";
    for (std::size_t c = 0; c < kMemCategoryCount; ++c) {
        if (c != 0) out += ',';
        out += '"';
        out += kCategoryNames[c];
        out += "\":{\"live\":";
        out += std::to_string(s.live[c]);
        out += ",\"peak\":";
        out += std::to_string(peak_with(g_counters.peak[c], s.live[c]));
        out += '}';
    }
    out += '}';
    return out;
}

std::string memtrack_scopes_json() {
    const auto& d = diagnostics();
    std::string out = "{\"net\":{";
    bool first = true;
    for (const auto& [name, bytes] : d.scope_net) {
        if (!first) out += ',';
        first = false;
        out += '"';
        out += name;
        out += "\":";
        out += std::to_string(bytes);
    }
    out += "},\"marks\":[";
    first = true;
    for (const auto& [label, live] : d.marks) {
        if (!first) out += ',';
        first = false;
        out += "[\"";
        out += label;
        out += "\",";
        out += std::to_string(live);
        out += ']';
    }
    out += "]}";
    return out;
}

void mem_budget_set_used(BudgetSlot slot, std::uint64_t bytes) {
    g_budget_used[static_cast<std::size_t>(slot) & 3].store(bytes, std::memory_order_relaxed);
}
void mem_budget_set_limit(std::uint64_t bytes) { g_budget_limit.store(bytes, std::memory_order_relaxed); }
std::uint64_t mem_budget_limit() { return g_budget_limit.load(std::memory_order_relaxed); }

std::uint64_t mem_budget_used() {
    std::uint64_t sum = 0;
    for (const auto& slot : g_budget_used) sum += slot.load(std::memory_order_relaxed);
    return sum;
}

bool mem_budget_check(std::uint64_t limit, std::uint64_t used, std::uint64_t extra) {
    if (limit == 0 || used == 0) return true;
    std::uint64_t want;
    if (__builtin_add_overflow(used, extra, &want)) want = UINT64_MAX;
    return want <= limit;
}

bool mem_budget_fits(std::uint64_t extra) { return mem_budget_check(mem_budget_limit(), mem_budget_used(), extra); }

std::uint64_t mem_cost_estimate(std::uint64_t stored_bytes) {
    std::uint64_t cost;
    if (__builtin_mul_overflow(stored_bytes, std::uint64_t{7}, &cost)) cost = UINT64_MAX;
    return cost <= 1048576 ? 1048576 : cost;
}

#if defined(DV_MEMTRACK_ASAN)
bool memtrack_hook_installed() { return false; }
#else
bool memtrack_hook_installed() { return true; }
#endif

}  // namespace dv::core

#if !defined(DV_MEMTRACK_ASAN)

namespace {

constexpr std::size_t kDefaultAlign = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

std::size_t header_of(std::size_t alignment) { return alignment < kDefaultAlign ? kDefaultAlign : alignment; }

[[gnu::noinline, gnu::cold]] void* new_after_failure(std::size_t size, std::size_t alignment) {
    for (;;) {
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
        if (void* p = dv::core::tracked_alloc_impl(size, header_of(alignment))) return p;
    }
}

[[gnu::always_inline]] inline void* new_or_throw(std::size_t size, std::size_t alignment) {
    if (void* p = dv::core::tracked_alloc_impl(size, header_of(alignment))) [[likely]] return p;
    return new_after_failure(size, alignment);
}

void* new_or_null(std::size_t size, std::size_t alignment) noexcept {
    try {
        return new_or_throw(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

// Every block made by operator new has a header of at least 16 bytes that holds its size.
[[gnu::always_inline]] inline void release(void* ptr, std::size_t alignment) noexcept {
    if (ptr == nullptr) return;
    const std::size_t header = header_of(alignment);
    std::uint64_t size;
    std::memcpy(&size, static_cast<char*>(ptr) - header + 8, sizeof size);
    dv::core::tracked_dealloc_impl(ptr, size, header);
}

}  // namespace

void* operator new(std::size_t n) { return new_or_throw(n, kDefaultAlign); }
void* operator new[](std::size_t n) { return new_or_throw(n, kDefaultAlign); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return new_or_null(n, kDefaultAlign); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return new_or_null(n, kDefaultAlign); }
void* operator new(std::size_t n, std::align_val_t a) { return new_or_throw(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return new_or_throw(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return new_or_null(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return new_or_null(n, static_cast<std::size_t>(a));
}

void operator delete(void* p) noexcept { release(p, kDefaultAlign); }
void operator delete[](void* p) noexcept { release(p, kDefaultAlign); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p, kDefaultAlign); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p, kDefaultAlign); }
void operator delete(void* p, std::size_t) noexcept { release(p, kDefaultAlign); }
void operator delete[](void* p, std::size_t) noexcept { release(p, kDefaultAlign); }
void operator delete(void* p, std::align_val_t a) noexcept { release(p, static_cast<std::size_t>(a)); }
void operator delete[](void* p, std::align_val_t a) noexcept { release(p, static_cast<std::size_t>(a)); }
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept { release(p, static_cast<std::size_t>(a)); }
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept { release(p, static_cast<std::size_t>(a)); }
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
    release(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
    release(p, static_cast<std::size_t>(a));
}

#endif
