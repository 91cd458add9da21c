// Speed of the main window, with a real router.
//
//   refresh_dense      one display refresh (position, 8 family sliders, 16
//                      channel rows) while a dense song plays: 16 channels,
//                      a note on each every 20 ms, controllers and program
//                      changes moving. Goal: median under 2 ms.
//   startup_with_synth from creating the router to a shown window with the
//                      internal synthesizer chosen, its child process
//                      started and reporting ready. Goal: under 1 s.
//
// Measure in a Release build without sanitizers. The internal synthesizer
// runs as a child of this binary (its main dispatches child starts like the
// program's) and renders through FluidSynth's "file" driver, so no sound
// card is needed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/settings.h"
#include "gui/window/main_window.h"
#include "engine/midi_router.h"
#include "midi/output_port.h"
#include "synth/child_main.h"
#include "tests/support/smf_builder.h"

namespace {

using Clock = std::chrono::steady_clock;
using tolvo::test::Bytes;

// Takes every message and does nothing, like a port that never blocks.
class SilentPort : public tolvo::OutputPort {
public:
    bool send(const tolvo::MidiMessage&, const std::uint8_t*, std::size_t) noexcept override { return true; }
    void close() noexcept override {}
    std::string name() const override { return "silent"; }
};

// 30 s, 16 channels, per channel a note every 20 ms, a CC7 and CC11 change
// every 100 ms and a program change every second.
Bytes dense_song() {
    Bytes track;
    auto put = [&](std::uint32_t delta, std::initializer_list<std::uint8_t> msg) {
        const Bytes d = tolvo::test::vlq(delta);
        track.insert(track.end(), d.begin(), d.end());
        track.insert(track.end(), msg);
    };
    // 960 ticks per second at the default tempo; a 20 ms step is 19 ticks.
    constexpr std::uint32_t STEP = 19;
    for (int step = 0; step < 1500; ++step) {
        std::uint32_t delta = STEP;
        for (std::uint8_t ch = 0; ch < 16; ++ch) {
            const auto note = static_cast<std::uint8_t>(40 + (step + ch) % 40);
            if (step % 50 == 0) {
                put(delta, {std::uint8_t(0xC0 | ch), std::uint8_t((step / 50 + ch * 7) % 128)});
                delta = 0;
            }
            if (step % 5 == 0) {
                put(delta, {std::uint8_t(0xB0 | ch), 7, std::uint8_t(60 + step % 60)});
                put(0, {std::uint8_t(0xB0 | ch), 11, std::uint8_t(127 - step % 60)});
                delta = 0;
            }
            put(delta, {std::uint8_t(0x90 | ch), note, 90});
            delta = 0;
            put(0, {std::uint8_t(0x80 | ch), std::uint8_t(40 + (step + ch + 39) % 40), 0});
        }
    }
    put(0, {0xFF, 0x2F, 0x00});
    return tolvo::test::SmfBuilder(0, 480).track(track).bytes();
}

tolvo::MainWindowOptions bench_options() {
    tolvo::MainWindowOptions options;
    options.lyric_port = 0;
    options.lyric_host = "127.0.0.1";
    return options;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void refresh_dense(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dense.mid"));
    {
        const Bytes song = dense_song();
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the song");
            return;
        }
        f.write(reinterpret_cast<const char*>(song.data()), static_cast<qint64>(song.size()));
    }
    tolvo::settings() = tolvo::Settings{};
    tolvo::settings().midi_output = "Virtual Output: TOLVO_OUT";
    tolvo::MidiRouter router;
    tolvo::MainWindow window(router, bench_options());
    window.ui_timer->stop();  // the benchmark calls the refresh itself
    router.set_out_port(std::make_unique<SilentPort>());
    window.show();
    window.open_midi_from_external(path);
    router.play_from(0.0);

    std::vector<double> ms;
    for (auto _ : state) {
        // Lets the song move on and the pump record what was played, as
        // between two real refreshes (shortened from 80 ms).
        const auto until = Clock::now() + std::chrono::milliseconds(20);
        while (Clock::now() < until) QApplication::processEvents(QEventLoop::AllEvents, 5);
        const auto t0 = Clock::now();
        window.update_table();
        const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(elapsed);
        ms.push_back(elapsed * 1e3);
    }
    state.counters["median_ms"] = median(ms);
    state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
    router.stop_playback();
}
BENCHMARK(refresh_dense)->UseManualTime()->Iterations(400)->Unit(benchmark::kMicrosecond);

void startup_with_synth(benchmark::State& state) {
    const std::vector<std::string> outputs = tolvo::MidiRouter::available_outputs();
    if (std::find(outputs.begin(), outputs.end(), tolvo::INTERNAL_TSF_NAME) == outputs.end()) {
        state.SkipWithError("FluidSynth is not available");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        tolvo::settings() = tolvo::Settings{};
        tolvo::settings().midi_output = tolvo::INTERNAL_TSF_NAME;
        const auto t0 = Clock::now();
        auto router = std::make_unique<tolvo::MidiRouter>();
        auto window = std::make_unique<tolvo::MainWindow>(*router, bench_options());
        window->show();
        QApplication::processEvents();
        const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(elapsed);
        ms.push_back(elapsed * 1e3);
        if (!router->synth_child()) state.SkipWithError("the synthesizer did not start");
        window->close();
        window.reset();
        router.reset();
    }
    state.counters["median_ms"] = median(ms);
}
BENCHMARK(startup_with_synth)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (tolvo::is_child_process_invocation(argc, argv)) return tolvo::run_child_process(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir data;
    qputenv("TOLVO_DATA_DIR", QFile::encodeName(data.path()));
    if (qEnvironmentVariableIsEmpty("TOLVO_AUDIO_DRIVER")) {
        qputenv("TOLVO_AUDIO_DRIVER", "file");
        qputenv("TOLVO_AUDIO_FILE", QFile::encodeName(data.filePath(QStringLiteral("synth.raw"))));
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
