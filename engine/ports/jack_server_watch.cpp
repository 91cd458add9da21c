#include "engine/ports/jack_server_watch.h"

#include <atomic>
#include <mutex>

#if defined(TOLVO_HAVE_JACK)
#include <jack/jack.h>
#include <jack/thread.h>
#endif

namespace tolvo {

namespace {

std::atomic<std::uint64_t> generation{0};

#if defined(TOLVO_HAVE_JACK)
std::mutex watch_mutex;
jack_client_t* watch_client = nullptr;           // guarded by watch_mutex
std::uint64_t watch_generation = 0;              // generation watch_client belongs to
std::atomic<std::uint64_t> watch_shut_down{~std::uint64_t(0)};

void on_shutdown(void* arg) {
    // libjack's thread: count the server's end once, nothing else.
    const auto g = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(arg));
    std::uint64_t expected = g;
    generation.compare_exchange_strong(expected, g + 1, std::memory_order_acq_rel);
    watch_shut_down.store(g, std::memory_order_release);
}

// With watch_mutex held: a watching client on the running server, or null.
jack_client_t* attached_watch() {
    if (watch_client && watch_shut_down.load(std::memory_order_acquire) == watch_generation) {
        // Its server is gone: the client is left to libjack, which frees it
        // when the next client connects.
        watch_client = nullptr;
    }
    if (watch_client) return watch_client;
    const std::uint64_t g = generation.load(std::memory_order_acquire);
    jack_status_t status{};
    jack_client_t* c = jack_client_open("Tolvo-watch", JackNoStartServer, &status);
    if (!c) return nullptr;
    jack_on_shutdown(c, &on_shutdown, reinterpret_cast<void*>(static_cast<std::uintptr_t>(g)));
    watch_client = c;
    watch_generation = g;
    return c;
}

// A client still open when the process ends keeps libjack's thread running
// while libjack's own globals are torn down, and that thread then crashes
// on the way out. Closing it here comes first: the program's statics are
// destroyed before those of the shared libraries it loaded.
struct WatchCloser {
    ~WatchCloser() {
        std::lock_guard<std::mutex> lock(watch_mutex);
        if (watch_client && watch_shut_down.load(std::memory_order_acquire) != watch_generation)
            jack_client_close(watch_client);
        watch_client = nullptr;
    }
} watch_closer;
#endif

}  // namespace

bool jack_watch_available() noexcept {
#if defined(TOLVO_HAVE_JACK)
    return true;
#else
    return false;
#endif
}

std::uint64_t jack_attach_generation() {
#if defined(TOLVO_HAVE_JACK)
    std::lock_guard<std::mutex> lock(watch_mutex);
    attached_watch();
#endif
    return generation.load(std::memory_order_acquire);
}

bool jack_generation_gone(std::uint64_t g) noexcept { return generation.load(std::memory_order_acquire) != g; }

int jack_client_thread_priority() {
#if defined(TOLVO_HAVE_JACK)
    std::lock_guard<std::mutex> lock(watch_mutex);
    jack_client_t* c = attached_watch();
    if (!c || !jack_is_realtime(c)) return -1;
    return jack_client_real_time_priority(c);
#else
    return -1;
#endif
}

}  // namespace tolvo
