#pragma once
// Orderings between threads that libjack makes and ThreadSanitizer cannot
// see, told to it by hand. Nothing in other builds.
//
// JACK runs the clients of a cycle in the order of their connections and
// wakes each with a futex in shared memory: a port's readers begin after its
// writer's callback has returned, and the writer's next cycle begins after
// they have finished (unless a reader overruns its cycle, which JACK counts
// as an xrun). libjack's ring buffer orders its two sides with barriers of
// its own. TSan sees neither, only the copies, and takes each copy for a
// race. A suppression hides such a report, but finding and matching it
// stalls the thread (the first one, which reads the symbols, longest): a
// JACK callback stalled so overruns its cycle, and the writer's next cycle
// clears the port buffer it is still reading (a recorder in the tests got
// the first message of a cycle and lost the other 128). With the ordering
// told, there is no race to find.
//
// Both calls take the object the ordering is about: the port buffer of a
// cycle, the ring buffer. Thread: any.

#if defined(__SANITIZE_THREAD__)
#define TOLVO_JACK_SYNC_HINTS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TOLVO_JACK_SYNC_HINTS 1
#endif
#endif

#ifdef TOLVO_JACK_SYNC_HINTS
#include <sanitizer/tsan_interface.h>
#endif

namespace tolvo {

// What this thread wrote to `object` so far is seen by whoever next calls
// jack_sync_after(object).
inline void jack_sync_before(const void* object) noexcept {
#ifdef TOLVO_JACK_SYNC_HINTS
    __tsan_release(const_cast<void*>(object));
#else
    (void)object;
#endif
}

// This thread sees what was written before every earlier
// jack_sync_before(object).
inline void jack_sync_after(const void* object) noexcept {
#ifdef TOLVO_JACK_SYNC_HINTS
    __tsan_acquire(const_cast<void*>(object));
#else
    (void)object;
#endif
}

}  // namespace tolvo
