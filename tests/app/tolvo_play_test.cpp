// Runs tolvo-play the way a performer without the window would, with the
// band's tablets asking its lyrics page. Plays to no port (--timing-report),
// so no MIDI system is needed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/raw_client.h"
#include "tests/midi/loader_test_support.h"

// Passed to posix_spawn, so the child runs with the test's own environment.
extern char** environ;

namespace tolvo {
namespace {

using test::Bytes;
using test::cat;
using test::vlq;

// Builds a lyric meta event: the delta as a VLQ, then the type, then the text length in a single
// byte, then the text itself.
Bytes lyric(std::uint32_t delta, const std::string& text) {
    Bytes b = cat({vlq(delta), {0xFF, 0x05, static_cast<std::uint8_t>(text.size())}});
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

// 120 bpm, 480 ticks a beat: one line of two syllables and a note,
// `seconds` long.
Bytes karaoke_song(std::uint32_t seconds) {
    // At 120 bpm and 480 ticks a beat, one second is 960 ticks. "lo" and the note start at tick
    // 480, and the note lasts end - 480 ticks. The track therefore ends at exactly `end`: for
    // seconds = 2 that is tick 1920. seconds must be at least 1, or end - 480 wraps around.
    const std::uint32_t end = seconds * 960;
    return test::SmfBuilder(0, 480)
        .track(cat({lyric(0, "Hel"), lyric(480, "lo"), {0x00, 0x90, 60, 100}, vlq(end - 480), {0x80, 60, 0},
                    {0x00, 0xFF, 0x2F, 0x00}}))
        .bytes();
}

// Binding port 0 on loopback lets the kernel choose an unused port. It is read back with
// getsockname and the socket is closed, so the player can bind that port.
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// The body of a GET, "" when nothing answers.
std::string get(int port, const std::string& target) {
    // HTTP/1.0, so the server closes the connection after a single answer. The body starts after
    // the first blank line.
    const std::string answer = test::raw_exchange(port, "GET " + target + " HTTP/1.0\r\n\r\n");
    const std::size_t body = answer.find("\r\n\r\n");
    return body == std::string::npos ? "" : answer.substr(body + 4);
}

// Runs tolvo-play in the background with stdout sent to a temporary file and stderr thrown away.
// The file name depends only on the test's pid, so only one PlayProcess at a time can use it.
class PlayProcess {
public:
    explicit PlayProcess(const std::vector<std::string>& args) {
        out_path_ = ::testing::TempDir() + "tolvo_play_out_" + std::to_string(::getpid()) + ".txt";
        std::vector<std::string> all{TOLVO_PLAY_EXE};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
        // A failed spawn leaves pid_ at -1, which started() reports.
        if (posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&files);
    }
    ~PlayProcess() {
        // A player still running is killed and reaped, so no child outlives the test.
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        std::remove(out_path_.c_str());
    }

    // Waits until the lyrics page answers.
    bool wait_serving(int port) {
        // 500 tries at 20 ms each is about ten seconds, plus the time each request takes.
        for (int i = 0; i < 500; ++i) {
            if (get(port, "/api/lyrics").find("\"title\"") != std::string::npos) return true;
            // wait_exit(0) polls once without sleeping. A player that has already ended will never
            // serve, so waiting stops at once.
            if (wait_exit(0)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // True when the program has ended within `seconds`; its exit code then
    // in status().
    bool wait_exit(double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!exited_) {
            int raw = 0;
            // WNOHANG makes waitpid return at once when the child is still running.
            if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
                exited_ = true;
                // A normal exit keeps its code; death by a signal is recorded as -1. The status is
                // then fixed, because exited_ ends the loop on later calls.
                status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
                break;
            }
            if (std::chrono::steady_clock::now() >= until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return exited_;
    }

    // SIGINT stands in for Ctrl-C at the terminal.
    void interrupt() { ::kill(pid_, SIGINT); }
    int status() const { return status_; }
    bool started() const { return pid_ > 0; }
    std::string output() const {
        std::ifstream in(out_path_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = -1;
    std::string out_path_;
};

// Polls the lyric state until `fragment` shows (the remote actions run on
// the program's own loop, a few milliseconds later).
bool lyrics_show(int port, const std::string& fragment) {
    // 200 tries at 20 ms each gives about four seconds for the change to show.
    for (int i = 0; i < 200; ++i) {
        if (get(port, "/api/lyrics").find(fragment) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(TolvoPlay, WithATokenTheBandControlsPlaybackUntilCtrlC) {
    const test::TempSong song(karaoke_song(30));
    const int port = free_port();
    // A 30-second song, so playback is still running while the controls are tried.
    PlayProcess play({"--timing-report", "--token", "s3cret", "--lyrics-port", std::to_string(port), song.path()});
    ASSERT_TRUE(play.started());
    ASSERT_TRUE(play.wait_serving(port));

    const std::string state = get(port, "/api/lyrics");
    // The title is the song's file name with its directory removed.
    EXPECT_NE(state.find("\"title\": \"" + song.path().substr(song.path().rfind('/') + 1) + "\""), std::string::npos)
        << state;
    // At the start of the song, "Hel" is the current lyric.
    EXPECT_NE(state.find("\"text\": \"Hel\""), std::string::npos) << state;
    EXPECT_TRUE(lyrics_show(port, "\"playing\": true"));

    // A wrong token is refused, and playback carries on, as the next check shows.
    EXPECT_EQ(get(port, "/api/control?token=wrong&cmd=stop"), "{\"ok\": false, \"error\": \"unauthorized\"}");
    EXPECT_TRUE(lyrics_show(port, "\"playing\": true"));

    // trans_set takes its value from the query, here 3.
    EXPECT_EQ(get(port, "/api/control?token=s3cret&cmd=trans_set&value=3"), "{\"ok\": true}");
    EXPECT_TRUE(lyrics_show(port, "\"transpose\": 3"));
    EXPECT_EQ(get(port, "/api/control?token=s3cret&cmd=stop"), "{\"ok\": true}");
    EXPECT_TRUE(lyrics_show(port, "\"playing\": false"));
    // Stopped is not ended: the band can start the song again.
    EXPECT_FALSE(play.wait_exit(0.3));
    // play after stop starts the same song again in the same process.
    EXPECT_EQ(get(port, "/api/control?token=s3cret&cmd=play"), "{\"ok\": true}");
    EXPECT_TRUE(lyrics_show(port, "\"playing\": true"));

    play.interrupt();
    ASSERT_TRUE(play.wait_exit(10));
    // 130 arrives as a normal exit code: a death by the signal itself would have been recorded as
    // -1.
    EXPECT_EQ(play.status(), 130);
    // The timing report is still printed when the run ends on Ctrl-C.
    EXPECT_NE(play.output().find("\"lateness_median_ms\""), std::string::npos) << play.output();
    // The token is never written to the output.
    EXPECT_EQ(play.output().find("s3cret"), std::string::npos);
    EXPECT_EQ(get(port, "/api/lyrics"), "");  // the page went with the program
}

TEST(TolvoPlay, WithoutATokenControlsAreRefusedAndTheSongsEndEndsTheProgram) {
    const test::TempSong song(karaoke_song(2));
    const int port = free_port();
    PlayProcess play({"--timing-report", "--lyrics-port", std::to_string(port), song.path()});
    ASSERT_TRUE(play.started());
    ASSERT_TRUE(play.wait_serving(port));
    EXPECT_EQ(get(port, "/api/control?cmd=stop"), "{\"ok\": false, \"error\": \"unauthorized\"}");
    // An empty token is refused just as a missing one is.
    EXPECT_EQ(get(port, "/api/control?token=&cmd=stop"), "{\"ok\": false, \"error\": \"unauthorized\"}");

    // Without a token nothing can keep the player alive, so the 2-second song's end ends the
    // program with status 0.
    ASSERT_TRUE(play.wait_exit(20));
    EXPECT_EQ(play.status(), 0);
    EXPECT_NE(play.output().find("\"lateness_median_ms\""), std::string::npos) << play.output();
}

TEST(TolvoPlay, ATakenLyricsPortLeavesThePlayerPlaying) {
    const test::TempSong song(karaoke_song(1));
    const int port = free_port();
    // Taking the port first, on every address, makes the player's own bind fail.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(holder, 1), 0);

    PlayProcess play({"--timing-report", "--token", "s3cret", "--lyrics-port", std::to_string(port), song.path()});
    ASSERT_TRUE(play.started());
    // No page to control it, so it ends with the song rather than waiting.
    ASSERT_TRUE(play.wait_exit(20));
    // The player still plays to the end and exits 0; losing the page is not an error.
    EXPECT_EQ(play.status(), 0);
    EXPECT_NE(play.output().find("\"lateness_median_ms\""), std::string::npos) << play.output();
    ::close(holder);
}

TEST(TolvoPlay, ALyricsPortThatIsNoPortIsRefused) {
    // 0 and 65536 are out of range, "80x" has trailing text and "" is empty. Each gives the usage
    // status, 2.
    for (const char* bad : {"0", "65536", "80x", ""}) {
        PlayProcess play({"--lyrics-port", bad, "song.mid"});
        ASSERT_TRUE(play.started());
        ASSERT_TRUE(play.wait_exit(10)) << bad;
        EXPECT_EQ(play.status(), 2) << bad;
    }
}

// --tempo scales the whole song: a song of 4 s at 200 % is over in about
// 2, one of 1 s at 50 % takes about 2. The bounds are wide: they tell the
// scale from none, not how well the worker keeps time.
TEST(TolvoPlay, TempoScalesTheSongsPlayingTime) {
    // A percentage, the song's length in seconds, and the wall-clock bounds for the whole run.
    struct Case {
        const char* percent;
        std::uint32_t seconds;
        double min_s, max_s;
    };
    // 200 % of 4 s is about 2 s, and 50 % of 1 s is also about 2 s. Both bounds include process
    // start-up, because timing starts before the spawn.
    for (const Case& c : {Case{"200", 4, 1.5, 3.5}, Case{"50", 1, 1.9, 6.0}}) {
        SCOPED_TRACE(c.percent);
        const test::TempSong song(karaoke_song(c.seconds));
        const auto start = std::chrono::steady_clock::now();
        PlayProcess play({"--timing-report", "--no-lyrics", "--tempo", c.percent, song.path()});
        ASSERT_TRUE(play.started());
        ASSERT_TRUE(play.wait_exit(30));
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(play.status(), 0);
        EXPECT_GE(took, c.min_s);
        EXPECT_LE(took, c.max_s);
        // The same two note events are sent whatever the tempo; the tempo changes only their
        // timing.
        EXPECT_NE(play.output().find("\"events\": 2,"), std::string::npos) << play.output();
    }
}

TEST(TolvoPlay, ATempoOutsideItsRangeIsRefused) {
    // 24 and 201 lie just outside the range; 200 and 50 are accepted by the test above. "90%" has
    // a trailing sign, "" is empty and "fast" is not a number.
    for (const char* bad : {"24", "201", "90%", "", "fast"}) {
        PlayProcess play({"--tempo", bad, "song.mid"});
        ASSERT_TRUE(play.started());
        ASSERT_TRUE(play.wait_exit(10)) << bad;
        EXPECT_EQ(play.status(), 2) << bad;
    }
}

}  // namespace
}  // namespace tolvo
