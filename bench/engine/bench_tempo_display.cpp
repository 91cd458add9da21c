// The position display around a live tempo change: the window reads the song
// position once a refresh (80 ms); a change of the tempo control takes effect
// one look-ahead plus a wait slice later (after what the output already
// holds), so the display bends a little after the control moved. This
// measures, over many changes between 100 % and 120 % and back, how far each
// refresh's step of the position differs from a display that followed the
// control at once, in refreshes' worth of motion, and whether the position
// ever ran backwards. Goal: the gap stays within one refresh.
//
// The output is a stand-in with the look-ahead of a JACK port at 1024 frames
// (21.3 ms plus the margin); no messages go anywhere. Measure in a Release
// build without sanitizers.
//
//   bench_tempo_display [CHANGES]   (default 40)

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "bench/engine/bench_router_song.h"
#include "engine/midi_router.h"
#include "engine/playback_clock.h"
#include "engine/ports/null_output_port.h"

namespace {

constexpr int REFRESH_MS = 80;  // the window's display refresh
constexpr std::int64_t LOOKAHEAD_NS = 21'333'333 + 500'000;

class LookaheadPort : public tolvo::NullOutputPort {
public:
    std::int64_t lookahead_ns() const noexcept override { return LOOKAHEAD_NS; }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int changes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    const std::string path = "/tmp/tolvo-bench-display-" + std::to_string(getpid()) + ".mid";
    tolvo::bench::write_song(path, tolvo::bench::make_song(tolvo::bench::dense_shape()));

    tolvo::MidiRouter router;
    router.set_out_port(std::make_unique<LookaheadPort>());
    router.load_midi_song(path);
    router.play_from(0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // Refreshes two before and four after each change, at the window's pace
    // but not in step with the change (as a performer's click would fall).
    std::vector<double> gap_refreshes;  // |step - ideal step| / one refresh's motion at 100 %
    int backwards = 0;
    double scale = 1.0;
    for (int c = 0; c < changes && router.is_playing(); ++c) {
        std::this_thread::sleep_for(std::chrono::milliseconds(REFRESH_MS * 2 + 13 * (c % 6)));
        double last_t = tolvo::mono_now();
        double last_p = router.song_position();
        std::this_thread::sleep_for(std::chrono::milliseconds(REFRESH_MS / 2 + 7 * (c % 5)));
        const double new_scale = scale == 1.0 ? 1.2 : 1.0;
        const double changed_at = tolvo::mono_now();
        router.set_tempo_percent(static_cast<int>(std::lround(new_scale * 100)));
        for (int r = 0; r < 4; ++r) {
            const double next = last_t + REFRESH_MS / 1000.0;
            std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, next - tolvo::mono_now())));
            const double t = tolvo::mono_now();
            const double p = router.song_position();
            if (p < last_p) ++backwards;
            // The ideal display: the old scale until the control moved, the
            // new one from then on.
            const double before = std::clamp(changed_at, last_t, t) - last_t;
            const double ideal = before * scale + (t - last_t - before) * new_scale;
            gap_refreshes.push_back(std::abs((p - last_p) - ideal) / (REFRESH_MS / 1000.0));
            last_t = t;
            last_p = p;
        }
        scale = new_scale;
    }
    router.stop_playback();
    std::remove(path.c_str());

    std::sort(gap_refreshes.begin(), gap_refreshes.end());
    const auto at = [&](double q) {
        return gap_refreshes[static_cast<std::size_t>(std::ceil(q * static_cast<double>(gap_refreshes.size()))) - 1];
    };
    std::printf("%d changes between 100 %% and 120 %%, look-ahead %.1f ms, refresh %d ms\n", changes,
                static_cast<double>(LOOKAHEAD_NS) / 1e6, REFRESH_MS);
    std::printf("display gap against an instant change: median %.3f, p99 %.3f, max %.3f refreshes (goal <= 1)\n",
                at(0.5), at(0.99), gap_refreshes.back());
    std::printf("position ran backwards: %d times\n", backwards);
    return gap_refreshes.back() <= 1.0 && backwards == 0 ? 0 : 1;
}
