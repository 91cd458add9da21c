// The lyrics server under load, with the router playing a song of 100 lyric
// lines and 200 chords to no port. Driven line by line on standard input
// by bench_server.sh, which runs wrk against it:
//
//   -> "PORT <n>"                  once the server listens on 127.0.0.1
//   <- "play"    -> "PLAYING"      starts the song from 0 and times the sends
//   <- "report NAME" -> one JSON line with the send lateness of that run
//   <- end of input: quit
//
// Build without sanitizers (Release) for figures that mean anything.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "server/lyric_server.h"
#include "server/player_lyric_host.h"
#include "engine/midi_router.h"
#include "engine/ports/null_output_port.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr double TICKS_PER_SECOND = 960.0;  // 480 per beat at 120 bpm

struct Event {
    double t;
    Bytes bytes;
};

void vlq(Bytes& out, std::uint32_t v) {
    std::uint8_t tmp[5];
    int n = 0;
    tmp[n++] = v & 0x7F;
    while (v >>= 7) tmp[n++] = static_cast<std::uint8_t>(0x80 | (v & 0x7F));
    while (n) out.push_back(tmp[--n]);
}

Bytes meta(std::uint8_t type, const std::string& text) {
    Bytes b{0xFF, type};
    vlq(b, static_cast<std::uint32_t>(text.size()));
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

Bytes track(std::vector<Event> events) {
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.t < b.t; });
    Bytes body;
    std::uint32_t last = 0;
    for (const Event& e : events) {
        const auto tick = static_cast<std::uint32_t>(e.t * TICKS_PER_SECOND + 0.5);
        vlq(body, tick - last);
        body.insert(body.end(), e.bytes.begin(), e.bytes.end());
        last = tick;
    }
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    Bytes chunk{'M', 'T', 'r', 'k'};
    for (int s = 24; s >= 0; s -= 8) chunk.push_back(static_cast<std::uint8_t>(body.size() >> s));
    chunk.insert(chunk.end(), body.begin(), body.end());
    return chunk;
}

// 100 karaoke lines of seven syllables, 200 chord markers and four note
// channels over two minutes.
Bytes bench_song() {
    std::vector<Event> words{{0.0, meta(0x01, "@TLyrics server benchmark")}};
    const char* syllables[] = {"Sing", "a", "long", "with", "the", "ba", "and"};
    for (int line = 0; line < 100; ++line) {
        const double start = 1.0 + line * 1.15;
        for (int s = 0; s < 7; ++s) {
            std::string text = s == 0 ? "/" : (s == 6 ? "nd" : " ");
            if (s != 6) text += syllables[s];
            words.push_back({start + s * 0.15, meta(0x01, text)});
        }
    }
    const char* names[] = {"C", "G", "Am", "F", "Dm7", "E7", "Bb", "F#m"};
    std::vector<Event> chords;
    for (int c = 0; c < 200; ++c) chords.push_back({c * 0.58, meta(0x06, std::string("[") + names[c % 8] + "]")});
    std::vector<Event> notes;
    for (double t = 0.0; t < 120.0; t += 0.05) {
        for (std::uint8_t ch = 0; ch < 4; ++ch) {
            const auto key = static_cast<std::uint8_t>(48 + ch * 7 + static_cast<int>(t * 20) % 12);
            notes.push_back({t, {static_cast<std::uint8_t>(0x90 | ch), key, 90}});
            notes.push_back({t + 0.04, {static_cast<std::uint8_t>(0x80 | ch), key, 0}});
        }
    }
    const std::vector<Event> conductor{{0.0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}}};
    Bytes file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 4, 0x01, 0xE0};
    for (const auto& t : {track(conductor), track(words), track(chords), track(notes)}) {
        file.insert(file.end(), t.begin(), t.end());
    }
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const std::string path = dir.filePath("server_bench.kar").toStdString();
    {
        const Bytes song = bench_song();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(song.data()),
                                                    static_cast<std::streamsize>(song.size()));
    }

    const auto log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    tolvo::MidiRouter router;
    router.set_out_port(std::make_unique<tolvo::NullOutputPort>());
    tolvo::PlayerLyricHost host(router, {path}, log);
    if (!host.load(0)) return 1;

    QTimer pump;
    QObject::connect(&pump, &QTimer::timeout, &router, [&router] { router.process_events(); });
    pump.start(10);

    tolvo::LyricServer server("127.0.0.1", 0);
    server.set_log(log);
    server.start(&host);
    std::printf("PORT %d\n", server.bound_port());
    std::fflush(stdout);

    // Commands are read on their own thread and carried out on the GUI
    // thread, like everything else that changes the router.
    std::thread commands([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            QMetaObject::invokeMethod(&app, [&router, line] {
                if (line == "play") {
                    router.stop_playback();
                    const auto timeline = router.song_events();
                    router.enable_send_timing(timeline ? timeline->events.size() : 0);
                    router.play_from(0.0);
                    std::printf("PLAYING\n");
                } else if (line.rfind("report ", 0) == 0) {
                    router.stop_playback();
                    router.wait_for_worker(2.0);
                    const tolvo::SendTimingReport r = router.send_timing_report();
                    std::printf("{\"phase\": \"%s\", \"events\": %zu, \"lateness_median_ms\": %.4f, "
                                "\"lateness_p99_ms\": %.4f, \"lateness_max_ms\": %.4f}\n",
                                line.substr(7).c_str(), r.events, r.lateness_median_ms, r.lateness_p99_ms,
                                r.lateness_max_ms);
                }
                std::fflush(stdout);
            });
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    const int rc = app.exec();
    server.stop();
    router.stop_playback();
    router.stop();
    commands.join();
    return rc;
}
