/*
 * Checks FluidGMInternalSynth in two ways. WrapperCallsTest hands it the FakeFluid function table
 * and compares the recorded FluidSynth calls, their arguments and their order. RealSynthTest binds
 * the real library, renders offline with the "none" output and measures the audio for loudness and
 * pitch. Each fixture points the FluidSynth log at a fresh temporary file in SetUp and resets it
 * in TearDown, and some real-library tests read that file back.
 */
#include "synth/fluid_gm_internal_synth.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "fake_fluid_api.h"
#include "synth/fs_log.h"
#include "synth_test_support.h"

namespace tolvo {
namespace {

using test::FakeFluid;
using test::FluidCall;

// --- What the wrapper asks of FluidSynth (recorded by the fake library) ---

class WrapperCallsTest : public ::testing::Test {
protected:
    void SetUp() override { set_fs_log_path(test::make_temp_dir("wrapper") + "/fluidsynth.log"); }
    void TearDown() override { set_fs_log_path(""); }
    // Passes the fake table; the empty output names leave the driver at the fake's preset
    // audio.driver value.
    FluidGMInternalSynth make(double gain = 0.5) {
        return FluidGMInternalSynth("/sf/test.sf2", 44100, gain, FluidAudioOutput{"", ""}, &api_);
    }
    // Declared before api_, so it is built first and destroyed last. A synth made in a test body
    // is destroyed before either member, so its delete calls still reach an active fake.
    FakeFluid fake_;
    FluidApi api_ = fake_.api();
};

TEST_F(WrapperCallsTest, ConstructionStaysSilentUntilProgramsAreSet) {
    FluidGMInternalSynth s = make(0.7);
    const std::vector<std::string> n = fake_.names();
    // Index of the first call with that name, or n.size() when it never happened.
    auto pos = [&n](const std::string& fn) { return std::find(n.begin(), n.end(), fn) - n.begin(); };
    // The first gain write is 0.0 and the last is the requested 0.7, so everything between is
    // inaudible.
    EXPECT_EQ(fake_.of("setnum synth.gain").front(), (FluidCall{"setnum synth.gain", {0.0}}));
    EXPECT_EQ(fake_.of("setnum synth.gain").back(), (FluidCall{"setnum synth.gain", {0.7}}));
    EXPECT_EQ(fake_.of("setnum synth.sample-rate").front().args, std::vector<double>{44100.0});
    EXPECT_EQ(fake_.of("setint synth.midi-channels").front().args, std::vector<double>{256});
    // The driver is created before the SoundFont is loaded, and sfload gets reset argument 0.
    EXPECT_LT(pos("new_fluid_audio_driver"), pos("sfload"));
    EXPECT_EQ(fake_.of("sfload").front().args, std::vector<double>{0});

    // General MIDI on every channel; the drum channel on the percussion bank.
    const auto selects = fake_.of("program_select");
    // Arguments are channel, font id 1 (the fake's sfload_result), bank and program; only channel
    // 9 gets bank 128.
    ASSERT_EQ(selects.size(), 16u);
    for (int ch = 0; ch < 16; ++ch)
        EXPECT_EQ(selects[ch].args, (std::vector<double>{double(ch), 1, ch == 9 ? 128.0 : 0.0, 0})) << ch;
    // The audible gain comes after the last program selection.
    EXPECT_EQ(n.back(), "setnum synth.gain");
    EXPECT_EQ(s.target_gain(), 0.7);
    EXPECT_EQ(s.sfid(), 1);
}

TEST_F(WrapperCallsTest, InitialEffectsAreSet) {
    make();
    // Reverb starts with room, damping and level at 0.5 and width 50; chorus starts with nr 0,
    // level 0.0 and speed 0.1.
    EXPECT_EQ(fake_.of("set_reverb").front().args, (std::vector<double>{0.5, 0.5, 50.0, 0.5}));
    EXPECT_EQ(fake_.of("set_chorus").front().args, (std::vector<double>{0, 0.0, 0.1, 0.0, 0}));
}

TEST_F(WrapperCallsTest, PlatformDefaultDriverIsWrittenBackUnchanged) {
    make();
    // The fake's preset jack is read and written back exactly once, and exactly one driver is
    // made.
    EXPECT_EQ(fake_.of("setstr audio.driver=jack").size(), 1u);
    EXPECT_EQ(fake_.of("new_fluid_audio_driver").size(), 1u);
}

TEST_F(WrapperCallsTest, ChosenDriverAndFileOutput) {
    FluidGMInternalSynth s("/sf/test.sf2", 44100, 0.5, FluidAudioOutput{"file", "/tmp/out.raw"}, &api_);
    // These read the fake's settings map, so they check the final values and not the order of the
    // writes.
    EXPECT_EQ(fake_.strs["audio.driver"], "file");
    EXPECT_EQ(fake_.strs["audio.file.name"], "/tmp/out.raw");
    EXPECT_EQ(fake_.strs["audio.file.type"], "raw");
}

TEST_F(WrapperCallsTest, NoDriverForOfflineRendering) {
    FluidGMInternalSynth s("/sf/test.sf2", 44100, 0.5, FluidAudioOutput{"none", ""}, &api_);
    EXPECT_TRUE(fake_.of("new_fluid_audio_driver").empty());
}

TEST_F(WrapperCallsTest, FailuresDuringConstructionThrowAndReleaseEverything) {
    struct Case {
        int sfload;
        bool driver_fails;
        const char* mentions;
    };
    // Case one fails sfload, so the message names the SoundFont path. Case two fails the driver,
    // so the message names the preset driver jack. Each iteration sets both switches, so the first
    // case's failure does not carry into the second.
    for (const Case& c : {Case{fluid::FAILED, false, "/sf/test.sf2"}, Case{1, true, "audio driver 'jack'"}}) {
        fake_.clear();
        fake_.sfload_result = c.sfload;
        fake_.driver_fails = c.driver_fails;
        try {
            make();
            ADD_FAILURE() << "no error for " << c.mentions;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
        }
        // Either way, the synth and settings made before the failure are deleted exactly once.
        EXPECT_EQ(fake_.of("delete_fluid_synth").size(), 1u) << c.mentions;
        EXPECT_EQ(fake_.of("delete_fluid_settings").size(), 1u) << c.mentions;
    }
}

TEST_F(WrapperCallsTest, GainIsClamped) {
    FluidGMInternalSynth s = make();
    // The gain is kept within 0 to 2: 3.5 becomes 2.0, -1.0 becomes 0.0, and in-range values pass
    // unchanged.
    for (auto [in, out] : std::vector<std::pair<double, double>>{{3.5, 2.0}, {-1.0, 0.0}, {1.25, 1.25}, {2.0, 2.0}}) {
        s.set_gain(in);
        EXPECT_EQ(fake_.nums["synth.gain"], out) << in;
        EXPECT_EQ(s.target_gain(), out) << in;
    }
    fake_.clear();
    // NaN writes nothing and leaves the target at 2.0 from the loop's last case.
    s.set_gain(std::nan(""));
    EXPECT_TRUE(fake_.of("setnum synth.gain").empty());
    EXPECT_EQ(s.target_gain(), 2.0);
}

TEST_F(WrapperCallsTest, ReverbIsClampedAndSwitchedOn) {
    FluidGMInternalSynth s = make();
    fake_.clear();
    s.set_reverb_params(1.5, -0.2, 150, 0.3);
    // Room 1.5 becomes 1.0, damping -0.2 becomes 0.0 and width 150 becomes 100, while level 0.3
    // passes. Reverb is switched on first, and nothing else is called.
    EXPECT_EQ(fake_.calls, (std::vector<FluidCall>{{"setint synth.reverb.active", {1}},
                                                   {"set_reverb", {1.0, 0.0, 100.0, 0.3}}}));
}

TEST_F(WrapperCallsTest, ChorusIsClampedAndSwitchedOn) {
    struct Case {
        int nr;
        double level, speed, depth;
        int type;
        std::vector<double> applied;
    };
    FluidGMInternalSynth s = make();
    // Case one: nr 40 becomes 16, level 12 becomes 10, speed 0 becomes 0.1, depth 30 becomes 21
    // and type 7 becomes 0. Case two lowers speed 6 to 5 and raises depth -1 to 0. Case three
    // lifts nr -3 and level -1 to 0, and type -1 becomes 0.
    for (const Case& c : {Case{40, 12.0, 0.0, 30.0, 7, {16, 10.0, 0.1, 21.0, 0}},
                          Case{0, 0.5, 6.0, -1.0, 1, {0, 0.5, 5.0, 0.0, 1}},
                          Case{-3, -1.0, 2.5, 10.0, -1, {0, 0.0, 2.5, 10.0, 0}}}) {
        fake_.clear();
        s.set_chorus_params(c.nr, c.level, c.speed, c.depth, c.type);
        // Switched on even with no voices.
        EXPECT_EQ(fake_.calls, (std::vector<FluidCall>{{"setint synth.chorus.active", {1}}, {"set_chorus", c.applied}}))
            << c.nr;
    }
}

TEST_F(WrapperCallsTest, ChannelEventsPassThrough) {
    FluidGMInternalSynth s = make();
    fake_.clear();
    s.note_on(3, 60, 100);
    s.note_off(3, 60);
    s.control_change(2, 7, 90);
    s.pitch_bend(1, 0);
    s.pitch_bend(1, -8192);
    s.pitch_bend(1, 8191);
    s.handle_sysex(6);
    // Pitch bend arrives signed, -8192..8191, and is passed offset by 8192, so 0 becomes 8192 and
    // the ends become 0 and 16383. handle_sysex(6) adds no call to the list.
    EXPECT_EQ(fake_.calls, (std::vector<FluidCall>{{"noteon", {3, 60, 100}},
                                                   {"noteoff", {3, 60}},
                                                   {"cc", {2, 7, 90}},
                                                   {"pitch_bend", {1, 8192}},
                                                   {"pitch_bend", {1, 0}},
                                                   {"pitch_bend", {1, 16383}}}));
}

TEST_F(WrapperCallsTest, OutOfRangeNotesAreNotPassed) {
    FluidGMInternalSynth s = make();
    fake_.clear();
    s.note_on(0, 128, 100);
    s.note_on(0, -1, 100);
    s.note_on(0, 60, 128);
    s.note_on(-1, 60, 100);
    s.note_off(0, 200);
    s.note_off(-2, 60);
    // Note or velocity outside 0..127 and negative channels are dropped before FluidSynth;
    // velocity 128 already counts as out of range.
    EXPECT_TRUE(fake_.calls.empty());
}

TEST_F(WrapperCallsTest, AllNotesOffSoundsOffThenNotesOffPerChannel) {
    FluidGMInternalSynth s = make();
    fake_.clear();
    s.all_notes_off();
    std::vector<FluidCall> expected;
    // For each channel in order, CC 120 (all sound off) precedes CC 123 (all notes off).
    for (int ch = 0; ch < 16; ++ch) {
        expected.push_back({"cc", {double(ch), 120, 0}});
        expected.push_back({"cc", {double(ch), 123, 0}});
    }
    EXPECT_EQ(fake_.calls, expected);
}

TEST_F(WrapperCallsTest, CloseSilencesThenReleasesOnce) {
    FluidGMInternalSynth s = make();
    fake_.clear();
    s.close();
    s.close();
    s.note_on(0, 60, 100);
    const auto n = fake_.names();
    // 35 calls: 16 channels times the two CCs from silencing, then the three deletes. The second
    // close and the later note_on add nothing.
    ASSERT_EQ(n.size(), 35u);
    EXPECT_EQ(std::vector<std::string>(n.end() - 3, n.end()),
              (std::vector<std::string>{"delete_fluid_audio_driver", "delete_fluid_synth", "delete_fluid_settings"}));
}

// --- The real library and SoundFont, rendered offline ---

class RealSynthTest : public ::testing::Test {
protected:
    static constexpr int RATE = 44100;
    void SetUp() override {
        log_path_ = test::make_temp_dir("real") + "/fluidsynth.log";
        set_fs_log_path(log_path_);
        ASSERT_TRUE(fluidsynth_available()) << fluidsynth_error();
        // The "none" output creates no audio driver, so sound exists only as render_s16 pulls it.
        synth_ = std::make_unique<FluidGMInternalSynth>(test::TIMGM6MB, RATE, 0.5, FluidAudioOutput{"none", ""});
    }
    void TearDown() override { set_fs_log_path(""); }

    // Appends `seconds` of audio to `out`.
    void render(double seconds, std::vector<std::int16_t>& out) {
        // Stereo frames of two interleaved int16 samples each, rendered in blocks of 512. For
        // example, 0.2 s gives 8820 frames, which is 17 full blocks and one of 116.
        const int frames = static_cast<int>(seconds * RATE);
        const std::size_t at = out.size();
        out.resize(at + 2 * static_cast<std::size_t>(frames));
        for (int done = 0; done < frames; done += 512) {
            const int n = std::min(512, frames - done);
            // The offset doubles `done` because each frame holds two samples.
            ASSERT_TRUE(synth_->render_s16(out.data() + at + 2 * static_cast<std::size_t>(done), n));
        }
    }

    std::string log_path_;
    std::unique_ptr<FluidGMInternalSynth> synth_;
};

TEST_F(RealSynthTest, NoteSoundsAtItsPitchAndStopsOnAllNotesOff) {
    struct Case {
        int program, note;
    };
    // Dry, so that silence after the notes is the synth's and not the reverb's.
    synth_->set_reverb_params(0.5, 0.5, 50.0, 0.0);
    // A flute and a piano: a near-sine and a rich spectrum both give their
    // fundamental.
    for (const Case& c : {Case{73, 69}, Case{0, 60}}) {
        // Each case gets a fresh buffer, so its times start at 0: 0.2 s of silence, the note from
        // 0.2 to 1.2 s, then the cut.
        std::vector<std::int16_t> audio;
        synth_->program_change(0, c.program);
        render(0.2, audio);
        // Silence is FluidSynth's dither noise, an RMS of about 0.5.
        EXPECT_LT(test::rms_s16(audio, RATE, 0.0, 0.2), 2.0) << "silent before the note";
        synth_->note_on(0, c.note, 110);
        render(1.0, audio);
        // The loudness window, 0.3 to 1.1 s, and the pitch window, 0.5 to 1.0 s, both lie inside
        // the sounding note. Pitch is searched between 100 and 1000 Hz and must land within 1% of
        // the note's frequency.
        const double loud = test::rms_s16(audio, RATE, 0.3, 1.1);
        EXPECT_GT(loud, 300.0) << c.program;
        const double hz = test::pitch_hz(audio, RATE, 0.5, 1.0, 100, 1000);
        EXPECT_NEAR(hz, test::midi_note_hz(c.note), test::midi_note_hz(c.note) * 0.01) << c.program;

        synth_->all_notes_off();
        // The buffer now runs to 2.0 s, and the check below looks at its last 0.3 s.
        render(0.8, audio);
        // FluidSynth fades the cut voices out (about 12 dB per 50 ms); half
        // a second later only the dither noise is left.
        EXPECT_LT(test::rms_s16(audio, RATE, 1.7, 2.0), 2.0) << c.program;
    }
}

TEST_F(RealSynthTest, ReverbLevelReachesTheSynth) {
    // The same note and cut, once dry and once with full reverb: only the
    // wet one still sounds a quarter second after the cut.
    double tails[2];
    for (int wet = 0; wet < 2; ++wet) {
        // Room 0.8, with level 0.0 in the first round and 1.0 in the second.
        synth_->set_reverb_params(0.8, 0.2, 50.0, wet ? 1.0 : 0.0);
        std::vector<std::int16_t> audio;
        synth_->note_on(0, 60, 110);
        render(0.5, audio);
        synth_->all_notes_off();
        render(0.5, audio);
        // The note sounds from 0 to 0.5 s and is cut at 0.5 s, so this measures the tail from 0.75
        // to 1.0 s.
        tails[wet] = test::rms_s16(audio, RATE, 0.75, 1.0);
        render(3.0, audio);  // let the tail die before the next round
    }
    EXPECT_GT(tails[1], 10.0 * tails[0]);
}

TEST_F(RealSynthTest, DrumChannelPlaysThePercussionBank) {
    int sfid = -1, bank = -1, prog = -1;
    // Reads channel state through the real library to see what the constructor selected: channel 9
    // must be on bank 128 with the loaded font, channel 0 on bank 0, program 0.
    ASSERT_EQ(synth_->api().fluid_synth_get_program(synth_->synth(), 9, &sfid, &bank, &prog), fluid::OK);
    EXPECT_EQ(bank, 128);
    EXPECT_EQ(prog, 0);
    EXPECT_EQ(sfid, synth_->sfid());
    ASSERT_EQ(synth_->api().fluid_synth_get_program(synth_->synth(), 0, &sfid, &bank, &prog), fluid::OK);
    EXPECT_EQ(bank, 0);
    EXPECT_EQ(prog, 0);

    std::vector<std::int16_t> audio;
    synth_->note_on(9, 38, 120);  // snare
    render(0.3, audio);
    EXPECT_GT(test::rms_s16(audio, RATE, 0.0, 0.3), 300.0);
}

TEST_F(RealSynthTest, ProgramChangeIsAppliedAndLogged) {
    synth_->program_change(2, 40);
    int sfid = -1, bank = -1, prog = -1;
    ASSERT_EQ(synth_->api().fluid_synth_get_program(synth_->synth(), 2, &sfid, &bank, &prog), fluid::OK);
    EXPECT_EQ(prog, 40);
    const std::string log = test::read_text(log_path_);
    // The expected line uses the font id read back from the synth, so it holds whatever id the
    // library assigned.
    EXPECT_NE(log.find("PC ch=2 -> sfid=" + std::to_string(sfid) + ", bank=0, prog=40, name="), std::string::npos)
        << log;
}

TEST_F(RealSynthTest, GainSettingReachesTheSynthAndIsLogged) {
    // 3.5 is clamped, and the settings object reads back 2.0.
    synth_->set_gain(3.5);
    double g = 0;
    ASSERT_EQ(synth_->api().fluid_settings_getnum(synth_->settings(), "synth.gain", &g), fluid::OK);
    EXPECT_DOUBLE_EQ(g, 2.0);

    // A louder gain makes a louder note (the setting is live, not only stored).
    std::vector<std::int16_t> quiet, loud;
    synth_->set_gain(0.2);
    synth_->note_on(0, 60, 100);
    render(0.5, quiet);
    synth_->all_notes_off();
    // The extra second lets the quiet note fade so that it cannot add to the loud one.
    render(1.0, quiet);
    synth_->set_gain(1.0);
    synth_->note_on(0, 60, 100);
    render(0.5, loud);
    // Both windows span 0.1 to 0.5 s of their own buffers. Gain 1.0 against 0.2 is five times, and
    // the test asks for more than three.
    EXPECT_GT(test::rms_s16(loud, RATE, 0.1, 0.5), 3.0 * test::rms_s16(quiet, RATE, 0.1, 0.5));

    const std::string log = test::read_text(log_path_);
    EXPECT_NE(log.find("[FS] set_gain -> 2.0\n"), std::string::npos) << log;
    // The init line names the SoundFont path, which test::TIMGM6MB must match. The effect lines
    // print most values to two decimals, and width and depth to one.
    EXPECT_NE(log.find("FluidGMInternalSynth init, sf=/usr/share/sounds/sf2/TimGM6mb.sf2, sr=44100, gain=0.5"),
              std::string::npos);
    EXPECT_NE(log.find("[FS] set_reverb: room=0.50, damping=0.50, width=50.0, level=0.50"), std::string::npos);
    EXPECT_NE(log.find("[FS] set_chorus: nr=0, level=0.00, speed=0.10, depth=0.0, type=0"), std::string::npos);
}

// No fake table is passed, so the real library is used, and a missing SoundFont throws
// runtime_error.
TEST(RealSynthErrors, MissingSoundFontFailsConstruction) {
    ASSERT_TRUE(fluidsynth_available());
    EXPECT_THROW(FluidGMInternalSynth("/nonexistent/x.sf2", 44100, 0.5, FluidAudioOutput{"none", ""}),
                 std::runtime_error);
}

}  // namespace
}  // namespace tolvo
