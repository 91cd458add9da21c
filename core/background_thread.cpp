#include "core/background_thread.h"

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace tolvo {

bool make_this_thread_background() noexcept {
#if defined(__linux__)
    // Batch threads never preempt a thread that wakes; the nice level makes
    // the window's thread the one the scheduler picks when both want a core.
    // A thread's nice level on Linux is its own (the thread id as the pid).
    sched_param param{};
    const bool batch = pthread_setschedparam(pthread_self(), SCHED_BATCH, &param) == 0;
    const bool nice = setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 5) == 0;
    return batch && nice;
#else
    return false;
#endif
}

}  // namespace tolvo
