#pragma once
// The router's output lock: serialises every send to the output port and
// every change of it.
//
// The playback worker may run with real-time priority while the GUI thread
// does not. With a plain mutex a GUI thread holding the lock for one send
// could be pushed aside by any ordinary thread while the worker waits on it;
// priority inheritance lends the worker's priority to the holder for that
// one send. Meets BasicLockable, so std::lock_guard works with it.

#include <pthread.h>

namespace tolvo {

class OutputLock {
public:
    OutputLock() noexcept {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        // Falls back to an ordinary mutex where the protocol is not offered.
        pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init(&mutex_, &attr);
        pthread_mutexattr_destroy(&attr);
    }
    ~OutputLock() { pthread_mutex_destroy(&mutex_); }
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;

    void lock() noexcept { pthread_mutex_lock(&mutex_); }
    void unlock() noexcept { pthread_mutex_unlock(&mutex_); }

private:
    pthread_mutex_t mutex_;
};

}  // namespace tolvo
