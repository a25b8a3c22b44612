// What the simulated module does many times a second for hours takes its storage once and then
// writes over it: the scene's still layers while the zoom travels, the call journal once full.
// Storage given back and taken anew, hundreds of times a second and from every thread, left the
// allocator holding a little more from one minute to the next.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "picture_fixture.h"
#include "sim.h"

namespace {

// Allocations made through operator new, since the count was last reset, of at least this size.
std::atomic<size_t> g_large_from{~size_t{0}};
std::atomic<int> g_large{0};

void *counted(size_t n)
{
    if (n >= g_large_from.load(std::memory_order_relaxed)) g_large.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

// Every form of new and delete the program uses, so that the sanitizer sees malloc paired with free.
void *operator new(size_t n) { return counted(n); }
void *operator new[](size_t n) { return counted(n); }
void *operator new(size_t n, const std::nothrow_t &) noexcept
{
    try {
        return counted(n);
    } catch (...) {
        return nullptr;
    }
}
void *operator new[](size_t n, const std::nothrow_t &t) noexcept { return operator new(n, t); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }

namespace pictest {
namespace {

class SceneLayers : public PictureTest {};

// Two threads, as the render and statistics threads, each paint their own picture (kept, so its
// planes are not taken anew) of a view that changes every frame: the zoom in travel.
TEST_F(SceneLayers, AreTakenOnceAndPaintedOverWhileTheZoomTravels)
{
    constexpr uint32_t kW = 320, kH = 180;
    constexpr int kWarmFrames = 12, kFrames = 300;
    // A magnification that differs at every frame time: each frame a new view.
    sim::scene_lens_view_set([](uint64_t t) {
        sim::LensView v;
        v.magnification = 1 + static_cast<double>(t % 1'000'000'000) * 1e-9;
        return v;
    });
    std::atomic<int> ready{0};
    std::atomic<bool> counting{false};
    const auto run = [&](int thread) {
        sim::LinearPicture pic;
        uint64_t t = 1'000'000'000 + static_cast<uint64_t>(thread) * 20'000'000;
        const auto paint = [&] {
            t += 40'000'000;
            sim::picture_linear(frame(t / 40'000'000, t), {}, kW, kH, sim::kStageRaw, pic);
        };
        for (int i = 0; i < kWarmFrames; ++i) paint();
        ready.fetch_add(1);
        while (!counting) std::this_thread::yield();
        for (int i = 0; i < kFrames; ++i) paint();
    };
    std::thread a(run, 0), b(run, 1);
    while (ready < 2) std::this_thread::yield();
    g_large = 0;
    g_large_from = static_cast<size_t>(kW) * kH * sizeof(float);  // one plane of a layer
    counting = true;
    a.join();
    b.join();
    g_large_from = ~size_t{0};
    EXPECT_EQ(g_large.load(), 0) << "planes of a layer's size taken in " << 2 * kFrames << " new views after the first "
                                 << 2 * kWarmFrames;
}

// A full journal writes its new entries over the oldest, texts and all: the names and argument
// texts of the calls a running camera makes take nothing anew.
TEST(Journal, FullJournalTakesNoStorageForNewEntries)
{
    const std::string call = "spi:/dev/spidev0.0.xfer";               // the most frequent, 23 characters
    const std::string args = "1,1,40,20202830,14141414,b7b60014,bbbab9b8,bfbebdbc,0,0,0";  // a typical record
    const std::string gpio = "gpio.value_set", level = "5 6 1";
    sim::journal_clear();
    for (int i = 0; i < 20000; ++i) sim::journal(call, args, i);
    g_large = 0;
    g_large_from = 1;
    for (int i = 0; i < 20000; ++i) sim::journal(i % 2 ? call : gpio, i % 3 ? args : level, i);
    g_large_from = ~size_t{0};
    EXPECT_EQ(g_large.load(), 0) << "allocations in 20000 entries written to a full journal";
    const auto last = sim::journal_entries("gpio.value_set");
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back().args, "5 6 1");
    EXPECT_EQ(last.back().result, 19998);
}

}  // namespace
}  // namespace pictest
