// Built and run by the ThreadSanitizer build only (scripts/tsan.sh): a race
// planted in a JACK process callback must still be reported with the
// suppressions of tests/tsan.supp in force. Every JACK callback of ours is
// called from libjack, so its stacks end in libjack: a suppression naming
// the library as a whole silenced every race in them, and this run fails
// when one comes back.

#include <jack/jack.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Written on JACK's process thread, read on the main thread, unguarded on
// purpose.
int planted_in_callback = 0;

int process(jack_nframes_t, void*) {
    ++planted_in_callback;
    return 0;
}

}  // namespace

int main() {
    jack_status_t status{};
    jack_client_t* client = jack_client_open("tolvo-tsan-canary", JackNoStartServer, &status);
    if (!client) {
        std::fprintf(stderr, "no JACK server\n");
        return 1;
    }
    if (jack_set_process_callback(client, &process, nullptr) != 0 || jack_activate(client) != 0) {
        std::fprintf(stderr, "could not activate the client\n");
        return 1;
    }
    int seen = 0;
    for (int i = 0; i < 200 && seen < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        seen = planted_in_callback;
    }
    jack_client_close(client);
    std::printf("the callback ran %d times\n", seen);
    return 0;
}
