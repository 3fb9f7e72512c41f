#include "dv-core/memtrack.hpp"

#include "testkit/capture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace dv::core {
namespace {

std::uint64_t live(MemCategory c) { return memtrack_category(c).live; }
std::uint64_t peak(MemCategory c) { return memtrack_category(c).peak; }

TEST(Memtrack, AllocAndFreeCountUnderTheBlocksCategory) {
    const auto before = memtrack_totals();
    const std::uint64_t tex_before = live(MemCategory::Textures);
    const std::uint64_t allocs_before = memtrack_thread_allocs();
    void* p;
    {
        CategoryScope scope(MemCategory::Textures);
        p = tracked_alloc(24, 8);
    }
    const auto after = memtrack_totals();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(live(MemCategory::Textures), tex_before + 24);
    EXPECT_GE(peak(MemCategory::Textures), tex_before + 24);
    EXPECT_EQ(after.live, before.live + 24);
    EXPECT_EQ(memtrack_thread_allocs(), allocs_before + 1);

    const std::uint64_t tex_peak = peak(MemCategory::Textures);
    tracked_dealloc(p, 24, 8);
    EXPECT_EQ(live(MemCategory::Textures), tex_before);
    EXPECT_EQ(peak(MemCategory::Textures), tex_peak);
    EXPECT_EQ(memtrack_totals().live, after.live - 24);
    EXPECT_GE(memtrack_totals().peak, after.live);
}

TEST(Memtrack, ABlockIsFreedFromItsOwnCategoryOnAnyThread) {
    const std::uint64_t water_before = live(MemCategory::Water);
    void* p;
    {
        CategoryScope scope(MemCategory::Water);
        p = tracked_alloc_zeroed(100, 16);
    }
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(p)[99], 0);
    EXPECT_EQ(live(MemCategory::Water), water_before + 100);
    std::thread([p] { tracked_dealloc(p, 100, 16); }).join();
    EXPECT_EQ(live(MemCategory::Water), water_before);
}

TEST(Memtrack, ReallocMovesTheCountAndKeepsTheCategory) {
    const std::uint64_t before = live(MemCategory::Habitats);
    void* p;
    {
        CategoryScope scope(MemCategory::Habitats);
        p = tracked_alloc(100, 8);
    }
    std::memset(p, 7, 100);
    const std::uint64_t allocs = memtrack_thread_allocs();
    p = tracked_realloc(p, 100, 8, 400);  // on an "other" thread state: still counts as habitats
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(p)[99], 7);
    EXPECT_EQ(live(MemCategory::Habitats), before + 400);
    EXPECT_EQ(memtrack_thread_allocs(), allocs + 1);
    const std::uint64_t grown_peak = peak(MemCategory::Habitats);
    p = tracked_realloc(p, 400, 8, 100);
    EXPECT_EQ(live(MemCategory::Habitats), before + 100);
    EXPECT_EQ(peak(MemCategory::Habitats), grown_peak);

    // Over-aligned blocks take another path through the heap.
    void* q;
    {
        CategoryScope scope(MemCategory::Habitats);
        q = tracked_alloc(10, 128);
    }
    std::memset(q, 3, 10);
    q = tracked_realloc(q, 10, 128, 5000);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(q) % 128, 0u);
    EXPECT_EQ(static_cast<unsigned char*>(q)[9], 3);
    EXPECT_EQ(live(MemCategory::Habitats), before + 100 + 5000);
    tracked_dealloc(q, 5000, 128);
    tracked_dealloc(p, 100, 8);
    EXPECT_EQ(live(MemCategory::Habitats), before);
}

// Counts are batched per thread; a batch must not lose the high point it passed through.
TEST(Memtrack, PeakOfABatchThatRoseAndFellIsExact) {
    const auto grids = memtrack_category(MemCategory::CollisionGrids);
    const auto totals = memtrack_totals();
    // Enough blocks to pass both earlier peaks, so the expected peaks are known exactly.
    const std::uint64_t rise = (grids.peak - grids.live) + (totals.peak - totals.live) + 10000;
    const std::size_t count = static_cast<std::size_t>(rise / 1000 + 1);
    std::vector<void*> blocks;
    blocks.reserve(count);
    {
        CategoryScope scope(MemCategory::CollisionGrids);
        for (std::size_t i = 0; i < count; ++i) blocks.push_back(tracked_alloc(1000, 8));
    }
    for (void* p : blocks) tracked_dealloc(p, 1000, 8);
    const auto after = memtrack_category(MemCategory::CollisionGrids);
    EXPECT_EQ(after.live, grids.live);
    EXPECT_EQ(after.peak, grids.live + count * 1000);
    // The vector's own block sits in the total beside the 1000-byte blocks when new is tracked.
    const std::uint64_t vector_bytes = memtrack_hook_installed() ? blocks.capacity() * sizeof(void*) : 0;
    EXPECT_GE(memtrack_totals().peak, totals.live + count * 1000);
    EXPECT_EQ(memtrack_totals().live, totals.live + vector_bytes);
}

// A reader sees what a live thread holds without that thread doing anything more.
TEST(Memtrack, BytesOfAThreadStillRunningAreSeenByOtherThreads) {
    const std::uint64_t before = live(MemCategory::Habitats);
    std::atomic<int> step{0};
    std::thread worker([&] {
        CategoryScope scope(MemCategory::Habitats);
        void* p = tracked_alloc(4096, 8);
        step.store(1);
        while (step.load() != 2) std::this_thread::yield();
        tracked_dealloc(p, 4096, 8);
        step.store(3);
        while (step.load() != 4) std::this_thread::yield();
    });
    while (step.load() != 1) std::this_thread::yield();
    EXPECT_EQ(live(MemCategory::Habitats), before + 4096);
    EXPECT_GE(peak(MemCategory::Habitats), before + 4096);
    step.store(2);
    while (step.load() != 3) std::this_thread::yield();
    EXPECT_EQ(live(MemCategory::Habitats), before);
    step.store(4);
    worker.join();
    EXPECT_EQ(live(MemCategory::Habitats), before);
}

TEST(Memtrack, ManyThreadsAllocatingAndFreeingEachOthersBlocksBalanceExactly) {
    const std::uint64_t water = live(MemCategory::Water);
    const std::uint64_t vehicles = live(MemCategory::Vehicles);
    constexpr int kThreads = 8;
    constexpr int kBlocks = 3000;
    std::vector<std::vector<void*>> made(kThreads);
    for (auto& m : made) m.reserve(kBlocks);
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                CategoryScope scope(t % 2 == 0 ? MemCategory::Water : MemCategory::Vehicles);
                for (int i = 0; i < kBlocks; ++i) {
                    void* p = tracked_alloc(16 + static_cast<std::size_t>(i % 7) * 8, 8);
                    if (i % 3 == 0) {
                        tracked_dealloc(p, 16 + static_cast<std::size_t>(i % 7) * 8, 8);
                    } else {
                        made[t].push_back(p);
                    }
                }
            });
        }
        for (auto& th : threads) th.join();
    }
    std::uint64_t held[2] = {0, 0};
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kBlocks; ++k) {
            if (k % 3 != 0) held[t % 2] += 16 + static_cast<std::uint64_t>(k % 7) * 8;
        }
    }
    // Threads that ended leave their counts behind; the blocks are then freed on other threads.
    EXPECT_EQ(live(MemCategory::Water), water + held[0]);
    EXPECT_EQ(live(MemCategory::Vehicles), vehicles + held[1]);
    {
        std::vector<std::thread> freers;
        for (int t = 0; t < kThreads; ++t) {
            freers.emplace_back([&, t] {
                std::size_t k = 0;
                for (int i = 0; i < kBlocks; ++i) {
                    if (i % 3 != 0) tracked_dealloc(made[t][k++], 16 + static_cast<std::size_t>(i % 7) * 8, 8);
                }
            });
        }
        for (auto& th : freers) th.join();
    }
    EXPECT_EQ(live(MemCategory::Water), water);
    EXPECT_EQ(live(MemCategory::Vehicles), vehicles);
}

TEST(Memtrack, AlignedBlocksCarryAHeaderOfTheirAlignment) {
    CategoryScope scope(MemCategory::Vehicles);
    void* p = tracked_alloc(3, 64);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
    std::uint64_t c;
    std::memcpy(&c, static_cast<char*>(p) - 64, sizeof c);
    EXPECT_EQ(c, static_cast<std::uint64_t>(MemCategory::Vehicles));
    tracked_dealloc(p, 3, 64);
}

TEST(Memtrack, SizesThatCannotCarryAHeaderFailWithoutCounting) {
    const auto before = memtrack_totals();
    const std::uint64_t allocs = memtrack_thread_allocs();
    EXPECT_EQ(tracked_alloc(SIZE_MAX - 4, 8), nullptr);
    EXPECT_EQ(tracked_alloc(SIZE_MAX / 2, 4096), nullptr);
    void* p = tracked_alloc(8, 8);
    EXPECT_EQ(tracked_realloc(p, 8, 8, SIZE_MAX), nullptr);  // the old block stays valid
    tracked_dealloc(p, 8, 8);
    EXPECT_EQ(memtrack_totals().live, before.live);
    EXPECT_EQ(memtrack_thread_allocs(), allocs + 1);
}

TEST(MemtrackDeathTest, ACorruptedHeaderEndsTheProcess) {
    void* p = tracked_alloc(8, 8);
    std::uint64_t bad = 18;
    std::uint64_t saved;
    std::memcpy(&saved, static_cast<char*>(p) - 8, 8);
    std::memcpy(static_cast<char*>(p) - 8, &bad, 8);
    EXPECT_DEATH(tracked_dealloc(p, 8, 8), "corrupted block header");
    std::memcpy(static_cast<char*>(p) - 8, &saved, 8);
    tracked_dealloc(p, 8, 8);
}

TEST(Memtrack, CategoryComesBackAfterAnException) {
    EXPECT_THROW(
        {
            CategoryScope outer(MemCategory::Audio);
            CategoryScope inner(MemCategory::Index);
            throw std::runtime_error("boom");
        },
        std::runtime_error);
    EXPECT_EQ(memtrack_enter_category(MemCategory::Other), MemCategory::Other);
}

TEST(Memtrack, GlobalOperatorNewGoesThroughTheTracker) {
    if (!memtrack_hook_installed()) GTEST_SKIP() << "the sanitizer brings its own operator new";
    const std::uint64_t before = live(MemCategory::PhysicsBackend);
    struct alignas(64) Wide {
        char bytes[100];
    };
    std::unique_ptr<std::string> text;
    std::unique_ptr<Wide> wide;
    std::unique_ptr<int[]> many;
    {
        CategoryScope scope(MemCategory::PhysicsBackend);
        text = std::make_unique<std::string>(200, 'x');
        wide = std::make_unique<Wide>();
        many.reset(new int[10]);
    }
    // Keep the optimiser from eliding the allocations.
    asm volatile("" : : "r"(text.get()), "r"(wide.get()), "r"(many.get()) : "memory");
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide.get()) % 64, 0u);
    EXPECT_EQ(live(MemCategory::PhysicsBackend), before + sizeof(std::string) + 201 + sizeof(Wide) + 40);
    text.reset();
    wide.reset();
    many.reset();
    EXPECT_EQ(live(MemCategory::PhysicsBackend), before);
}

TEST(Memtrack, MarksAndScopeTotalsArePerThread) {
    testkit::on_fresh_thread([] {
        EXPECT_EQ(memtrack_scopes_json(), R"({"net":{},"marks":[]})");
        for (int i = 0; i < 65; ++i) memtrack_mark(i == 64 ? "late" : "create:start");
        memtrack_add_scope_net("wb.graph", 524288);
        memtrack_add_scope_net("a.first", -16);
        memtrack_add_scope_net("wb.graph", 0);
        const std::string text = memtrack_scopes_json();
        EXPECT_EQ(text.find("late"), std::string::npos);
        EXPECT_EQ(text.rfind(R"({"net":{"a.first":-16,"wb.graph":524288},"marks":[["create:start",)", 0), 0u);
        std::size_t marks = 0;
        for (std::size_t at = text.find("create:start"); at != std::string::npos; at = text.find("create:start", at + 1)) {
            ++marks;
        }
        EXPECT_EQ(marks, 64u);
    });
    EXPECT_EQ(memtrack_scopes_json().find("wb.graph"), std::string::npos);
}

TEST(Memtrack, CategoriesJsonListsAllEighteenInOrder) {
    const std::string text = memtrack_categories_json();
    EXPECT_EQ(text.rfind(R"({"other":{"live":)", 0), 0u);
    const char* order[] = {"\"index\"", "\"logic_tiles\"", "\"water\"", "\"render_draw_scratch\":{\"live\":"};
    std::size_t at = 0;
    for (const char* name : order) {
        const std::size_t next = text.find(name, at);
        ASSERT_NE(next, std::string::npos) << name;
        at = next;
    }
    EXPECT_EQ(text.back(), '}');
}

TEST(MemBudget, CheckFitsAndCostEstimate) {
    struct Case {
        std::uint64_t limit, used, extra;
        bool fits;
    };
    const Case cases[] = {
        {0, 10, 10, true}, {100, 0, 1000, true}, {100, 50, 50, true}, {100, 50, 51, false}, {100, UINT64_MAX, 1, false},
    };
    for (const auto& c : cases) EXPECT_EQ(mem_budget_check(c.limit, c.used, c.extra), c.fits) << c.used << "+" << c.extra;

    EXPECT_EQ(mem_cost_estimate(0), 1048576u);
    EXPECT_EQ(mem_cost_estimate(100000), 1048576u);
    EXPECT_EQ(mem_cost_estimate(200000), 1400000u);
    EXPECT_EQ(mem_cost_estimate(UINT64_MAX / 2), UINT64_MAX);

    mem_budget_set_limit(50331648);
    mem_budget_set_used(BudgetSlot::Slot0, 20u << 20);
    mem_budget_set_used(BudgetSlot::NationalWindow, 16777216);
    EXPECT_EQ(mem_budget_used(), (20u << 20) + 16777216u);
    EXPECT_TRUE(mem_budget_fits(12u << 20));
    EXPECT_FALSE(mem_budget_fits((12u << 20) + 1));
    mem_budget_set_limit(0);
    EXPECT_TRUE(mem_budget_fits(UINT64_MAX));
    mem_budget_set_used(BudgetSlot::Slot0, 0);
    mem_budget_set_used(BudgetSlot::NationalWindow, 0);
    EXPECT_EQ(mem_budget_limit(), 0u);
}

}  // namespace
}  // namespace dv::core
