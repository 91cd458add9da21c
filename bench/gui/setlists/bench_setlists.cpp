// Speed of setlist work on the real window and router (offscreen platform).
//
//   song change gap   continuous play through a setlist of short songs: from
//                     the last event of song n to the first event of song
//                     n + 1, less the time song n + 1 itself waits before
//                     that event, at the point where the router hands each
//                     message to its port. Goal: under 30 ms.
//   length fill-in    a setlist of 300 songs of which 200 have no length
//                     (files of 50 kB to 10 MB): the longest stall of the
//                     GUI thread while the lengths fill in (goal: under
//                     16 ms) and the time until all are in (goal: 2 s).
//   redraw            _reload_setlists and _reload_songs with 300 songs in
//                     the shown setlist. Goal: under 5 ms each.
//
// Measure in a Release build without sanitizers:
//   QT_QPA_PLATFORM=offscreen bench_setlists
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "bench/support/bench_window.h"
#include "bench/support/timing_port.h"
#include "core/setlists.h"
#include "core/settings.h"
#include "engine/midi_router.h"
#include "gui/setlists/length_worker.h"
#include "gui/window/main_window.h"
#include "gui/setlists/setlist_flow.h"
#include "gui/setlists/setlist_panel.h"
#include <QListWidget>
#include "midi/output_port.h"
#include "tests/support/smf_builder.h"

namespace {

using Clock = std::chrono::steady_clock;
using tolvo::test::Bytes;
using tolvo::bench::TimingPort;
using tolvo::bench::put;
using tolvo::bench::run_until;
using tolvo::bench::Window;

Bytes finish(Bytes track) {
    put(track, 0, {0xFF, 0x2F, 0x00});
    return tolvo::test::SmfBuilder(0, 480).track(track).bytes();
}

// Song i: waits `lead_ticks`, then four notes of pitch 40 + i, a quarter
// second each (960 ticks a second).
Bytes short_song(int i, std::uint32_t lead_ticks) {
    Bytes track;
    const auto pitch = static_cast<std::uint8_t>(40 + i);
    std::uint32_t delta = lead_ticks;
    for (int n = 0; n < 4; ++n) {
        put(track, delta, {0x90, pitch, 90});
        put(track, 200, {0x80, pitch, 0});
        delta = 40;
    }
    return finish(track);
}

// About `bytes` of dense notes on one channel.
Bytes sized_song(std::size_t bytes) {
    Bytes track;
    track.reserve(bytes + 16);
    while (track.size() < bytes) {
        put(track, 2, {0x90, 60, 90});
        put(track, 2, {0x80, 60, 0});
    }
    return finish(track);
}

void write(const QString& path, const Bytes& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) std::abort();
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void song_change_gap() {
    QTemporaryDir data;
    constexpr int SONGS = 12;
    constexpr std::uint32_t LEAD = 96;  // 0.1 s before the first note
    tolvo::Setlist gig("Gap");
    for (int i = 0; i < SONGS; ++i) {
        const QString path = data.filePath(QStringLiteral("s%1.mid").arg(i));
        write(path, short_song(i, i == 0 ? 0 : LEAD));
        gig.songs.emplace_back(path.toStdString(), 1.0);
    }
    tolvo::save_setlists({gig}, data.filePath(QStringLiteral("setlists.xml")));
    tolvo::settings() = tolvo::Settings{};
    tolvo::settings().continuous_play = true;
    Window w(data.path());
    auto port = std::make_unique<TimingPort>();
    port->sent.reserve(100000);
    TimingPort* timing = port.get();
    w.router->set_out_port(std::move(port));

    w.window->setlist_flow->_on_setlist_song_activated(gig.songs[0].path, 0, 0, true);
    run_until([&] { return w.window->position._current_song_index == SONGS - 1 && !w.router->is_playing(); },
              30000);

    std::vector<double> gaps;
    std::lock_guard<std::mutex> lock(timing->mutex);
    for (int i = 1; i < SONGS; ++i) {
        Clock::time_point last_prev{}, first_next{};
        bool have_next = false;
        for (const auto& s : timing->sent) {
            if (s.note == 40 + i - 1) last_prev = s.at;
            if (!have_next && s.type == tolvo::MsgType::note_on && s.note == 40 + i) {
                first_next = s.at;
                have_next = true;
            }
        }
        if (have_next) gaps.push_back(ms(first_next - last_prev) - 100.0);
    }
    std::sort(gaps.begin(), gaps.end());
    if (gaps.empty()) {
        std::printf("song change gap: no song change recorded\n");
        return;
    }
    std::printf("song change gap (%zu changes, continuous play): median %.1f ms, max %.1f ms (goal < 30 ms)\n",
                gaps.size(), gaps[gaps.size() / 2], gaps.back());
}

void length_fill_in() {
    QTemporaryDir data;
    const Bytes small = sized_song(50 * 1000), medium = sized_song(1000 * 1000), large = sized_song(10 * 1000 * 1000);
    tolvo::Setlist big("Big");
    for (int i = 0; i < 300; ++i) {
        const QString path = data.filePath(QStringLiteral("song%1.mid").arg(i));
        const bool unknown = i % 3 != 0;
        if (unknown) {
            // Every twentieth 10 MB, every fifth 1 MB, the rest 50 kB.
            write(path, i % 20 == 1 ? large : i % 5 == 1 ? medium : small);
            big.songs.emplace_back(path.toStdString());
        } else {
            write(path, small);
            big.songs.emplace_back(path.toStdString(), 123.0);
        }
    }
    tolvo::settings() = tolvo::Settings{};

    // The 1 ms timer sees every stall of the GUI thread as a late tick.
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    Clock::time_point last = Clock::now();
    double worst = 0.0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        worst = std::max(worst, ms(now - last));
        last = now;
    });

    // Added in memory, as one built during the run is.
    Window w(data.path());
    tolvo::SetlistPanel& panel = *w.window->setlist_group;
    // What the probe sees with nothing to do: the machine's own noise.
    last = Clock::now();
    probe.start();
    run_until([] { return false; }, 1000);
    probe.stop();
    std::printf("length fill-in: longest probe gap with the window idle %.1f ms\n", worst);
    worst = 0.0;
    w.window->setlists.push_back(big);
    const auto shown = Clock::now();
    panel._reload_setlists();
    panel.lst_setlists->setCurrentRow(static_cast<int>(w.window->setlists.size()) - 1);
    const double construct = ms(Clock::now() - shown);
    std::printf("length fill-in: %zu jobs queued when shown\n", panel.length_worker()->queued());
    last = Clock::now();
    probe.start();
    run_until([&] { return panel.length_worker() && panel.length_worker()->idle(); }, 60000);
    const double all_in = ms(Clock::now() - shown);
    probe.stop();
    int known = 0, errors = 0;
    for (const auto& s : w.window->setlists.back().songs) {
        known += s.length ? 1 : 0;
        errors += s.length_error ? 1 : 0;
    }
    if (errors > 0) std::printf("length fill-in: %d songs could not be read\n", errors);
    std::printf("length fill-in: %d of 300 known, all in %.0f ms after showing (goal < 2000 ms; showing took "
                "%.1f ms); longest GUI stall %.1f ms (goal < 16 ms)\n",
                known, all_in, construct, worst);

    constexpr int ROUNDS = 50;
    std::vector<double> setlists_ms, songs_ms;
    for (int r = 0; r < ROUNDS; ++r) {
        auto t0 = Clock::now();
        panel._reload_setlists();
        auto t1 = Clock::now();
        panel._reload_songs(panel.lst_setlists->currentRow());
        auto t2 = Clock::now();
        setlists_ms.push_back(ms(t1 - t0));
        songs_ms.push_back(ms(t2 - t1));
    }
    std::sort(setlists_ms.begin(), setlists_ms.end());
    std::sort(songs_ms.begin(), songs_ms.end());
    std::printf("redraw with 300 songs (%d rounds): _reload_setlists median %.2f ms max %.2f ms (it redraws the "
                "songs too); _reload_songs median %.2f ms max %.2f ms (goal < 5 ms)\n",
                ROUNDS, setlists_ms[ROUNDS / 2], setlists_ms.back(), songs_ms[ROUNDS / 2], songs_ms.back());
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("JACK_NO_START_SERVER", "1");
    QApplication app(argc, argv);
    song_change_gap();
    length_fill_in();
    return 0;
}
