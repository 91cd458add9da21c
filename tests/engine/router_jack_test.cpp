// End to end on a JACK server with the dummy driver: what other programs
// receive from Tolvo's ports, and what a control surface on a virtual port
// does to the router. Songs last at most a second.
//
// This binary is also started as the internal synthesizer's child (the
// router starts a fresh process of the running program), so it has its own
// main that hands such starts to the child's loop.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <sched.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

#include "core/settings.h"
#include "engine/midi_router.h"
#include "support/jack_midi_client.h"
#include "support/router_recording_port.h"
#include "support/smf_builder.h"
#include "synth/child_main.h"
#include "synth/fluidsynth_binding.h"
#include "synth/internal_synth_child.h"

namespace tolvo {
namespace {

using test::cat;
using test::JackRecorder;
using test::JackServerBackOnExit;
using test::JackSurface;
using test::SmfBuilder;
using test::TempMidiFile;
using test::vlq;
using Bytes = std::vector<std::uint8_t>;
using ByteList = std::vector<Bytes>;

Bytes ev(std::uint32_t delta, Bytes bytes) { return cat({vlq(delta), bytes}); }
Bytes eot() { return {0x00, 0xFF, 0x2F, 0x00}; }

// `notes` notes on channel 0, 0.1 s apart, each 0.05 s long, then one note
// each on channel 1 and on the drum channel.
Bytes song_notes(int notes) {
    Bytes t;
    for (int i = 0; i < notes; ++i) {
        const auto n = static_cast<std::uint8_t>(60 + i);
        t = cat({t, ev(i == 0 ? 0 : 48, {0x90, n, 100}), ev(48, {0x80, n, 0})});
    }
    t = cat({t, ev(0, {0x91, 70, 100}), ev(0, {0x99, 36, 100}), ev(48, {0x81, 70, 0}), ev(0, {0x89, 36, 0}), eot()});
    return SmfBuilder(0, 480).track(t).bytes();
}

ByteList note_ons(const ByteList& all) {
    ByteList out;
    for (const Bytes& b : all)
        if (b.size() == 3 && (b[0] & 0xF0) == 0x90 && b[2] > 0) out.push_back(b);
    return out;
}

bool is_panic_tail(const ByteList& all) {
    if (all.size() < 32) return false;
    for (int ch = 0; ch < 16; ++ch) {
        const Bytes& a = all[all.size() - 32 + 2 * ch];
        const Bytes& b = all[all.size() - 32 + 2 * ch + 1];
        if (a != Bytes{static_cast<std::uint8_t>(0xB0 | ch), 120, 0}) return false;
        if (b != Bytes{static_cast<std::uint8_t>(0xB0 | ch), 123, 0}) return false;
    }
    return true;
}

std::string listed_name(const std::vector<std::string>& names, const std::string& part) {
    for (const std::string& n : names)
        if (n.find(part) != std::string::npos) return n;
    return {};
}

class RouterJack : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::jack_server_running()) GTEST_SKIP() << "no JACK server (run through ctest)";
        QObject::connect(&router, &MidiRouter::song_finished, [this] { ++finished; });
    }
    void pump_until(const std::function<bool()>& done, double timeout_s = 5.0) {
        const double until = mono_now() + timeout_s;
        while (!done() && mono_now() < until) {
            router.process_events();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        router.process_events();
    }
    void play_to_end(const std::string& path) {
        router.load_midi_song(path);
        router.play_from(0.0);
        pump_until([this] { return !router.is_playing(); });
    }
    // Loads the song, plays it and lets it run for `run_ms`: a song in the
    // middle of playing, for whatever happens to it next.
    void play_for(const Bytes& smf, int run_ms) {
        song_file = std::make_unique<TempMidiFile>(smf);
        router.load_midi_song(song_file->path());
        router.play_from(0.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(run_ms));
    }

    std::unique_ptr<TempMidiFile> song_file;
    MidiRouter router;
    int finished = 0;
};

TEST_F(RouterJack, VirtualOutputCarriesResetMixedSongAndFinalPanic) {
    router.start("", "", true);
    JackRecorder reader;
    ASSERT_TRUE(reader.connect_to(DEFAULT_VIRTUAL_OUTPUT_NAME));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // connection settles

    TempMidiFile f(song_notes(3));
    router.load_midi_song(f.path());
    ASSERT_TRUE(reader.wait_for(1 + 16 * 8));
    router.set_channel_active(1, false);
    router.set_transpose(2);
    router.play_from(0.0);
    pump_until([this] { return !router.is_playing(); });
    EXPECT_EQ(finished, 1);
    // The worker's run ends once it has handed its last message over, one
    // look-ahead before JACK plays it; a stop in that moment drops it. Here
    // the song's own last note-offs are awaited first.
    ASSERT_TRUE(reader.wait_for(129 + 2 + 32 + 9));
    router.stop_playback();

    // Reset (129), mute (2), transpose panic (32), notes, stop clean-up.
    ASSERT_TRUE(reader.wait_for(129 + 2 + 32 + 9 + 32 + 96 + 32));  // the muted note-on is dropped
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const ByteList got = reader.received();
    EXPECT_EQ(got[0], (Bytes{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
    EXPECT_EQ(got[1], (Bytes{0xB0, 121, 0}));
    EXPECT_EQ(got[129], (Bytes{0xB1, 7, 0}));
    EXPECT_EQ(got[130], (Bytes{0xB1, 11, 0}));
    // Transposed by 2 on channel 0, the muted channel 1 silent, the drums as
    // written, in song order.
    EXPECT_EQ(note_ons(got), (ByteList{{0x90, 62, 100}, {0x90, 63, 100}, {0x90, 64, 100}, {0x99, 36, 100}}));
    EXPECT_TRUE(is_panic_tail(got));
}

TEST_F(RouterJack, ControlSurfaceOnAVirtualPortDrivesFamiliesAndTransport) {
    JackSurface surface("nanoKONTROL2 test");
    const std::string listed = listed_name(MidiRouter::available_inputs(), "nanoKONTROL2 test");
    ASSERT_FALSE(listed.empty());
    std::vector<std::string> actions;
    QObject::connect(&router, &MidiRouter::control_action,
                     [&](const QString& a) { actions.push_back(a.toStdString()); });

    // The name as a stored setting may carry a port number the system no
    // longer shows; the base name is tried next.
    router.start(listed + " 1", "", false);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    surface.send({0xB0, 3, 64});
    pump_until([this] { return router.family_volume_value(3) == 64; });
    EXPECT_EQ(router.family_volume_value(3), 64);

    surface.send({0xB0, 41, 127});
    surface.send({0xB0, 41, 0});
    surface.send({0xB0, 43, 127});
    pump_until([&] { return !actions.empty(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    router.process_events();
    EXPECT_EQ(actions, std::vector<std::string>{"toggle_play"});
}

class RouterJackTwoOutputs : public RouterJack {
protected:
    void SetUp() override {
        RouterJack::SetUp();
        if (IsSkipped()) return;
        a = std::make_unique<JackRecorder>("tolvo-test-a");
        b = std::make_unique<JackRecorder>("tolvo-test-b");
        a->open_virtual("rec A");
        b->open_virtual("rec B");
        const std::vector<std::string> outs = MidiRouter::available_outputs();
        name_a = listed_name(outs, "rec A");
        name_b = listed_name(outs, "rec B");
        ASSERT_FALSE(name_a.empty());
        ASSERT_FALSE(name_b.empty());
    }
    std::unique_ptr<JackRecorder> a, b;
    std::string name_a, name_b;
};

TEST_F(RouterJackTwoOutputs, BothOutputsGetTheSameMessagesAndStopEndsWithPanicOnEach) {
    router.start("", std::vector<std::string>{name_a, name_b});
    EXPECT_EQ(router.out_port_name(), name_a + ", " + name_b);
    TempMidiFile f(song_notes(3));
    play_to_end(f.path());
    router.stop();
    const std::size_t expected = 129 + 10 + 32;  // reset, song, the panic of stop
    ASSERT_TRUE(a->wait_for(expected));
    ASSERT_TRUE(b->wait_for(expected));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(a->received(), b->received());
    EXPECT_TRUE(is_panic_tail(a->received()));
}

TEST_F(RouterJackTwoOutputs, OutputNamesAreFilteredAndListLiteralsRead) {
    // A vanished port among the names: the one left is the output itself.
    router.start("", std::vector<std::string>{"gone:port", name_b});
    EXPECT_EQ(router.out_port_name(), name_b);
    // The form a list takes when stored as text.
    router.start("", "['" + name_a + "', \"" + name_b + "\"]");
    EXPECT_EQ(router.out_port_name(), name_a + ", " + name_b);
    router.start("", "[not a list]");
    EXPECT_FALSE(router.has_out_port());
}

TEST_F(RouterJackTwoOutputs, APortThatVanishesMidSongDoesNotStopPlayback) {
    router.start("", std::vector<std::string>{name_a, name_b});
    play_for(song_notes(8), 250);
    a.reset();  // the other program quits
    pump_until([this] { return !router.is_playing(); });
    EXPECT_EQ(finished, 1);
    ASSERT_TRUE(b->wait_for(129 + 2 * 8 + 4));
    EXPECT_EQ(note_ons(b->received()).size(), 10u);
}

TEST_F(RouterJack, FluidSynthsOwnPortsAreNotListed) {
    JackRecorder fluid("tolvo-test-fluid");
    fluid.open_virtual("FluidSynth virtual port");
    const std::vector<std::string> outs = MidiRouter::available_outputs();
    EXPECT_TRUE(listed_name(outs, "FluidSynth virtual").empty());
    if (fluidsynth_available()) {
        ASSERT_FALSE(outs.empty());
        EXPECT_EQ(outs.back(), INTERNAL_TSF_NAME);
        EXPECT_EQ(std::count(outs.begin(), outs.end(), std::string(INTERNAL_TSF_NAME)), 1);
    }
}

// A SoundFont on a drive that is not mounted yet: the default stands in for
// this run, the performer is told, and the choice stays for the next start.
TEST_F(RouterJackTwoOutputs, InternalSynthesizerGoesFirstAndAMissingSoundFontIsKept) {
    if (!fluidsynth_available()) GTEST_SKIP() << "FluidSynth not available";
    if (!QFileInfo::exists("/usr/share/sounds/sf2/default-GM.sf2")) GTEST_SKIP() << "no default SoundFont";
    char dir_tmpl[] = "/tmp/tolvo-router-data-XXXXXX";
    ASSERT_NE(mkdtemp(dir_tmpl), nullptr);
    setenv("TOLVO_DATA_DIR", dir_tmpl, 1);
    setenv("TOLVO_AUDIO_DRIVER", "none", 1);

    settings().gm_soundfont_path = std::string(dir_tmpl) + "/deleted.sf2";
    router.start("", std::vector<std::string>{INTERNAL_TSF_NAME, name_a, name_b});
    EXPECT_EQ(settings().gm_soundfont_path, std::string(dir_tmpl) + "/deleted.sf2");
    EXPECT_FALSE(QFileInfo::exists(settings_path())) << "nothing to write: the choice is unchanged";
    EXPECT_NE(router.synth_start_notice().find("deleted.sf2"), std::string::npos) << router.synth_start_notice();
    EXPECT_TRUE(router.synth_start_error().empty()) << router.synth_start_error();
    // The default SoundFont stands in; the internal port leads the outputs.
    EXPECT_EQ(router.out_port_name(), std::string(INTERNAL_TSF_NAME) + ", " + name_a + ", " + name_b);
    EXPECT_NE(router.internal_synth, nullptr);
    router.stop();
    EXPECT_EQ(router.internal_synth, nullptr);
    EXPECT_FALSE(router.has_out_port());
    QDir(QString::fromUtf8(dir_tmpl)).removeRecursively();
}

// ---- Outputs that die, and a JACK server that restarts ------------------------

// A song of `seconds` with a note on channel 0 every 0.1 s.
Bytes long_song(int seconds) { return song_notes(seconds * 10); }

// The internal synthesizer beside a JACK port, its process killed mid-song.
class RouterJackSynthKilled : public RouterJackTwoOutputs {
protected:
    void SetUp() override {
        RouterJackTwoOutputs::SetUp();
        if (IsSkipped()) return;
        if (!fluidsynth_available()) GTEST_SKIP() << "FluidSynth not available";
        if (!QFileInfo::exists("/usr/share/sounds/sf2/default-GM.sf2")) GTEST_SKIP() << "no default SoundFont";
        ASSERT_NE(mkdtemp(dir_), nullptr);
        setenv("TOLVO_DATA_DIR", dir_, 1);
        setenv("TOLVO_AUDIO_DRIVER", "none", 1);
        settings().gm_soundfont_path.clear();
    }
    void TearDown() override {
        router.stop();
        QDir(QString::fromUtf8(dir_)).removeRecursively();
    }
    void kill_synth() {
        ASSERT_NE(router.synth_child(), nullptr);
        ASSERT_EQ(::kill(router.synth_child()->pid(), SIGKILL), 0);
        pump_until([this] { return router.synth_child()->has_exited(); });
        ASSERT_TRUE(router.synth_child()->has_exited());
    }
    char dir_[32] = "/tmp/tolvo-router-data-XXXXXX";
};

TEST_F(RouterJackSynthKilled, HealthyPortStillGetsTheWholeCleanUp) {
    router.start("", std::vector<std::string>{INTERNAL_TSF_NAME, name_b});
    play_for(long_song(5), 200);
    kill_synth();
    ASSERT_FALSE(HasFatalFailure());

    const std::size_t before = b->count();
    router.stop_playback();
    // Two panics of 32 and six clean-up messages on each channel.
    ASSERT_TRUE(b->wait_for(before + 32 + 96 + 32));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const ByteList all = b->received();
    // Song notes the output had already taken on before the stop may still
    // arrive ahead of the clean-up; they are not part of it.
    auto first = all.begin() + static_cast<std::ptrdiff_t>(before);
    while (first != all.end() && first->size() == 3 && ((*first)[0] & 0xE0) == 0x80) ++first;
    const ByteList tail(first, all.end());
    EXPECT_EQ(tail.size(), 160u);
    for (int ch = 0; ch < 16; ++ch) {
        const auto status = static_cast<std::uint8_t>(0xB0 | ch);
        for (const Bytes& m : {Bytes{status, 64, 0}, Bytes{status, 1, 0}, Bytes{status, 121, 0}})
            EXPECT_EQ(std::count(tail.begin(), tail.end(), m), 1) << "channel " << ch << " controller " << int(m[1]);
        EXPECT_EQ(std::count(tail.begin(), tail.end(), Bytes{static_cast<std::uint8_t>(0xE0 | ch), 0, 64}), 1);
    }
}

TEST_F(RouterJackSynthKilled, DeadSynthesizerIsReportedAndTheLivePortPlaysOn) {
    int changes = 0;
    QObject::connect(&router, &MidiRouter::outputs_changed, [&] { ++changes; });
    router.start("", std::vector<std::string>{INTERNAL_TSF_NAME, name_b});
    ASSERT_EQ(router.output_status().size(), 2u);
    play_for(long_song(5), 200);
    kill_synth();
    ASSERT_FALSE(HasFatalFailure());
    pump_until([this] { return router.output_status()[0].failed; });
    EXPECT_TRUE(router.output_status()[0].failed);
    EXPECT_EQ(router.output_status()[0].name, INTERNAL_TSF_NAME);
    EXPECT_FALSE(router.output_status()[1].failed);
    EXPECT_EQ(changes, 1);
    // One output still sounds, so the song goes on.
    EXPECT_TRUE(router.is_playing());
}

TEST_F(RouterJack, SongPausesWhenItsOnlyOutputDies) {
    if (!fluidsynth_available()) GTEST_SKIP() << "FluidSynth not available";
    if (!QFileInfo::exists("/usr/share/sounds/sf2/default-GM.sf2")) GTEST_SKIP() << "no default SoundFont";
    setenv("TOLVO_AUDIO_DRIVER", "none", 1);
    settings().gm_soundfont_path.clear();
    router.start("", std::vector<std::string>{INTERNAL_TSF_NAME});
    ASSERT_NE(router.synth_child(), nullptr);
    play_for(long_song(5), 300);
    ASSERT_EQ(::kill(router.synth_child()->pid(), SIGKILL), 0);
    pump_until([this] { return !router.is_playing(); });
    EXPECT_FALSE(router.is_playing());
    EXPECT_TRUE(router.is_paused());
    EXPECT_GT(router.paused_elapsed(), 0.2);
    EXPECT_TRUE(router.output_status().at(0).failed);
    EXPECT_EQ(finished, 0) << "a dead output is no natural end";
    router.stop();
}

// Real-time priorities of a thread of this process (by name) or of the
// JACK server's threads, read where the kernel shows them.
struct ThreadSched {
    int policy = -1;
    int priority = -1;
};
std::optional<ThreadSched> read_sched(const std::string& stat_path) {
    std::ifstream f(stat_path);
    std::string line;
    if (!std::getline(f, line)) return std::nullopt;
    const auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(line.substr(close + 2));
    std::vector<std::string> fields{std::istream_iterator<std::string>(rest), std::istream_iterator<std::string>()};
    // Field 3 (state) comes first here; rt_priority is field 40, policy 41.
    if (fields.size() < 39) return std::nullopt;
    return ThreadSched{std::stoi(fields[38]), std::stoi(fields[37])};
}
std::optional<ThreadSched> own_thread_sched(const std::string& name) {
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(e.path() / "comm");
        std::string n;
        std::getline(comm, n);
        if (n == name) return read_sched(e.path() / "stat");
    }
    return std::nullopt;
}
int jack_server_top_priority() {
    const char* state = std::getenv("TOLVO_TEST_JACK_STATE");
    if (!state) return -1;
    std::ifstream pidfile(std::string(state) + "/jackd.pid");
    std::string pid;
    if (!(pidfile >> pid)) return -1;
    int top = -1;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + pid + "/task"))
        if (auto s = read_sched(e.path() / "stat")) top = std::max(top, s->priority);
    return top;
}

TEST_F(RouterJack, WorkerRunsBelowTheJackServerYetInRealTime) {
    const int server = jack_server_top_priority();
    if (server < 2) GTEST_SKIP() << "the JACK server does not run in real time here";
    router.start("", "", true);
    TempMidiFile f(long_song(3));
    router.load_midi_song(f.path());
    router.play_from(0.0);
    std::optional<ThreadSched> worker;
    pump_until([&] { return (worker = own_thread_sched("tolvo-playback")).has_value(); }, 2.0);
    ASSERT_TRUE(worker.has_value()) << "no playback thread found";
    if (worker->policy != SCHED_FIFO) GTEST_SKIP() << "real-time scheduling not permitted here";
    EXPECT_GE(worker->priority, 1);
    EXPECT_LT(worker->priority, server);
    EXPECT_EQ(worker->priority, router.worker_priority());
    router.stop_playback();
}

// The server goes away under a router playing to a port on it and comes
// back; the performer then picks the outputs again.
TEST_F(RouterJack, ServerRestartIsNoticedAndPortsOpenAgainAfterwards) {
    JackServerBackOnExit server_back;
    auto first = std::make_unique<JackRecorder>("tolvo-test-restart");
    first->open_virtual("restart-in");
    const std::string name = listed_name(MidiRouter::available_outputs(), "restart-in");
    ASSERT_FALSE(name.empty());
    JackSurface surface("restart-surface", "tolvo-test-restart-surface");
    const std::string surface_name = listed_name(MidiRouter::available_inputs(), "restart-surface");
    router.start(surface_name, std::vector<std::string>{name});
    ASSERT_EQ(router.out_port_name(), name);
    TempMidiFile f(long_song(10));
    router.load_midi_song(f.path());
    router.play_from(0.0);
    ASSERT_TRUE(first->wait_for(129 + 2));

    ASSERT_TRUE(test::stop_jack_server());
    first->abandon();
    surface.abandon();
    pump_until([this] { return !router.output_status().empty() && router.output_status()[0].failed; });
    EXPECT_TRUE(router.output_status()[0].failed);
    EXPECT_FALSE(router.is_playing()) << "the song plays on to an output that is gone";
    ASSERT_TRUE(test::start_jack_server());

    JackRecorder second("tolvo-test-restart");
    second.open_virtual("restart-in");
    EXPECT_EQ(listed_name(MidiRouter::available_outputs(), "restart-in"), name);
    router.start("", "", true);
    EXPECT_EQ(router.out_port_name(), DEFAULT_VIRTUAL_OUTPUT_NAME);
    router.start("", std::vector<std::string>{name});
    ASSERT_EQ(router.out_port_name(), name);
    EXPECT_FALSE(router.output_status().at(0).failed);
    router.play_from(router.paused_elapsed());
    EXPECT_TRUE(second.wait_for(3));
    router.stop();
}

}  // namespace
}  // namespace tolvo

int main(int argc, char** argv) {
    if (tolvo::is_child_process_invocation(argc, argv)) return tolvo::run_child_process(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
