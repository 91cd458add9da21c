// The playback worker is real-time code: while it plays it may not allocate.
// This binary replaces the global allocation functions to count every
// allocation in the process, and lets the worker play a dense song while the
// test thread only sleeps.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "engine/midi_router.h"
#include "support/router_recording_port.h"
#include "support/smf_builder.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept { return operator new(size, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace tolvo {
namespace {

using test::cat;
using test::SmfBuilder;
using test::TempMidiFile;
using test::vlq;

// Counts what it is handed without allocating.
class CountingPort : public OutputPort {
public:
    explicit CountingPort(std::atomic<long>& sent) : sent_(sent) {}
    bool send(const MidiMessage&, const std::uint8_t*, std::size_t) noexcept override {
        sent_.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    void close() noexcept override {}
    std::string name() const override { return "counter"; }

private:
    std::atomic<long>& sent_;
};

TEST(RouterRealtime, WorkerAllocatesNothingWhilePlaying) {
    // 16 channels of notes every 10 ms for 0.6 s, plus SysEx and controllers.
    test::Bytes t;
    for (int step = 0; step < 60; ++step) {
        for (std::uint8_t ch = 0; ch < 16; ++ch) {
            t = cat({t, vlq(step > 0 && ch == 0 ? 10 : 0), {static_cast<std::uint8_t>(0x90 | ch), 60, 90}});
            t = cat({t, vlq(0), {static_cast<std::uint8_t>(0xB0 | ch), 11, static_cast<std::uint8_t>(step)}});
        }
        t = cat({t, vlq(0), {0xF0, 0x03, 0x43, 0x10, 0xF7}});
    }
    t = cat({t, vlq(10), {0xFF, 0x2F, 0x00}});
    // 480 ticks per quarter at 500000 us: 10 ticks are about 10 ms.
    TempMidiFile f(SmfBuilder(0, 480).track(t).bytes());

    std::atomic<long> sent{0};
    MidiRouter router;
    router.set_out_port(std::make_unique<CountingPort>(sent));
    router.load_midi_song(f.path());
    router.enable_send_timing(4096);
    const long expected = static_cast<long>(router.song_events()->events.size());
    sent = 0;

    router.play_from(0.0);
    // Give the new thread a moment to get going; whatever starting a thread
    // costs in the C++ runtime is not the worker's doing.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const long before = g_allocations.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long during = g_allocations.load() - before;
    ASSERT_TRUE(router.wait_for_worker(5.0));

    EXPECT_EQ(during, 0);
    EXPECT_EQ(sent.load(), expected);
}

}  // namespace
}  // namespace tolvo
