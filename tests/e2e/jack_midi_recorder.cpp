// Records the MIDI another program sends, as a line per message on standard
// output, for the end-to-end test that drives the real Tolvo window.
//
//   jack_midi_recorder --client NAME --follow PORT_SUFFIX
//       waits for an output port whose name ends with PORT_SUFFIX (the
//       program's own virtual port appears only once the program runs) and
//       connects to it;
//   jack_midi_recorder --client NAME --virtual PORT
//       opens an input port of its own that the program can choose as its
//       output before the program starts.
//
// Lines: "# ready", "# connected NAME" and "T HH HH ..." with T in seconds of
// CLOCK_MONOTONIC (the clock of Python's time.monotonic, so the test can put
// its own commands on the same axis). Runs until SIGTERM or SIGINT.

#include <rtmidi/RtMidi.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

std::mutex g_out_mutex;

double monotonic_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void emit_line(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_out_mutex);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::mutex g_pending_mutex;
std::vector<std::string> g_pending;

// Runs in JACK's process thread: no output here, which would make the
// recorder miss cycles in a burst (a load's reset is some 200 messages).
// The arrival time is taken here rather than from RtMidi's delta times, which
// start at the first message and would need a second clock to anchor them.
void on_message(double, std::vector<unsigned char>* message, void*) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6f", monotonic_seconds());
    std::string line = buf;
    for (unsigned char b : *message) {
        std::snprintf(buf, sizeof buf, " %02x", b);
        line += buf;
    }
    std::lock_guard<std::mutex> lock(g_pending_mutex);
    g_pending.push_back(std::move(line));
}

void write_pending() {
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(g_pending_mutex);
        lines.swap(g_pending);
    }
    for (const std::string& line : lines) emit_line(line);
}

bool ends_with(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

int usage() {
    std::fprintf(stderr, "usage: jack_midi_recorder --client NAME (--follow PORT_SUFFIX | --virtual PORT)\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string client = "tolvo-e2e-recorder";
    std::string follow;
    std::string virtual_port;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--client") {
            client = argv[i + 1];
        } else if (opt == "--follow") {
            follow = argv[i + 1];
        } else if (opt == "--virtual") {
            virtual_port = argv[i + 1];
        } else {
            return usage();
        }
    }
    if (argc % 2 == 0 || follow.empty() == virtual_port.empty()) return usage();

    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);

    try {
        RtMidiIn in(RtMidi::UNIX_JACK, client);
        in.ignoreTypes(false, true, true);  // SysEx is kept: the load sends a GM reset
        in.setErrorCallback(
            [](RtMidiError::Type, const std::string& text, void*) { std::fprintf(stderr, "recorder: %s\n", text.c_str()); },
            nullptr);
        in.setCallback(&on_message, nullptr);
        if (!virtual_port.empty()) {
            in.openVirtualPort(virtual_port);
            emit_line("# ready");
        } else {
            emit_line("# ready");
            // Polled often: everything the program sends before the
            // connection is lost to this recorder.
            bool connected = false;
            while (!g_stop && !connected) {
                const unsigned n = in.getPortCount();
                for (unsigned i = 0; i < n && !connected; ++i) {
                    const std::string name = in.getPortName(i);
                    if (!ends_with(name, follow)) continue;
                    in.openPort(i, "rec");
                    connected = true;
                    emit_line("# connected " + name);
                }
                if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                write_pending();
            }
        }
        while (!g_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            write_pending();
        }
        in.cancelCallback();
        in.closePort();
        write_pending();
    } catch (const RtMidiError& e) {
        std::fprintf(stderr, "recorder: %s\n", e.getMessage().c_str());
        return 1;
    }
    return 0;
}
