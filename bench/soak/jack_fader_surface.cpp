// A control surface for the soak: a JACK MIDI output port that moves the
// eight family faders (controllers 0-7) up and down, one fader step every
// few milliseconds, as a performer riding the mix all evening does.
//
//   soak_fader_surface --client NAME --port NAME [--every-ms N]
//
// Prints "# ready" once the port exists and "# sent N" when it ends. Ends on
// SIGTERM or SIGINT (status 0) or when the JACK server goes away (status 3):
// the soak starts a new one after each restart of the server.

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

namespace {

volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

std::atomic<bool> g_server_gone{false};
void on_shutdown(void*) { g_server_gone = true; }

struct Surface {
    jack_port_t* port = nullptr;
    jack_ringbuffer_t* ring = nullptr;  // 3-byte messages from the main thread
};

// Real-time thread: hands over what the main thread queued, in order.
int process(jack_nframes_t frames, void* arg) {
    auto* s = static_cast<Surface*>(arg);
    void* buffer = jack_port_get_buffer(s->port, frames);
    jack_midi_clear_buffer(buffer);
    unsigned char msg[3];
    while (jack_ringbuffer_read_space(s->ring) >= sizeof msg) {
        jack_ringbuffer_read(s->ring, reinterpret_cast<char*>(msg), sizeof msg);
        if (jack_midi_event_write(buffer, 0, msg, sizeof msg) != 0) break;  // full cycle: dropped, as a cable would
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string client_name = "soak-surface";
    std::string port_name = "faders";
    int every_ms = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--client") {
            client_name = argv[i + 1];
        } else if (opt == "--port") {
            port_name = argv[i + 1];
        } else if (opt == "--every-ms") {
            every_ms = std::stoi(argv[i + 1]);
        } else {
            std::fprintf(stderr, "usage: soak_fader_surface --client NAME --port NAME [--every-ms N]\n");
            return 2;
        }
    }
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);

    jack_status_t status{};
    jack_client_t* client = jack_client_open(client_name.c_str(), JackNoStartServer, &status);
    if (!client) {
        std::fprintf(stderr, "surface: no JACK server (status 0x%x)\n", static_cast<unsigned>(status));
        return 1;
    }
    Surface s;
    s.ring = jack_ringbuffer_create(1 << 16);
    s.port = jack_port_register(client, port_name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client, &process, &s);
    jack_on_shutdown(client, &on_shutdown, nullptr);
    if (!s.port || jack_activate(client) != 0) {
        std::fprintf(stderr, "surface: cannot register or activate the port\n");
        return 1;
    }
    std::printf("# ready\n");
    std::fflush(stdout);

    // Each fader sweeps 0..127..0 at its own speed, so values cross the
    // window's slider positions from both sides (the pickup rule).
    int value[8];
    int step[8];
    for (int f = 0; f < 8; ++f) {
        value[f] = (f * 16) % 128;
        step[f] = 1 + f % 3;
    }
    unsigned long long sent = 0;
    for (int tick = 0; !g_stop && !g_server_gone; ++tick) {
        const int f = tick % 8;
        value[f] += step[f];
        if (value[f] > 127 || value[f] < 0) {
            step[f] = -step[f];
            value[f] += 2 * step[f];
        }
        const unsigned char msg[3] = {0xB0, static_cast<unsigned char>(f), static_cast<unsigned char>(value[f])};
        if (jack_ringbuffer_write_space(s.ring) >= sizeof msg) {
            jack_ringbuffer_write(s.ring, reinterpret_cast<const char*>(msg), sizeof msg);
            ++sent;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(every_ms));
    }
    std::printf("# sent %llu\n", sent);
    std::fflush(stdout);
    if (g_server_gone) {
        // The client of a dead server is left alone: closing it could touch
        // what the server took with it.
        return 3;
    }
    jack_deactivate(client);
    jack_client_close(client);
    jack_ringbuffer_free(s.ring);
    return 0;
}
