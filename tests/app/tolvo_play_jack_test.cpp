// tolvo-play on the JACK test server's virtual port, with the server dying
// under it: it waits and plays on where it paused once the server returns,
// or, asked to, ends with status 1 for the script that started it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/midi/loader_test_support.h"
#include "tests/support/jack_midi_client.h"

extern char** environ;

namespace tolvo {
namespace {

using test::Bytes;
using test::cat;
using test::vlq;

// 120 bpm, 480 ticks a beat: a note every beat for `seconds`.
Bytes beating_song(std::uint32_t seconds) {
    Bytes track;
    for (std::uint32_t beat = 0; beat < seconds * 2; ++beat)
        track = cat({track, vlq(beat == 0 ? 0 : 240), {0x90, 60, 100}, vlq(240), {0x80, 60, 0}});
    return test::SmfBuilder(0, 480).track(cat({track, vlq(240), {0xFF, 0x2F, 0x00}})).bytes();
}

// tolvo-play with stdout and stderr in one file the test reads.
class Play {
public:
    explicit Play(std::vector<std::string> args) {
        out_ = ::testing::TempDir() + "tolvo_play_jack_" + std::to_string(::getpid()) + ".txt";
        args.insert(args.begin(), TOLVO_PLAY_EXE);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        if (posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&files);
    }
    ~Play() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        std::remove(out_.c_str());
    }
    std::string output() const {
        std::ifstream in(out_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool shows(const std::string& text, double seconds) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (output().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // Whether the printed position has reached `at_least` seconds within
    // `seconds`. The position line comes about once a second, not on each
    // second, so a given "00:01" may never be printed.
    bool reaches(int at_least, double seconds) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            const std::string out = output();
            for (std::size_t at = out.find(" / 01:00"); at != std::string::npos; at = out.find(" / 01:00", at + 1)) {
                if (at < 5) continue;
                const int mm = std::atoi(out.substr(at - 5, 2).c_str());
                const int ss = std::atoi(out.substr(at - 2, 2).c_str());
                if (mm * 60 + ss >= at_least) return true;
            }
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // The exit status once ended within `seconds`.
    std::optional<int> wait_exit(double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!status_) {
            int raw = 0;
            if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
                status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
                break;
            }
            if (std::chrono::steady_clock::now() >= until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status_;
    }
    void interrupt() { ::kill(pid_, SIGINT); }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string out_;
};

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Whether the test server answers, asked from a process of its own: this
// test kills the server under a running program, and a libjack client of
// this process (even a closed one) leaves libjack threads and state behind
// that a dying server can crash. Only tolvo-play talks to JACK here.
bool server_answers() { return std::system("jack_lsp >/dev/null 2>&1") == 0; }

// Starts the server again when a case ends early, for the cases after it.
struct ServerBackOnExit {
    ~ServerBackOnExit() {
        if (!server_answers()) test::start_jack_server();
    }
};

class TolvoPlayJack : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server_answers()) GTEST_SKIP() << "no JACK test server";
    }
    ServerBackOnExit server_back_;
    const test::TempSong song_{beating_song(60)};
};

TEST_F(TolvoPlayJack, ServerRestartPausesThenPlaysOnWhereItPaused) {
    Play play({"--virtual", "--no-lyrics", song_.path()});
    ASSERT_TRUE(play.reaches(2, 15)) << play.output();
    ASSERT_TRUE(test::stop_jack_server());
    ASSERT_TRUE(play.shows("the output is gone at 00:0", 10)) << play.output();
    const std::string at = play.output().substr(play.output().find("the output is gone at ") + 22, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(test::start_jack_server());
    ASSERT_TRUE(play.shows("the output is back; playing on from " + at, 15)) << play.output();
    // Playing again from there: the clock moves on past the pause.
    const std::string before = play.output();
    ASSERT_TRUE(play.shows(" / 01:00", 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const std::string after = play.output().substr(before.size());
    EXPECT_NE(after.find(" / 01:00"), std::string::npos) << "no position printed after the return:\n" << play.output();
    play.interrupt();
    EXPECT_EQ(play.wait_exit(10), 130) << play.output();
    const std::string all = play.output();
    EXPECT_EQ(count(all, "the output is gone"), 1u) << all;
    EXPECT_EQ(count(all, "the output is back"), 1u) << all;
}

TEST_F(TolvoPlayJack, ExitOnOutputLossEndsWithStatusOne) {
    Play play({"--virtual", "--no-lyrics", "--exit-on-output-loss", song_.path()});
    ASSERT_TRUE(play.reaches(1, 15)) << play.output();
    ASSERT_TRUE(test::stop_jack_server());
    EXPECT_EQ(play.wait_exit(15), 1) << play.output();
    EXPECT_NE(play.output().find("the output is gone at"), std::string::npos) << play.output();
    ASSERT_TRUE(test::start_jack_server());
}

// --clock-output: a virtual clock output of its own appears beside the song's
// while the song plays; a port that is not there ends the program before it
// plays, rather than leaving the rig without its clock unnoticed.
TEST_F(TolvoPlayJack, ClockOutputOpensOrTheProgramSaysWhyNot) {
    {
        Play play({"--virtual", "--no-lyrics", "--clock-output", "TOLVO_CLOCK", song_.path()});
        ASSERT_TRUE(play.reaches(1, 15)) << play.output();
        EXPECT_EQ(std::system("jack_lsp 2>/dev/null | grep -q ':TOLVO_CLOCK$'"), 0) << play.output();
        play.interrupt();
        EXPECT_EQ(play.wait_exit(10), 130) << play.output();
    }
    Play missing({"--virtual", "--no-lyrics", "--clock-output", "nowhere:none", song_.path()});
    EXPECT_EQ(missing.wait_exit(15), 1) << missing.output();
    EXPECT_NE(missing.output().find("could not open the clock output nowhere:none"), std::string::npos)
        << missing.output();
}

}  // namespace
}  // namespace tolvo
