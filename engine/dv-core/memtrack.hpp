#pragma once
// The tracking allocator: every operator new/delete of the program passes through it. Each block
// carries its memory category in a header, so it is released from the category that received it
// on whatever thread frees it. On top: per-thread allocation counts, memory marks, net heap growth
// per profiler scope, and the four-slot memory budget. Memory that C libraries malloc stays
// untracked.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace dv::core {

enum class MemCategory : std::uint64_t {
    Other,
    Index,
    LogicTiles,
    WorldGraphPhysics,
    ActivitiesCameras,
    DecodeStaging,
    RenderGpuHost,
    Textures,
    Vehicles,
    Audio,
    AssetFiles,
    PaletteMetadata,
    GpuBundles,
    PhysicsBackend,
    CollisionGrids,
    Habitats,
    Water,
    RenderDrawScratch,
};
inline constexpr std::size_t kMemCategoryCount = 18;

// The member name of the category in the categories JSON ("logic_tiles").
const char* mem_category_name(MemCategory c);

// The allocation hook. Alignments are powers of two; null when the size cannot be represented
// with its header or the heap refuses. On a null from realloc the old block stays as it was.
void* tracked_alloc(std::size_t size, std::size_t alignment);
void* tracked_alloc_zeroed(std::size_t size, std::size_t alignment);
void tracked_dealloc(void* ptr, std::size_t size, std::size_t alignment);
void* tracked_realloc(void* ptr, std::size_t old_size, std::size_t alignment, std::size_t new_size);

// Counts growth of a category (live and peak, per category and in total).
void memtrack_add(std::uint64_t bytes, MemCategory category);

struct MemTotals {
    std::uint64_t live = 0;
    std::uint64_t peak = 0;
};
MemTotals memtrack_totals();
MemTotals memtrack_category(MemCategory category);

// The calling thread's current category; allocations count under it. Returns the previous one.
MemCategory memtrack_enter_category(MemCategory category);
void memtrack_restore_category(MemCategory previous);
// Allocations and reallocations made by the calling thread so far.
std::uint64_t memtrack_thread_allocs();

// Makes every allocation of this thread count under `category` while alive; the previous category
// comes back however the scope is left (an exception included).
class CategoryScope {
public:
    explicit CategoryScope(MemCategory category) : previous_(memtrack_enter_category(category)) {}
    ~CategoryScope() { memtrack_restore_category(previous_); }
    CategoryScope(const CategoryScope&) = delete;
    CategoryScope& operator=(const CategoryScope&) = delete;

private:
    MemCategory previous_;
};

// Labels the current total live bytes; a thread keeps its first 64 marks.
void memtrack_mark(std::string_view label);
// Adds to the calling thread's net bytes under a profiler scope name (a static text).
void memtrack_add_scope_net(const char* name, std::int64_t bytes);

// {"other":{"live":..,"peak":..},"index":{..},...} in category order.
std::string memtrack_categories_json();
// {"net":{"name":bytes,...},"marks":[["label",bytes],...]} of the calling thread.
std::string memtrack_scopes_json();

// The memory budget: four consumers report what they hold; loaders ask whether more fits.
enum class BudgetSlot : std::uint8_t { Slot0, Slot1, Slot2, NationalWindow };
void mem_budget_set_used(BudgetSlot slot, std::uint64_t bytes);
void mem_budget_set_limit(std::uint64_t bytes);
std::uint64_t mem_budget_limit();
std::uint64_t mem_budget_used();
bool mem_budget_fits(std::uint64_t extra);
bool mem_budget_check(std::uint64_t limit, std::uint64_t used, std::uint64_t extra);
// What an asset stored in n bytes costs once loaded: 7n, at least 1 MiB.
std::uint64_t mem_cost_estimate(std::uint64_t stored_bytes);

// True when this program's operator new/delete go through the tracker (not under AddressSanitizer,
// which brings its own).
bool memtrack_hook_installed();

}  // namespace dv::core
