#include "engine/playback_clock.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <time.h>
#else
#include <thread>
#endif

namespace tolvo {

// libstdc++ and libc++ implement steady_clock on Linux with
// clock_gettime(CLOCK_MONOTONIC), so deadlines computed from it can be handed
// to clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME) unchanged.
std::int64_t mono_now_ns() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double mono_now() noexcept { return static_cast<double>(mono_now_ns()) * 1e-9; }

PlaybackThreadSetup prepare_playback_thread(int priority) noexcept {
    PlaybackThreadSetup setup;
#if defined(__linux__)
    // Named, so that its priority can be found among the process's threads.
    pthread_setname_np(pthread_self(), "tolvo-playback");
    // The default slack of 50 us would be added to every wake-up; one
    // nanosecond asks the kernel to fire the timer as exactly as it can.
    setup.timer_slack_set = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;

    const char* no_rt = std::getenv("TOLVO_NO_REALTIME");
    if (!(no_rt && std::strcmp(no_rt, "1") == 0)) {
        sched_param param{};
        param.sched_priority = priority;
        setup.realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    }
#endif
    return setup;
}

PrecisionWaiter::PrecisionWaiter(std::int64_t max_slice_ns) noexcept
    : max_slice_ns_(max_slice_ns > 0 ? max_slice_ns : DEFAULT_MAX_SLICE_NS) {}

namespace {

void sleep_until_ns(std::int64_t target_ns) noexcept {
#if defined(__linux__)
    timespec ts;
    ts.tv_sec = static_cast<time_t>(target_ns / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(target_ns % 1'000'000'000);
    // EINTR only shortens the sleep; the caller reads the clock again anyway.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
#else
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(target_ns)));
#endif
}

inline void cpu_relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

void PrecisionWaiter::note_oversleep(std::int64_t late_ns) noexcept {
    if (late_ns < 0) late_ns = 0;
    // A single multi-millisecond stall (the machine was busy elsewhere) must
    // not make every later wait spin for long, so outliers are capped before
    // they enter the average.
    if (late_ns > MAX_SPIN_NS * 2) late_ns = MAX_SPIN_NS * 2;
    oversleep_avg_ns_ += (late_ns - oversleep_avg_ns_) / 8;
    std::int64_t window = oversleep_avg_ns_ * 2 + 10'000;
    if (window < MIN_SPIN_NS) window = MIN_SPIN_NS;
    if (window > MAX_SPIN_NS) window = MAX_SPIN_NS;
    spin_window_ns_ = window;
}

template <class Interrupted>
bool PrecisionWaiter::wait(std::int64_t deadline_ns, Interrupted interrupted) noexcept {
    for (;;) {
        if (interrupted()) return false;
        const std::int64_t now = mono_now_ns();
        const std::int64_t remaining = deadline_ns - now;
        if (remaining <= 0) return true;
        if (remaining > spin_window_ns_) {
            const std::int64_t wake_for_spin = deadline_ns - spin_window_ns_;
            const std::int64_t slice_end = now + max_slice_ns_;
            if (wake_for_spin <= slice_end) {
                sleep_until_ns(wake_for_spin);
                note_oversleep(mono_now_ns() - wake_for_spin);
            } else {
                sleep_until_ns(slice_end);
            }
            continue;
        }
        // The last stretch: a sleep would wake late by about as much as is
        // left, so watch the clock instead.
        while (mono_now_ns() < deadline_ns) {
            if (interrupted()) return false;
            cpu_relax();
        }
        return true;
    }
}

bool PrecisionWaiter::wait_until(std::int64_t deadline_ns, const std::atomic<bool>& stop) noexcept {
    return wait(deadline_ns, [&] { return stop.load(std::memory_order_acquire); });
}

bool PrecisionWaiter::wait_until(std::int64_t deadline_ns, const std::atomic<bool>& stop,
                                 const std::atomic<std::uint32_t>& generation, std::uint32_t seen) noexcept {
    return wait(deadline_ns, [&] {
        return stop.load(std::memory_order_acquire) || generation.load(std::memory_order_acquire) != seen;
    });
}

}  // namespace tolvo
