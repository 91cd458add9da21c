// Send lateness of the playback worker while the real main window runs: its
// 10 ms event pump, its 80 ms display refresh (position, family sliders, the
// 16 flashing channel rows) and its lyrics server, all on the GUI thread as
// in the program, with the song played to no port.
//
//   bench_window_lateness [--timing-dump FILE] [--slider-hz N] [--synth]
//                         [--seconds S] [SONG.mid]
//
// Without a song the dense song of the router benchmark is generated (2 min,
// 16 channels, 32nd notes at 180 BPM). The JSON line printed at the end has
// the keys of `tolvo-play --timing-report`, so the two runs on the same song
// compare directly (target bench_window_lateness_run runs them back to back),
// plus how many refreshes ran; --timing-dump writes every lateness in ns, one
// per line, in sending order, as tolvo-play does. --slider-hz moves the
// audio panel's gain slider N times a second while the song plays, as a
// performer dragging it would, and reports how long each move kept the GUI
// thread; --synth runs the real synthesizer child behind the window so the
// moves reach it (the song itself still goes to no port); --seconds ends the
// run early. Measure in a Release build
// without sanitizers; the Qt platform is offscreen unless QT_QPA_PLATFORM
// says otherwise.

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QSlider>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/settings.h"
#include "gui/devices/audio_panel.h"
#include "bench/engine/bench_router_song.h"
#include "gui/window/main_window.h"
#include "gui/player/player_controls.h"
#include "engine/midi_router.h"
#include "engine/ports/null_output_port.h"
#include "synth/child_main.h"

namespace {

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    if (tolvo::is_child_process_invocation(argc, argv)) return tolvo::run_child_process(argc, argv);
    std::string song;
    std::string dump;
    int slider_hz = 0;
    bool synth = false;
    double seconds = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--timing-dump" && i + 1 < argc) {
            dump = argv[++i];
        } else if (a == "--slider-hz" && i + 1 < argc) {
            slider_hz = std::atoi(argv[++i]);
        } else if (a == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (a == "--synth") {
            synth = true;
        } else if (song.empty() && !a.empty() && a[0] != '-') {
            song = a;
        } else {
            std::fprintf(stderr,
                         "usage: bench_window_lateness [--timing-dump FILE] [--slider-hz N] [--synth] "
                         "[--seconds S] [SONG.mid]\n");
            return 2;
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // No JACK server is started for a port that is replaced below.
    qputenv("JACK_NO_START_SERVER", "1");
    // No sound card: the child renders into nothing, at the same cost.
    if (qEnvironmentVariableIsEmpty("TOLVO_AUDIO_DRIVER")) qputenv("TOLVO_AUDIO_DRIVER", "none");
    QTemporaryDir data;
    qputenv("TOLVO_DATA_DIR", QFile::encodeName(data.path()));
    QApplication app(argc, argv);

    const bool generate = song.empty();
    if (generate) song = data.filePath(QStringLiteral("dense.mid")).toStdString();
    if (generate && !tolvo::bench::write_song(song, tolvo::bench::make_song(tolvo::bench::dense_shape()))) {
        std::fprintf(stderr, "bench_window_lateness: cannot write %s\n", song.c_str());
        return 1;
    }

    // The virtual output rather than the internal synthesizer, which would
    // start a child process; the port is then swapped for one that takes
    // every message at no cost, as tolvo-play does for its timing report.
    tolvo::settings() = tolvo::Settings{};
    tolvo::settings().midi_output = synth ? tolvo::INTERNAL_TSF_NAME : "Virtual Output: TOLVO_OUT";
    tolvo::MidiRouter router;
    tolvo::MainWindowOptions options;
    options.lyric_host = "127.0.0.1";
    options.lyric_port = 0;
    tolvo::MainWindow window(router, options);
    router.set_out_port(std::make_unique<tolvo::NullOutputPort>());
    if (synth && !router.synth_child()) {
        std::fprintf(stderr, "bench_window_lateness: the synthesizer did not start\n");
        return 1;
    }
    window.show();

    window.open_midi_from_external(QString::fromStdString(song));
    const auto timeline = router.song_events();
    if (!timeline || timeline->events.empty()) {
        std::fprintf(stderr, "bench_window_lateness: %s has nothing to play\n", song.c_str());
        return 1;
    }
    router.enable_send_timing(timeline->events.size());

    long refreshes = 0;
    QObject::connect(window.ui_timer, &QTimer::timeout, [&refreshes] { ++refreshes; });
    QObject::connect(&router, &tolvo::MidiRouter::song_finished, &app, &QApplication::quit);
    // The end may slip past the pump between two of its runs; the worker
    // being gone says the same.
    QTimer end_check;
    QObject::connect(&end_check, &QTimer::timeout, [&] {
        if (!router.is_playing() && !router.is_paused() && router.wait_for_worker(0.0)) app.quit();
    });
    // Play as the Play button does, once the event loop runs.
    QTimer::singleShot(0, window.player, [&] {
        window.player->_toggle_playback();
        end_check.start(100);
    });
    // The slider moves as a drag does: one value change per tick, each one
    // pushed to the synthesizer by the window's own handler.
    std::vector<double> move_ms;
    move_ms.reserve(1 << 16);
    QTimer slider;
    if (slider_hz > 0) {
        QSlider* gain = window.audio_panel->slider_gain;
        QObject::connect(&slider, &QTimer::timeout, [&move_ms, gain] {
            const int next = (gain->value() + 7) % 101;
            QElapsedTimer t;
            t.start();
            gain->setValue(next);
            move_ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        });
        slider.setTimerType(Qt::PreciseTimer);
        slider.start(1000 / slider_hz);
    }
    if (seconds > 0) QTimer::singleShot(static_cast<int>(seconds * 1000), &app, [&] {
        router.stop_playback();
        app.quit();
    });
    app.exec();
    slider.stop();

    const tolvo::SendTimingReport r = router.send_timing_report();
    std::printf(
        "{\"events\": %zu, \"lateness_median_ms\": %.4f, \"lateness_p99_ms\": %.4f, "
        "\"lateness_max_ms\": %.4f, \"drift_ms\": %.4f, \"window_refreshes\": %ld, \"slider_moves\": %zu, "
        "\"slider_move_median_ms\": %.4f, \"slider_move_max_ms\": %.4f}\n",
        r.events, r.lateness_median_ms, r.lateness_p99_ms, r.lateness_max_ms, r.drift_ms, refreshes, move_ms.size(),
        percentile(move_ms, 0.5), percentile(move_ms, 1.0));
    if (!dump.empty()) {
        if (std::FILE* f = std::fopen(dump.c_str(), "w")) {
            for (std::int64_t ns : router.send_timing_samples()) std::fprintf(f, "%lld\n", static_cast<long long>(ns));
            std::fclose(f);
        }
    }
    window.close();
    return 0;
}
