// When the song's notes arrive at another JACK program, against the song's
// own timeline: the JACK output port (each message at its frame) and
// RtMidi's JACK output (each message at the start of the next cycle), on the
// same song in one run, on the JACK server JACK_DEFAULT_SERVER names; and the
// JACK port again with the song at 80 % of its tempo, each note then due at
// its time / 0.8.
//
// Figures per output kind: the constant latency (median of arrival minus the
// note's time after play was pressed), the arrival error around it (median,
// p99, max), and the worker's own send lateness. Run it through
// jack_arrival.sh, which starts a server for each period. Release build.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/tolvo_core.h"
#include "engine/midi_router.h"
#include "engine/playback_clock.h"
#include "engine/ports/jack_output_port.h"
#include "engine/ports/rtmidi_output_port.h"
#include "support/dense_song.h"
#include "support/jack_midi_client.h"
#include "support/router_recording_port.h"

namespace {

using tolvo::test::DenseSong;
using tolvo::test::JackRecorder;

struct Figures {
    std::size_t notes = 0;
    std::size_t expected = 0;
    std::uint64_t stalls = 0;
    double latency_ms = 0.0;
    double median_ms = 0.0;
    double p99_ms = 0.0;
    double max_ms = 0.0;
    tolvo::SendTimingReport worker;
};

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())));
    return v[std::min(v.size() - 1, i == 0 ? 0 : i - 1)];
}

bool is_note(const std::vector<std::uint8_t>& b) {
    return b.size() == 3 && ((b[0] & 0xF0) == 0x80 || (b[0] & 0xF0) == 0x90);
}

Figures play_and_measure(tolvo::MidiRouter& router, const DenseSong& song, const std::string& path,
                         double lookahead_ms, int tempo_percent = 100) {
    Figures f;
    JackRecorder reader("tolvo-bench-reader");
    if (!reader.connect_to(std::string(":") + tolvo::DEFAULT_VIRTUAL_OUTPUT_NAME)) {
        std::fprintf(stderr, "could not connect to %s\n", tolvo::DEFAULT_VIRTUAL_OUTPUT_NAME);
        return f;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    router.load_midi_song(path);
    router.set_tempo_for_new_song(tempo_percent);
    const double scale = tempo_percent / 100.0;
    reader.wait_for(1 + 16 * 8);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::size_t skip = reader.count();
    router.enable_send_timing(song.messages.size());
    const std::uint64_t stalls_before = reader.stalls();

    // The reference every note's time counts from: the moment the worker
    // would have sent the song's start without a look-ahead (its published
    // start time less the look-ahead it added), on JACK's clock.
    const double offset_us = static_cast<double>(jack_get_time()) - static_cast<double>(tolvo::mono_now_ns()) / 1e3;
    router.play_from(0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double start_us = router.current_song_start_time().value_or(0.0) * 1e6 + offset_us - lookahead_ms * 1e3;
    while (router.is_playing()) {
        router.process_events();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    router.process_events();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    const std::vector<tolvo::test::StampedMessage> all = reader.received_stamped();
    std::vector<tolvo::test::StampedMessage> notes;
    for (std::size_t i = skip; i < all.size(); ++i)
        if (is_note(all[i].bytes)) notes.push_back(all[i]);
    f.notes = notes.size();
    f.expected = song.messages.size();
    f.stalls = reader.stalls() - stalls_before;
    f.worker = router.send_timing_report();

    // Note-ons are unique in the song: each found is matched to its time,
    // so a message JACK lost in a stalled cycle costs only itself.
    std::vector<double> late_us;
    for (const auto& n : notes) {
        if ((n.bytes[0] & 0xF0) != 0x90 || n.bytes[2] == 0) continue;
        const auto in_song = std::find_if(song.messages.begin(), song.messages.end(),
                                          [&](const DenseSong::Message& m) { return m.bytes == n.bytes; });
        if (in_song == song.messages.end()) continue;
        late_us.push_back(static_cast<double>(n.usecs) - (start_us + in_song->time / scale * 1e6));
    }
    if (late_us.empty()) return f;
    const double latency = percentile(late_us, 0.5);
    std::vector<double> error;
    for (double l : late_us) error.push_back(std::abs(l - latency));
    f.latency_ms = latency / 1e3;
    f.median_ms = percentile(error, 0.5) / 1e3;
    f.p99_ms = percentile(error, 0.99) / 1e3;
    f.max_ms = percentile(error, 1.0) / 1e3;
    return f;
}

void print(const char* kind, const Figures& f) {
    std::printf("%-14s %5zu/%-5zu %7.3f %7.3f %7.3f %7.3f   %6.3f %6.3f %6.3f   %llu\n", kind, f.notes, f.expected,
                f.latency_ms, f.median_ms, f.p99_ms, f.max_ms, f.worker.lateness_median_ms, f.worker.lateness_p99_ms,
                f.worker.lateness_max_ms, static_cast<unsigned long long>(f.stalls));
}

}  // namespace

int main(int argc, char** argv) {
    const int notes = argc > 1 ? std::atoi(argv[1]) : 1000;
    const DenseSong song = tolvo::test::make_dense_song(notes);
    tolvo::test::TempMidiFile file(song.smf);

    JackRecorder probe("tolvo-bench-probe");
    const double period = probe.period(), rate = probe.sample_rate();
    std::printf("JACK period %.0f frames at %.0f Hz (%.3f ms); %d notes, %zu messages\n", period, rate,
                1e3 * period / rate, notes, song.messages.size());
    probe.close();
    std::printf("%-14s %11s %7s %7s %7s %7s   %6s %6s %6s   %s\n", "output", "notes", "latency", "err-med",
                "err-p99", "err-max", "w-med", "w-p99", "w-max", "stalls");

    // The JACK port's look-ahead: one period plus its margin.
    const double lookahead_ms = 1e3 * period / rate + static_cast<double>(tolvo::JackOutputPort::MARGIN_NS) / 1e6;
    tolvo::MidiRouter router;
    router.start("", "", true);  // the JACK output port
    print("JACK port", play_and_measure(router, song, file.path(), lookahead_ms));
    print("JACK port 80%", play_and_measure(router, song, file.path(), lookahead_ms, 80));
    router.stop();

    std::string error;
    auto rtmidi = tolvo::RtMidiOutputPort::open_virtual(tolvo::DEFAULT_VIRTUAL_OUTPUT_NAME, error);
    if (!rtmidi) {
        std::fprintf(stderr, "RtMidi virtual port: %s\n", error.c_str());
        return 1;
    }
    router.set_out_port(std::move(rtmidi));
    print("RtMidi JACK", play_and_measure(router, song, file.path(), 0.0));
    router.stop();
    std::printf("(ms; latency: median arrival after the moment the worker would send without look-ahead;\n"
                " err: arrival around that constant latency;\n"
                " w-: the worker's send lateness; stalls: cycles where the server's clock jumped)\n");
    return 0;
}
