// tolvo-play: plays one song through the router without the window.
//
//   tolvo-play [--output NAME | --virtual] [--timing-report] [--token TOKEN]
//              [--lyrics-port PORT | --no-lyrics] [--tempo PERCENT]
//              [--clock-output NAME] FILE
//   tolvo-play --list
//
// Without --output the song goes to the virtual port TOLVO_OUT. With
// --timing-report and no output chosen it goes to no port at all, so the
// worker's timing can be measured anywhere; at the end one JSON line gives
// how late the sends left against their scheduled times.
//
// While it plays, the lyrics page is served on port 8765 like the window
// does, this program standing in for the window. With --token the page's
// remote controls work (and the program then waits for Ctrl-C instead of
// ending with the song, so that the band can start it again). With
// --clock-output the MIDI beat clock of the song goes to NAME (a port of
// --list, or TOLVO_CLOCK for a virtual clock output of its own).

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "midi/heap_reuse.h"
#include "core/logging.h"
#include "core/tolvo_core.h"
#include "server/lyric_server.h"
#include "server/player_lyric_host.h"
#include "midi/key_signature.h"
#include "midi/song_length.h"
#include "engine/midi_router.h"
#include "engine/playback_clock.h"
#include "engine/ports/null_output_port.h"
#include "synth/child_main.h"

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void on_signal(int) { g_interrupted = 1; }

struct Options {
    std::string output;
    bool virtual_output = false;
    bool timing_report = false;
    bool exit_on_output_loss = false;
    std::string timing_dump;  // every lateness in ns, one per line, for a closer look
    bool list = false;
    std::string token;  // empty: remote control refused
    int lyrics_port = tolvo::LyricServer::DEFAULT_PORT;  // 0: no lyrics page
    int tempo = 100;  // percent of the song's own tempo
    std::string clock_output;  // empty: no beat clock
    std::string file;
    bool help = false;
    bool version = false;
};

void usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: tolvo-play [--output NAME | --virtual] [--timing-report] [--token TOKEN]\n"
                 "                  [--lyrics-port PORT | --no-lyrics] [--tempo PERCENT]\n"
                 "                  [--clock-output NAME] FILE\n"
                 "       tolvo-play --list\n"
                 "       tolvo-play --help | --version\n"
                 "Plays a MIDI file on the output NAME, or on the virtual port TOLVO_OUT,\n"
                 "and serves its lyrics page on port 8765.\n"
                 "--timing-report  measure how late each message leaves and print one JSON line\n"
                 "                 at the end (to no port unless one is chosen)\n"
                 "--timing-dump F  as --timing-report, and write every lateness (ns) to F\n"
                 "--token TOKEN    let the lyrics page's remote controls use TOKEN; the program\n"
                 "                 then runs until Ctrl-C\n"
                 "--lyrics-port P  serve the lyrics page on port P instead of 8765\n"
                 "--no-lyrics      serve no lyrics page\n"
                 "--tempo PERCENT  play at PERCENT of the song's own tempo (25 to 200)\n"
                 "--clock-output NAME  send the MIDI beat clock to the output NAME (see --list),\n"
                 "                 or to a virtual clock output of its own with TOLVO_CLOCK\n"
                 "--output NAME    play on the MIDI output NAME (see --list)\n"
                 "--virtual        play on the virtual port TOLVO_OUT\n"
                 "--list           print the MIDI outputs and exit\n"
                 "--exit-on-output-loss  end with status 1 when the output dies, instead of\n"
                 "                 waiting for it to return and playing on from there\n"
                 "--help           print this text and exit\n"
                 "--version        print the version and exit\n");
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--output" && i + 1 < argc) {
            o.output = argv[++i];
        } else if (a == "--virtual") {
            o.virtual_output = true;
        } else if (a == "--timing-report") {
            o.timing_report = true;
        } else if (a == "--timing-dump" && i + 1 < argc) {
            o.timing_report = true;
            o.timing_dump = argv[++i];
        } else if (a == "--token" && i + 1 < argc) {
            o.token = argv[++i];
        } else if (a == "--lyrics-port" && i + 1 < argc) {
            char* end = nullptr;
            const long port = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || port < 1 || port > 65535) {
                std::fprintf(stderr, "tolvo-play: --lyrics-port wants a port number from 1 to 65535\n");
                return false;
            }
            o.lyrics_port = static_cast<int>(port);
        } else if (a == "--tempo" && i + 1 < argc) {
            char* end = nullptr;
            const long percent = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || percent < tolvo::TEMPO_PERCENT_MIN ||
                percent > tolvo::TEMPO_PERCENT_MAX) {
                std::fprintf(stderr, "tolvo-play: --tempo wants a percentage from 25 to 200\n");
                return false;
            }
            o.tempo = static_cast<int>(percent);
        } else if (a == "--clock-output" && i + 1 < argc) {
            o.clock_output = argv[++i];
        } else if (a == "--exit-on-output-loss") {
            o.exit_on_output_loss = true;
        } else if (a == "--no-lyrics") {
            o.lyrics_port = 0;
        } else if (a == "--list") {
            o.list = true;
        } else if (a == "-h" || a == "--help") {
            o.help = true;
            return true;
        } else if (a == "--version") {
            o.version = true;
            return true;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "tolvo-play: unknown option %s\n", a.c_str());
            return false;
        } else if (o.file.empty()) {
            o.file = a;
        } else {
            std::fprintf(stderr, "tolvo-play: only one file can be played\n");
            return false;
        }
    }
    if (!o.output.empty() && o.virtual_output) {
        std::fprintf(stderr, "tolvo-play: --output and --virtual exclude each other\n");
        return false;
    }
    return o.list || !o.file.empty();
}

std::string mmss(double seconds) {
    const int s = seconds > 0 ? static_cast<int>(seconds) : 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d", s / 60, s % 60);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    // The internal synthesizer runs in a fresh process of this program.
    if (tolvo::is_child_process_invocation(argc, argv)) return tolvo::run_child_process(argc, argv);
    tolvo::keep_freed_memory_for_reuse();

    Options opt;
    if (!parse(argc, argv, opt)) {
        usage(stderr);
        return 2;
    }
    if (opt.help) {
        usage(stdout);
        return 0;
    }
    if (opt.version) {
        std::printf("tolvo-play %s\n", tolvo::VERSION);
        return 0;
    }

    // Remote actions of the lyrics page are posted to this thread's event
    // loop, which the play loop below turns.
    QCoreApplication app(argc, argv);
    tolvo::init_core(argc, argv);
    tolvo::install_tolerant_key_signature_rule(tolvo::log_line);

    if (opt.list) {
        for (const std::string& n : tolvo::MidiRouter::available_outputs()) std::printf("%s\n", n.c_str());
        return 0;
    }

    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);

    tolvo::MidiRouter router;
    if (opt.timing_report && opt.output.empty() && !opt.virtual_output) {
        router.set_out_port(std::make_unique<tolvo::NullOutputPort>());
    } else {
        router.start("", opt.output, opt.output.empty());
        if (!router.has_out_port()) {
            std::fprintf(stderr, "tolvo-play: could not open %s\n",
                         opt.output.empty() ? "the virtual output TOLVO_OUT" : opt.output.c_str());
            return 1;
        }
    }

    if (!opt.clock_output.empty()) {
        router.set_clock_output(opt.clock_output);
        if (!router.has_clock_port()) {
            std::fprintf(stderr, "tolvo-play: could not open the clock output %s\n", opt.clock_output.c_str());
            router.stop();
            return 1;
        }
    }

    tolvo::PlayerLyricHost host(router, {opt.file}, tolvo::log_line);
    if (!host.load(0)) {
        std::fprintf(stderr, "tolvo-play: could not load %s\n", opt.file.c_str());
        router.stop();
        return 1;
    }
    const auto timeline = router.song_events();
    if (!timeline || timeline->events.empty()) {
        std::fprintf(stderr, "tolvo-play: %s has nothing to play\n", opt.file.c_str());
        router.stop();
        return 1;
    }
    if (opt.timing_report) router.enable_send_timing(timeline->events.size());
    // After the load, which starts every song at its own tempo.
    router.set_tempo_for_new_song(opt.tempo);

    const std::string token = opt.token;
    tolvo::LyricServer lyrics(tolvo::LyricServer::DEFAULT_HOST, opt.lyrics_port, [token] { return token; });
    lyrics.set_log(tolvo::log_line);
    if (opt.lyrics_port != 0) {
        try {
            lyrics.start(&host);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tolvo-play: no lyrics page: %s\n", e.what());
        }
    }
    // With remote control the band may start the song again after it ends.
    const bool serve_until_interrupted = !token.empty() && lyrics.bound_port() != 0;

    // The output died (its JACK server ended, its port went away): the
    // router paused. Unless told to give up, the output is opened again
    // every second until it returns, and the song goes on where it paused.
    std::optional<double> lost_at;
    double next_reopen = 0.0;
    int status = 0;
    const auto output_lost = [&router] {
        const auto& outputs = router.output_status();
        return router.is_paused() && !outputs.empty() &&
               std::all_of(outputs.begin(), outputs.end(), [](const tolvo::OutputStatus& o) { return o.failed; });
    };

    bool finished = false;
    QObject::connect(&router, &tolvo::MidiRouter::song_finished, [&finished] { finished = true; });
    router.play_from(0.0);

    // A song's length reads as in the window and the setlists: rounded, and
    // like the position in real seconds at the tempo it plays at (which the
    // page may change).
    const auto total = [&router] {
        const std::string t = tolvo::format_length(router.to_real_seconds(router.song_length()));
        return t.empty() ? std::string("00:00") : t;
    };
    double next_print = tolvo::mono_now();
    // The same 10 ms pump the window runs; it also notices the natural end.
    while (!g_interrupted) {
        router.process_events();
        QCoreApplication::processEvents();
        // A run too short for any pump to see it playing ends without the
        // signal; the worker being gone says the same.
        if (!lost_at && output_lost()) {
            lost_at = router.song_position();
            if (opt.exit_on_output_loss) {
                std::fprintf(stderr, "tolvo-play: the output is gone at %s; ending\n", mmss(router.to_real_seconds(*lost_at)).c_str());
                status = 1;
                break;
            }
            tolvo::log_line("[PLAY] The output is gone at " + mmss(router.to_real_seconds(*lost_at)) + "; waiting for it to return");
            std::fprintf(stderr, "tolvo-play: the output is gone at %s; waiting for it to return\n",
                         mmss(router.to_real_seconds(*lost_at)).c_str());
            next_reopen = tolvo::mono_now() + 1.0;
        }
        if (lost_at && tolvo::mono_now() >= next_reopen) {
            next_reopen = tolvo::mono_now() + 1.0;
            router.start("", opt.output, opt.output.empty());
            if (router.has_out_port()) {
                tolvo::log_line("[PLAY] The output is back; playing on from " + mmss(router.to_real_seconds(*lost_at)));
                std::fprintf(stderr, "tolvo-play: the output is back; playing on from %s\n", mmss(router.to_real_seconds(*lost_at)).c_str());
                router.play_from(*lost_at);
                lost_at.reset();
            }
            continue;
        }
        if (lost_at) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        const bool ended = finished || (!router.is_playing() && !router.is_paused() && router.wait_for_worker(0.0));
        if (ended && !serve_until_interrupted) break;
        if (!opt.timing_report && router.is_playing() && tolvo::mono_now() >= next_print) {
            std::printf("%s / %s\n", mmss(router.to_real_seconds(router.song_position())).c_str(), total().c_str());
            std::fflush(stdout);
            next_print = std::max(next_print + 1.0, tolvo::mono_now());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    lyrics.stop();
    router.stop_playback();
    router.panic();
    router.stop();

    if (opt.timing_report) {
        const tolvo::SendTimingReport r = router.send_timing_report();
        std::printf(
            "{\"events\": %zu, \"lateness_median_ms\": %.4f, \"lateness_p99_ms\": %.4f, "
            "\"lateness_max_ms\": %.4f, \"drift_ms\": %.4f}\n",
            r.events, r.lateness_median_ms, r.lateness_p99_ms, r.lateness_max_ms, r.drift_ms);
        if (!opt.timing_dump.empty()) {
            if (std::FILE* f = std::fopen(opt.timing_dump.c_str(), "w")) {
                for (std::int64_t ns : router.send_timing_samples()) std::fprintf(f, "%lld\n", static_cast<long long>(ns));
                std::fclose(f);
            }
        }
    }
    if (status != 0) return status;
    return g_interrupted ? 130 : 0;
}
