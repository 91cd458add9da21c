// Router costs on the GUI thread: loading a typical song (robust load, timed
// list, lyrics and chords, timeline) and one event pump with a burst of
// controller messages queued. Measure in a Release build without sanitizers.
//
// The playback worker's timing is measured by tolvo-play --timing-report on
// the dense song from bench_router_gen (target bench_router_lateness).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "bench/engine/bench_router_song.h"
#include "engine/midi_router.h"
#include "engine/ports/null_output_port.h"

namespace {

std::string typical_song_path() {
    static const std::string path = [] {
        const std::string p = "/tmp/tolvo-bench-router-typical-" + std::to_string(getpid()) + ".mid";
        tolvo::bench::write_song(p, tolvo::bench::make_song(tolvo::bench::typical_shape()));
        return p;
    }();
    return path;
}

void BM_LoadMidiSong(benchmark::State& state) {
    const std::string path = typical_song_path();
    tolvo::MidiRouter router;
    router.set_out_port(std::make_unique<tolvo::NullOutputPort>());
    for (auto _ : state) {
        router.load_midi_song(path);
        benchmark::DoNotOptimize(router.song_events());
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    long size = 0;
    if (f) {
        std::fseek(f, 0, SEEK_END);
        size = std::ftell(f);
        std::fclose(f);
    }
    state.counters["file_kb"] = static_cast<double>(size) / 1024.0;
    state.counters["events"] = static_cast<double>(router.song_events()->events.size());
}
BENCHMARK(BM_LoadMidiSong)->Unit(benchmark::kMillisecond);

// 1000 controller messages from the surface: fader moves on all eight
// families (each re-sends the volumes of its channels) mixed with buttons.
void BM_PumpControllerBurst(benchmark::State& state) {
    tolvo::MidiRouter router;
    router.set_out_port(std::make_unique<tolvo::NullOutputPort>());
    int sink = 0;
    QObject::connect(&router, &tolvo::MidiRouter::nano_activity, [&sink](const QString& s) { sink += s.size(); });
    QObject::connect(&router, &tolvo::MidiRouter::state_changed, [&sink] { ++sink; });
    // Every channel has a family and a volume, so each fader move sends.
    for (int ch = 0; ch < 16; ++ch) {
        router._handle_qmidi_message(tolvo::MidiMessage::program_change(ch, ch * 8));
        router._handle_qmidi_message(tolvo::MidiMessage::control_change(ch, 7, 100));
    }
    const int burst = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < burst; ++i) {
            const int control = (i % 10 < 8) ? i % 8 : 43;
            router._nano_callback(tolvo::MidiMessage::control_change(0, control, i % 128));
        }
        state.ResumeTiming();
        router.process_events();
    }
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_PumpControllerBurst)->Arg(1000)->Unit(benchmark::kMicrosecond);

// One message through the filtered output path, uncontended.
void BM_OutputPath(benchmark::State& state) {
    tolvo::MidiRouter router;
    router.set_out_port(std::make_unique<tolvo::NullOutputPort>());
    router.set_transpose(3);
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(router._send_to_output(tolvo::MidiMessage::note_on(n & 15, 60, 100)));
        ++n;
    }
}
BENCHMARK(BM_OutputPath);

}  // namespace

BENCHMARK_MAIN();
