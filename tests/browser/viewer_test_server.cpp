// Plays karaoke songs through the real router (no MIDI output) and serves
// the lyrics page for the browser test, like the player does on stage.
//
//   viewer_test_server [--token TOKEN] [--no-output] SONG...
//
// Prints "PORT <n>" once the server listens on a free loopback port, and
// ends when its standard input closes. The first song is loaded but waits
// for a "play" through the remote control, so a test sees it from its start.
// The router plays to an output that takes everything and sounds nothing,
// or, with --no-output, to no output at all (the page says "NO OUTPUT").
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/lyric_server.h"
#include "server/player_lyric_host.h"
#include "engine/midi_router.h"

namespace {

// An instrument that is there and plays nothing.
class SilentOutput : public tolvo::OutputPort {
public:
    bool send(const tolvo::MidiMessage&, const std::uint8_t*, std::size_t) noexcept override { return true; }
    void close() noexcept override {}
    std::string name() const override { return "silent"; }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string token;
    std::vector<std::string> songs;
    bool with_output = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--token" && i + 1 < argc) {
            token = argv[++i];
        } else if (arg == "--no-output") {
            with_output = false;
        } else {
            songs.push_back(arg);
        }
    }
    if (songs.empty()) {
        std::fprintf(stderr, "usage: viewer_test_server [--token TOKEN] SONG...\n");
        return 2;
    }

    const auto log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    tolvo::MidiRouter router;
    if (with_output) router.set_out_port(std::make_unique<SilentOutput>());
    tolvo::PlayerLyricHost host(router, songs, log);
    if (!host.load(0)) return 1;

    QTimer pump;
    QObject::connect(&pump, &QTimer::timeout, &router, [&router] { router.process_events(); });
    pump.start(10);

    tolvo::LyricServer server("127.0.0.1", 0, [token] { return token; });
    server.set_log(log);
    server.start(&host);
    std::printf("PORT %d\n", server.bound_port());
    std::fflush(stdout);

    std::thread stdin_watch([&app] {
        std::string ignored;
        while (std::getline(std::cin, ignored)) {
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    const int rc = app.exec();
    server.stop();
    router.stop_playback();
    router.stop();
    stdin_watch.join();
    return rc;
}
