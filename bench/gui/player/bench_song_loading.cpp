// Loading songs off the GUI thread, on the real window and router
// (offscreen platform).
//
//   big load     a 200 MB song loaded from a setlist: the longest stall of
//                the GUI thread while it loads (goal: under 16 ms), the
//                time until it is in, and the peak memory of the process
//                (VmHWM) against the song's prepared form (what stays
//                resident once it is in) plus the file. Goal: peak growth
//                at most twice the prepared form plus the file.
//   song change  continuous play from a short song to a 10 MB song that
//                was prepared while the short one played: from the short
//                song's last message to the 10 MB song's first, less the
//                time that song waits before its first note, where the
//                router hands the messages to its port. Goal: under 5 ms.
//
// Measure in a Release build without sanitizers:
//   QT_QPA_PLATFORM=offscreen bench_song_loading [big|change] [MB]
// Each part runs in a process of its own, so that the peak memory is the
// big song's alone.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/support/bench_window.h"
#include "bench/support/timing_port.h"
#include "core/setlists.h"
#include "core/settings.h"
#include "engine/midi_router.h"
#include "gui/player/player_controls.h"
#include "gui/player/song_loader.h"
#include "gui/setlists/setlist_flow.h"
#include "gui/window/main_window.h"
#include "midi/output_port.h"
#include "tests/support/smf_builder.h"

namespace {

using Clock = std::chrono::steady_clock;
using tolvo::test::Bytes;
using tolvo::bench::TimingPort;
using tolvo::bench::put;
using tolvo::bench::run_until;
using tolvo::bench::Window;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A field of /proc/self/status in kB.
long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line[n] == ':') return std::stol(line.substr(n + 1));
    return -1;
}

// About `bytes` of notes on four channels, pitch `pitch` first; the first
// note `lead` ticks in (960 ticks a second).
void write_song(const QString& path, std::size_t bytes, std::uint8_t pitch, std::uint32_t lead) {
    Bytes track;
    track.reserve(bytes + 64);
    put(track, lead, {0x90, pitch, 90});
    put(track, 2, {0x80, pitch, 0});
    for (std::uint32_t i = 0; track.size() < bytes; ++i) {
        const auto ch = static_cast<std::uint8_t>(i % 4);
        const auto note = static_cast<std::uint8_t>(36 + i % 48);
        put(track, 2, {static_cast<std::uint8_t>(0x90 | ch), note, 90});
        put(track, 2, {static_cast<std::uint8_t>(0x80 | ch), note, 0});
    }
    put(track, 0, {0xFF, 0x2F, 0x00});
    const Bytes file = tolvo::test::SmfBuilder(0, 480).track(track).bytes();
    track.clear();
    track.shrink_to_fit();
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) std::abort();
    f.write(reinterpret_cast<const char*>(file.data()), static_cast<qint64>(file.size()));
}

// The longest gap between two turns of a 1 ms timer while `done` does not
// hold; `worst_at` gets when it ended, in ms from the start.
double longest_stall(const std::function<bool()>& done, int timeout_ms, double* worst_at = nullptr) {
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    double worst = 0.0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        if (ms(now - last) > worst) {
            worst = ms(now - last);
            if (worst_at) *worst_at = ms(now - start);
        }
        last = now;
    });
    probe.start();
    run_until(done, timeout_ms);
    return std::max(worst, ms(Clock::now() - last));
}

void big_load(std::size_t mb) {
    QTemporaryDir data;
    const QString small = data.filePath(QStringLiteral("small.mid"));
    const QString big = data.filePath(QStringLiteral("big.mid"));
    write_song(small, 2000, 40, 0);
    write_song(big, mb * 1000 * 1000, 41, 0);
    const double file_mb = static_cast<double>(QFile(big).size()) / 1e6;
    tolvo::Setlist gig("Big");
    gig.songs.emplace_back(small.toStdString(), 1.0);
    gig.songs.emplace_back(big.toStdString(), 1.0);
    tolvo::save_setlists({gig}, data.filePath(QStringLiteral("setlists.xml")));
    tolvo::settings() = tolvo::Settings{};
    Window w(data.path());
    tolvo::SetlistFlow& flow = *w.window->setlist_flow;
    tolvo::SongLoader& loader = w.window->player->song_loader();
    // The small song first, without preparing the big one beside it.
    flow._on_setlist_song_activated(small.toStdString(), 0, 0, false);
    run_until([&] { return !flow.loading(); }, 10000);
    loader.drop_prefetch();
    loader.wait_idle();
    run_until([] { return false; }, 300);
    const double idle = longest_stall([] { return false; }, 1000);

    const long base_kb = status_kb("VmRSS");
    const auto started = Clock::now();
    flow._on_setlist_song_activated(big.toStdString(), 0, 1, false);
    double stall_at = 0.0;
    const double stall = longest_stall([&] { return !flow.loading(); }, 600000, &stall_at);
    const double load_s = ms(Clock::now() - started) / 1000.0;
    const long loaded_peak_kb = status_kb("VmHWM");
    // The song is in; its chords are being found beside the window.
    double after_at = 0.0;
    const double after = longest_stall([] { return false; }, 2000, &after_at);
    // Resident once the reader's working copies are given back.
    loader.wait_idle();
    w.router->wait_for_chord_detection(600);
    run_until([] { return false; }, 300);
    const long peak_kb = status_kb("VmHWM");
    const double prepared_mb = static_cast<double>(status_kb("VmRSS") - base_kb) / 1000.0;
    const double peak_mb = static_cast<double>(peak_kb - base_kb) / 1000.0;
    const bool in = w.router->current_song_path() == big.toStdString();
    std::printf("big load: %.0f MB song %s in %.1f s; longest GUI stall %.1f ms, ending %.1f s into the load "
                "(goal < 16 ms; %.1f ms idle); in the 2 s after: %.1f ms\n",
                file_mb, in ? "loaded" : "NOT loaded", load_s, stall, stall_at / 1000.0, idle, after);
    std::printf("big load: peak RSS %.0f MB above the window before the load when the song was in\n",
                static_cast<double>(loaded_peak_kb - base_kb) / 1000.0);
    std::printf("big load: and once its chords were found, peak RSS %.0f MB above the window before the load (VmHWM %.0f MB); prepared form "
                "%.0f MB resident + file %.0f MB = %.0f MB; peak / (prepared + file) = %.2f (goal <= 2)\n",
                peak_mb, static_cast<double>(peak_kb) / 1000.0, prepared_mb, file_mb, prepared_mb + file_mb,
                peak_mb / (prepared_mb + file_mb));
}

void song_change(std::size_t mb) {
    QTemporaryDir data;
    constexpr int ROUNDS = 5;
    constexpr std::uint32_t LEAD = 96;  // 0.1 s before the big song's first note
    const QString first = data.filePath(QStringLiteral("first.mid"));
    const QString next = data.filePath(QStringLiteral("next.mid"));
    write_song(first, 400, 40, 0);  // about 0.2 s of notes
    write_song(next, mb * 1000 * 1000, 100, LEAD);
    tolvo::Setlist gig("Change");
    gig.songs.emplace_back(first.toStdString(), 1.0);
    gig.songs.emplace_back(next.toStdString(), 1.0);
    tolvo::save_setlists({gig}, data.filePath(QStringLiteral("setlists.xml")));
    tolvo::settings() = tolvo::Settings{};
    tolvo::settings().continuous_play = true;
    Window w(data.path());
    tolvo::SetlistFlow& flow = *w.window->setlist_flow;
    tolvo::SongLoader& loader = w.window->player->song_loader();

    std::vector<double> costs;
    for (int r = 0; r < ROUNDS; ++r) {
        auto port = std::make_unique<TimingPort>();
        port->sent.reserve(1000000);
        TimingPort* timing = port.get();
        w.router->set_out_port(std::move(port));
        // The first song waits (not playing) until the next one is prepared,
        // so that what is measured is the change itself.
        flow._on_setlist_song_activated(first.toStdString(), 0, 0, false);
        run_until([&] { return !flow.loading() && loader.prefetch_ready(); }, 120000);
        // A second end of the same song within a moment would be taken for an echo.
        run_until([] { return false; }, 1000);
        if (!loader.prefetch_ready()) {
            std::printf("song change: the next song was not prepared\n");
            return;
        }
        w.window->player->start_playing(0.0);
        run_until([&] { return w.router->current_song_path() == next.toStdString() && w.router->is_playing(); },
                  30000);
        run_until([] { return false; }, 300);
        w.router->stop_playback();
        std::lock_guard<std::mutex> lock(timing->mutex);
        Clock::time_point last_first{}, first_next{};
        bool have_next = false;
        for (const auto& s : timing->sent) {
            if (!have_next && s.note == 100 && s.type == tolvo::MsgType::note_on) {
                first_next = s.at;
                have_next = true;
            }
            if (!have_next) last_first = s.at;
        }
        if (have_next) costs.push_back(ms(first_next - last_first) - 100.0);
    }
    std::sort(costs.begin(), costs.end());
    if (costs.empty()) {
        std::printf("song change: no change recorded\n");
        return;
    }
    std::printf("song change to a %zu MB prepared song (%zu changes, continuous play, no gap): median %.2f ms, "
                "max %.2f ms beyond the tail (goal < 5 ms)\n",
                mb, costs.size(), costs[costs.size() / 2], costs.back());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::string part = argc > 1 ? argv[1] : "";
    if (part == "big") {
        big_load(argc > 2 ? std::stoul(argv[2]) : 200);
    } else if (part == "change") {
        song_change(argc > 2 ? std::stoul(argv[2]) : 10);
    } else {
        // Each part in a process of its own.
        for (const char* p : {"change", "big"}) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(p)});
            child.waitForFinished(-1);
        }
    }
    return 0;
}
