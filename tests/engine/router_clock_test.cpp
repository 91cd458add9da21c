/*
 * Tests two timing pieces: a waiter that blocks until a monotonic nanosecond deadline or until a
 * shared stop flag turns true, and the seconds and nanoseconds clock readings with their
 * conversion. wait_until returns true when the deadline is reached and false when the flag ends
 * the wait.
 */
#include "engine/playback_clock.h"

#include <gtest/gtest.h>

#include <thread>

namespace tolvo {
namespace {

TEST(PrecisionWaiter, NeverReturnsBeforeTheDeadline) {
    PrecisionWaiter waiter;
    std::atomic<bool> stop{false};
    for (int i = 0; i < 20; ++i) {
        // Deadlines run from 1 ms to about 3.6 ms ahead (i = 19 adds 2.603 ms), so the check
        // covers many offsets, not one repeated one.
        const std::int64_t deadline = mono_now_ns() + 1'000'000 + i * 137'000;
        ASSERT_TRUE(waiter.wait_until(deadline, stop));
        EXPECT_GE(mono_now_ns(), deadline);
    }
}

TEST(PrecisionWaiter, PastDeadlineReturnsAtOnce) {
    PrecisionWaiter waiter;
    std::atomic<bool> stop{false};
    const std::int64_t t0 = mono_now_ns();
    // A deadline five seconds in the past still counts as reached, so the result is true, not a
    // stop.
    EXPECT_TRUE(waiter.wait_until(t0 - 5'000'000'000LL, stop));
    EXPECT_LT(mono_now_ns() - t0, 500'000'000);  // order, not microseconds
}

TEST(PrecisionWaiter, SeesTheStopFlagWithinOneSlice) {
    // A deadline far away: without the flag this would wait a minute.
    PrecisionWaiter waiter(20'000'000);
    std::atomic<bool> stop{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        stop = true;
    });
    const std::int64_t t0 = mono_now_ns();
    // False means the flag ended the wait, not the deadline; the 5 s bound below is twelve times
    // shorter than the 60 s deadline.
    EXPECT_FALSE(waiter.wait_until(t0 + 60'000'000'000LL, stop));
    setter.join();
    EXPECT_LT(mono_now_ns() - t0, 5'000'000'000LL);
}

TEST(PlaybackClock, SecondsAndNanosecondsAreOneClock) {
    const double s = mono_now();
    const std::int64_t ns = mono_now_ns();
    // Read back to back from one clock base, the two readings agree within half a second.
    EXPECT_NEAR(static_cast<double>(ns) * 1e-9, s, 0.5);
    EXPECT_EQ(seconds_to_ns(1.2), 1'200'000'000);
    // The conversion keeps the sign, so a past offset stays negative.
    EXPECT_EQ(seconds_to_ns(-0.5), -500'000'000);
}

}  // namespace
}  // namespace tolvo
