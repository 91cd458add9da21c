// The playback worker's send lateness at 25 %, 100 % and 200 % of the song's
// tempo, side by side in one run: the dense song from bench_router_song.h,
// played to no port for the same stretch of real time at each scale, and a
// run at 100 % with a live change every second (to 120 % and back) for the
// cost of re-timing. Measure in a Release build without sanitizers.
//
//   bench_tempo_lateness [SECONDS_PER_RUN]   (default 20)

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

#include "bench/engine/bench_router_song.h"
#include "engine/midi_router.h"
#include "engine/playback_clock.h"
#include "engine/ports/null_output_port.h"

namespace {

struct Run {
    const char* name;
    int percent;
    bool live_changes;
};

void measure(const std::string& path, const Run& run, double seconds) {
    tolvo::MidiRouter router;
    router.set_out_port(std::make_unique<tolvo::NullOutputPort>());
    router.load_midi_song(path);
    router.set_tempo_for_new_song(run.percent);
    router.enable_send_timing(router.song_events()->events.size() * 2);
    router.play_from(0.0);
    const double until = tolvo::mono_now() + seconds;
    int changes = 0;
    while (tolvo::mono_now() < until && router.is_playing()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(run.live_changes ? 1000 : 50));
        router.process_events();
        if (run.live_changes) router.set_tempo_percent(++changes % 2 ? 120 : 100);
    }
    const double position = router.song_position();
    router.stop_playback();
    const tolvo::SendTimingReport r = router.send_timing_report();
    std::printf("%-16s %6d %9zu %10.1f %12.4f %12.4f %12.4f\n", run.name, run.percent, r.events, position,
                r.lateness_median_ms, r.lateness_p99_ms, r.lateness_max_ms);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    const std::string path = "/tmp/tolvo-bench-tempo-" + std::to_string(getpid()) + ".mid";
    tolvo::bench::write_song(path, tolvo::bench::make_song(tolvo::bench::dense_shape()));
    std::printf("%.0f s of real time per run, dense song (16 channels, 32nd notes at 180 BPM), no port\n",
                seconds);
    std::printf("%-16s %6s %9s %10s %12s %12s %12s\n", "run", "tempo%", "sends", "song_s", "median_ms",
                "p99_ms", "max_ms");
    const Run runs[] = {{"scale", 25, false}, {"scale", 100, false}, {"scale", 200, false},
                        {"live-changes", 100, true}};
    for (const Run& run : runs) measure(path, run, seconds);
    std::remove(path.c_str());
    return 0;
}
