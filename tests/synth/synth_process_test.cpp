// The real child process: this test binary started again in child mode,
// FluidSynth's "file" driver writing what the child plays to a raw file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "synth/child_main.h"
#include "synth/internal_synth_child.h"
#include "synth/proc_internal_synth_port.h"
#include "synth/synth_process_spawn.h"
#include "synth_test_support.h"

namespace tolvo {
namespace {

using namespace std::chrono_literals;
using StartStatus = InternalSynthChild::StartStatus;

constexpr int RATE = 44100;
// How long a test waits for a child to end after "close". The program waits
// one second; sanitizer builds tear the child down several times slower.
constexpr std::chrono::milliseconds GENEROUS{5000};
// How long a test lets a start take. The program waits two seconds for
// "ready"; these tests are not about that limit, and sanitizer builds load
// the SoundFont much slower.
constexpr std::chrono::milliseconds START_WAIT{15000};

// Sets an environment variable for the children started in one test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had_) ::setenv(name_, old_.c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    std::string old_;
};

std::vector<std::int16_t> read_raw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::int16_t> out;
    std::int16_t s;
    while (in.read(reinterpret_cast<char*>(&s), sizeof s)) out.push_back(s);
    return out;
}

// Pids of this process's children (started from the test's main thread).
std::vector<pid_t> child_pids() {
    std::vector<pid_t> out;
    std::ifstream in("/proc/self/task/" + std::to_string(::getpid()) + "/children");
    pid_t p;
    while (in >> p) out.push_back(p);
    return out;
}

bool wait_exited(InternalSynthChild& child, std::chrono::milliseconds limit, std::string* how = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (child.has_exited(how)) return true;
        std::this_thread::sleep_for(5ms);
    }
    return child.has_exited(how);
}

class SynthProcessTest : public ::testing::Test {
protected:
    void SetUp() override { audio_file_ = test::make_temp_dir("child") + "/out.raw"; }
    std::unique_ptr<InternalSynthChild> start(const std::string& sf, std::chrono::milliseconds wait) {
        return InternalSynthChild::start(sf, wait, result_);
    }
    std::string audio_file_;
    ScopedEnv driver_{"TOLVO_AUDIO_DRIVER", "file"};
    ScopedEnv file_{"TOLVO_AUDIO_FILE", ""};
    InternalSynthChild::StartResult result_;
};

TEST_F(SynthProcessTest, NotesAreHeardPanicSilencesThemCloseEndsTheChild) {
    ScopedEnv file("TOLVO_AUDIO_FILE", audio_file_);
    auto child = start(test::TIMGM6MB, START_WAIT);
    ASSERT_TRUE(child);
    ASSERT_EQ(result_.status, StartStatus::ready) << result_.error;
    auto port = child->make_port();
    // Dry, so that the panic leaves no reverb tail to wait for.
    child->audio().set_reverb_params(0.5, 0.5, 50.0, 0.0);
    for (int note : {60, 64, 67}) EXPECT_TRUE(port->send(MidiMessage::note_on(0, note, 110), nullptr, 0));
    std::this_thread::sleep_for(700ms);
    child->send_panic();
    std::this_thread::sleep_for(1200ms);
    port->close();
    std::string how;
    ASSERT_TRUE(wait_exited(*child, GENEROUS, &how));
    EXPECT_EQ(how, "exit 0");

    // The file driver writes in real time from its start; where the chord
    // begins depends on how fast the child started, so times count from
    // its onset. The panic went out 0.7 s after the chord.
    const std::vector<std::int16_t> audio = read_raw(audio_file_);
    const double onset = test::onset_s(audio, RATE, 100.0);
    ASSERT_GE(onset, 0.0) << "nothing heard";
    EXPECT_GT(test::rms_s16(audio, RATE, onset + 0.1, onset + 0.5), 300.0);
    ASSERT_GT(audio.size(), 2u * static_cast<std::size_t>((onset + 1.8) * RATE)) << "file shorter than the run";
    EXPECT_LT(test::rms_s16(audio, RATE, onset + 1.4, onset + 1.8), 3.0);
}

TEST_F(SynthProcessTest, CommandsSentBeforeReadyArePlayedOnceItIs) {
    ScopedEnv file("TOLVO_AUDIO_FILE", audio_file_);
    // No wait at all: the SoundFont is still loading when the notes go out.
    auto child = start(test::TIMGM6MB, 0ms);
    ASSERT_TRUE(child);
    EXPECT_EQ(result_.status, StartStatus::timeout);
    auto port = child->make_port();
    EXPECT_TRUE(port->send(MidiMessage::note_on(0, 72, 110), nullptr, 0));
    // Wait until the note shows up in the file (the child has to finish
    // loading first), then let it ring a little longer.
    std::vector<std::int16_t> audio;
    double onset = -1;
    for (const auto deadline = std::chrono::steady_clock::now() + START_WAIT;
         onset < 0 && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(50ms);
        onset = test::onset_s(read_raw(audio_file_), RATE, 100.0);
    }
    ASSERT_GE(onset, 0.0) << "the early note was lost";
    std::this_thread::sleep_for(500ms);
    child->close_and_wait(1000ms);
    ASSERT_TRUE(wait_exited(*child, GENEROUS));
    audio = read_raw(audio_file_);
    EXPECT_GT(test::rms_s16(audio, RATE, onset + 0.05, onset + 0.3), 300.0);
}

TEST_F(SynthProcessTest, FailedStartsReportErrorAndEnd) {
    struct Case {
        const char* what;
        std::string soundfont;
        std::string fluidsynth_library;  // empty: leave as it is
        const char* error_mentions;
    };
    const Case cases[] = {
        {"missing SoundFont", "/nonexistent/missing.sf2", "", "/nonexistent/missing.sf2"},
        {"no FluidSynth in the child", test::TIMGM6MB, "/nonexistent/libfluidsynth.so.3", "niet beschikbaar"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<ScopedEnv> lib;
        if (!c.fluidsynth_library.empty()) lib = std::make_unique<ScopedEnv>("FLUIDSYNTH_LIBRARY", c.fluidsynth_library);
        auto child = start(c.soundfont, START_WAIT);
        ASSERT_TRUE(child) << c.what;
        EXPECT_EQ(result_.status, StartStatus::error) << c.what;
        EXPECT_NE(result_.error.find(c.error_mentions), std::string::npos) << c.what << ": " << result_.error;
        EXPECT_TRUE(wait_exited(*child, GENEROUS)) << c.what;
        // Sends to the ended child are dropped quietly.
        auto port = child->make_port();
        for (int i = 0; i < 50; ++i) port->send(MidiMessage::note_on(0, 60, 100), nullptr, 0);
        EXPECT_FALSE(port->send(MidiMessage::note_on(0, 60, 100), nullptr, 0)) << c.what;
    }
}

TEST_F(SynthProcessTest, ChildThatCannotBeExecutedIsAnErrorNotAHang) {
    set_synth_child_executable("/nonexistent/tolvo");
    auto child = start(test::TIMGM6MB, START_WAIT);
    set_synth_child_executable("");
    ASSERT_TRUE(child);
    EXPECT_EQ(result_.status, StartStatus::error);
    EXPECT_NE(result_.error.find("exit 127"), std::string::npos) << result_.error;
}

TEST(SynthChildArguments, StartWithoutChannelsEndsAtOnce) {
    const std::vector<std::vector<std::string>> cases = {
        {"tolvo", "--multiprocessing-fork"},
        {"tolvo", "--multiprocessing-synth", "--fd-cmd=3"},
        {"tolvo", "--multiprocessing-synth", "--fd-cmd=x", "--fd-status=4"},
    };
    for (std::vector<std::string> args : cases) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        EXPECT_TRUE(is_child_process_invocation(static_cast<int>(argv.size()), argv.data()));
        EXPECT_EQ(run_child_process(static_cast<int>(argv.size()), argv.data()), 2) << args.back();
    }
    // The arguments a start passes are the ones the child understands.
    std::vector<std::string> args = synth_child_arguments("/a b/c.sf2");
    EXPECT_EQ(args.back(), "--soundfont=/a b/c.sf2");
    args.insert(args.begin(), "tolvo");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    EXPECT_TRUE(is_child_process_invocation(static_cast<int>(argv.size()), argv.data()));
}

TEST_F(SynthProcessTest, UnexpectedDeathIsNoticedAndTheNextStartIsFresh) {
    auto child = start(test::TIMGM6MB, START_WAIT);
    ASSERT_TRUE(child);
    ASSERT_EQ(result_.status, StartStatus::ready) << result_.error;
    const std::vector<pid_t> pids = child_pids();
    ASSERT_EQ(pids.size(), 1u);
    EXPECT_FALSE(child->has_exited());
    ::kill(pids[0], SIGKILL);

    std::string how;
    ASSERT_TRUE(wait_exited(*child, GENEROUS, &how));
    EXPECT_EQ(how, "signal 9");
    auto port = child->make_port();
    EXPECT_FALSE(port->send(MidiMessage::note_on(0, 60, 100), nullptr, 0));
    child->send_panic();
    child->close_and_wait(100ms);

    auto again = start(test::TIMGM6MB, START_WAIT);
    ASSERT_TRUE(again);
    EXPECT_EQ(result_.status, StartStatus::ready);
    EXPECT_NE(child_pids(), pids);
    again->close_and_wait(1000ms);
    EXPECT_TRUE(wait_exited(*again, GENEROUS));
}

TEST_F(SynthProcessTest, ForgettingARunningChildEndsIt) {
    auto child = start(test::TIMGM6MB, START_WAIT);
    ASSERT_EQ(result_.status, StartStatus::ready) << result_.error;
    const pid_t pid = child_pids().at(0);
    child.reset();  // no close: the channel's end of file alone must end it
    const auto deadline = std::chrono::steady_clock::now() + GENEROUS;
    while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_NE(::kill(pid, 0), 0) << "child " << pid << " still there";
}

TEST_F(SynthProcessTest, KillingTheParentEndsTheChildWithinASecond) {
    // Orphans of the stand-in parent come to this process, so that their
    // end can be seen (and they are reaped rather than left as zombies).
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    const std::string arg = std::string("--tolvo-test-parent=") + test::TIMGM6MB;
    const pid_t parent = ::fork();
    if (parent == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::execl(exe, exe, arg.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    struct Cleanup {
        pid_t parent;
        int synth = 0;
        ~Cleanup() {
            for (pid_t p : {parent, static_cast<pid_t>(synth)})
                if (p > 0 && ::kill(p, SIGKILL) == 0) ::waitpid(p, nullptr, 0);
            ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        }
    } cleanup{parent};

    // The child shares the stand-in's stdout and prints there too; the
    // stand-in's report is the line that starts with "child=".
    int synth_pid = 0, status = -1;
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (std::sscanf(line.c_str(), "child=%d status=%d", &synth_pid, &status) == 2) break;
        line.clear();
    }
    ::close(out[0]);
    ASSERT_GT(synth_pid, 0) << "no report from the stand-in parent";
    cleanup.synth = synth_pid;
    EXPECT_EQ(status, static_cast<int>(StartStatus::ready));

    ::kill(parent, SIGKILL);
    int ws = 0;
    ASSERT_EQ(::waitpid(parent, &ws, 0), parent);
    cleanup.parent = 0;
    const auto t0 = std::chrono::steady_clock::now();
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() - t0 < 1000ms) {
        ended = ::waitpid(synth_pid, &ws, WNOHANG) == synth_pid;
        if (!ended) std::this_thread::sleep_for(5ms);
    }
    if (ended) cleanup.synth = 0;
    EXPECT_TRUE(ended) << "synth child outlived its parent by more than a second";
}

}  // namespace
}  // namespace tolvo
