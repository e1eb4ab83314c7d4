// Frames allocate nothing: heap allocations are counted across the cloud frames and across a
// whole tornado (forming, tear, lift, fling, fall, landing and pause) of a run.
//
// The counter replaces the global operator new of the unit-test executable; it counts only
// while a test has armed it, so the other tests of the executable are not affected.
#include "support/engine_harness.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <new>

// The replacements pair malloc with free themselves; the compiler cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
bool g_armed = false;
long g_allocations = 0;
} // namespace

// Every form of the plain new and delete is replaced, the nothrow and array ones too: a form
// left to the runtime (GoogleTest allocates with the nothrow one) would be the sanitizers'
// own, and its blocks would come to free() here.
namespace {
void* Allocate(std::size_t size) noexcept
{
    if (g_armed)
        ++g_allocations;
    return std::malloc(size == 0 ? 1 : size);
}
} // namespace

void* operator new(std::size_t size)
{
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using engine::Stage;

TEST(EngineAllocations, FramesAllocateNothing)
{
    struct Window {
        const char* name;
        Stage arm;
        int armEntry; // armed at this entry of the stage (from 1)
        Stage disarm;
        int disarmEntry;
    };
    const Window windows[] = {
        { "cloud frames", Stage::Clouds, 1, Stage::AngleTable, 1 },
        { "a tornado and its pause", Stage::Tornado, 1, Stage::Tornado, 2 },
    };
    for (const Window& w : windows) {
        SCOPED_TRACE(w.name);
        enginetest::RunPlan plan;
        plan.speed = "7"; // waits of several pumps
        plan.trace = false;
        plan.closeStage = Stage::Tornado;
        plan.closeStageCount = 2;
        long counted = -1;
        int entries[16] = {};
        plan.onStage = [&](const engine::Run&, Stage stage) {
            const int entry = ++entries[int(stage)];
            if (stage == w.disarm && entry == w.disarmEntry) {
                g_armed = false;
                counted = g_allocations;
            } else if (stage == w.arm && entry == w.armEntry) {
                g_allocations = 0;
                g_armed = true;
            }
        };
        const auto record = enginetest::RunEngine(plan);
        g_armed = false;
        ASSERT_TRUE(record.HasMark(Stage::Pause));
        EXPECT_EQ(counted, 0);
    }
}

TEST(EngineAllocations, TheCounterSeesAllocations)
{
    g_allocations = 0;
    g_armed = true;
    void* p = ::operator new(24); // a direct call: never elided
    g_armed = false;
    ::operator delete(p);
    EXPECT_EQ(g_allocations, 1);
}

} // namespace
