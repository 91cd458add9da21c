// The audio settings panel: the message it builds, what that message does
// to a real synthesizer, where it goes from the window (a real synthesizer
// child, or nowhere with a hardware output), what the settings keep, and
// the SoundFont button.
#include <unistd.h>

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <cmath>
#include <vector>

#include "gui/devices/audio_delivery.h"
#include "gui/devices/audio_panel.h"
#include "gui/devices/device_selection.h"
#include "synth/fluid_gm_internal_synth.h"
#include "synth/synth_process_main.h"
#include "window_test_support.h"

namespace tolvo::test {
namespace {

// The rendering tests load this GM SoundFont, and the SoundFont button tests copy it, so it has to
// be installed for them to run.
const char* const SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Gives an empty string when the file cannot be opened, so a contains check simply reads false.
QString read_all(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// ---- The message -------------------------------------------------------------

TEST(AudioPanelMessage, ControlsBecomeSynthesizerUnits) {
    // Each case moves one control and reads the matching field. Speed runs from 0.1 to 5.0 over 0
    // to 100, depth 100 gives 21, and chorus level 100 gives 10. Gain, room, damping and reverb
    // level are divided by 100, while width keeps its 0 to 100 scale. The cases share one panel,
    // so the controls set by earlier cases stay set.
    AudioSettingsPanel panel;
    struct Case {
        const char* what;
        std::function<void()> set;
        std::function<double(const AudioCommand&)> field;
        double expected;
    };
    const std::vector<Case> cases{
        {"speed 0", [&] { panel.slider_ch_speed->setValue(0); }, [](const AudioCommand& m) { return *m.speed; }, 0.1},
        {"speed 100", [&] { panel.slider_ch_speed->setValue(100); }, [](const AudioCommand& m) { return *m.speed; }, 5.0},
        {"depth 100", [&] { panel.slider_ch_depth->setValue(100); }, [](const AudioCommand& m) { return *m.depth; }, 21.0},
        {"chorus level 100", [&] { panel.slider_ch_level->setValue(100); },
         [](const AudioCommand& m) { return *m.chorus_level; }, 10.0},
        {"gain 40", [&] { panel.slider_gain->setValue(40); }, [](const AudioCommand& m) { return *m.gain; }, 0.4},
        {"width 80", [&] { panel.slider_rev_width->setValue(80); }, [](const AudioCommand& m) { return *m.width; }, 80.0},
        {"room 60", [&] { panel.slider_rev_room->setValue(60); }, [](const AudioCommand& m) { return *m.room; }, 0.6},
        {"damping 30", [&] { panel.slider_rev_damp->setValue(30); }, [](const AudioCommand& m) { return *m.damping; }, 0.3},
        {"reverb level 40", [&] { panel.slider_rev_level->setValue(40); },
         [](const AudioCommand& m) { return *m.reverb_level; }, 0.4},
        {"voices 16", [&] { panel.spin_ch_nr->setValue(16); }, [](const AudioCommand& m) { return *m.nr; }, 16.0},
        {"triangle", [&] { panel.combo_ch_type->setCurrentIndex(1); }, [](const AudioCommand& m) { return *m.type; }, 1.0},
    };
    // The spy is made before the change, so it counts only this change's signals: at most one
    // values_changed for each move. The reverb and chorus flags must be on in every message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QSignalSpy changed(&panel, &AudioSettingsPanel::values_changed);
        c.set();
        const AudioCommand m = panel.synth_message();
        EXPECT_TRUE(m.reverb && m.chorus);
        EXPECT_NEAR(c.field(m), c.expected, 1e-9);
        EXPECT_LE(changed.count(), 1);
    }
}

// Stored values are clamped by show_values: room -40 becomes 0, reverb level 1000 becomes 100,
// voices 99 become 16, and gain 250 becomes 100. store_values then writes the clamped values back.
// An index with no combo entry leaves the combo where it was set just before.
TEST(AudioPanelMessage, StoredValuesOutOfRangeLandOnTheNearestEnd) {
    AudioSettingsPanel panel;
    AudioSettings stored;
    stored.reverb_room = -40;
    stored.reverb_level = 1000;
    stored.chorus_nr = 99;
    stored.gain = 250;
    stored.chorus_type = 5;  // no such entry: the combo stays
    panel.combo_ch_type->setCurrentIndex(1);
    panel.show_values(stored);
    EXPECT_EQ(panel.slider_rev_room->value(), 0);
    EXPECT_EQ(panel.slider_rev_level->value(), 100);
    EXPECT_EQ(panel.spin_ch_nr->value(), 16);
    EXPECT_EQ(panel.slider_gain->value(), 100);
    EXPECT_EQ(panel.combo_ch_type->currentIndex(), 1);

    AudioSettings back;
    panel.store_values(back);
    EXPECT_EQ(back.reverb_room, 0);
    EXPECT_EQ(back.gain, 100);
    EXPECT_EQ(back.chorus_type, 1);
}

// ---- What the message does to the sound ------------------------------------

// Renders a piano note through the same command handling as the synthesizer
// child: the panel's message, encoded, applied by the child's command step.
class RenderedNote {
public:
    // The settings pass through encode_audio and apply_synth_command, so the child's decoding is
    // exercised as well. Then piano, middle C at velocity 110 is held for NOTE_S and released, and
    // TAIL_S more is rendered: 2.6 s of audio in total.
    explicit RenderedNote(const AudioCommand& settings)
        : synth_(SOUNDFONT, RATE, 0.5, FluidAudioOutput{"none", ""}) {
        apply_synth_command(synth_, encode_audio(settings));
        synth_.program_change(0, 0);
        synth_.note_on(0, 60, 110);
        render(NOTE_S);
        synth_.note_off(0, 60);
        render(TAIL_S);
    }
    // RMS of the left and right samples between two times (seconds).
    double rms(double from_s, double to_s) const {
        // Samples are interleaved left and right, so a time becomes a frame index times two; for
        // example, 0.1 s gives frame 4410 and index 8820. The end is clamped to what was rendered,
        // and an empty range gives 0.
        const auto a = static_cast<std::size_t>(from_s * RATE) * 2;
        const auto b = std::min(samples_.size(), static_cast<std::size_t>(to_s * RATE) * 2);
        double sum = 0;
        for (std::size_t i = a; i < b; ++i) sum += double(samples_[i]) * samples_[i];
        return b > a ? std::sqrt(sum / double(b - a)) : 0.0;
    }

    static constexpr int RATE = 44100;
    static constexpr double NOTE_S = 0.6;
    static constexpr double TAIL_S = 2.0;

private:
    // The block holds two int16 values for each frame, and render_s16 takes the frame count, hence
    // size / 2. A failed ASSERT inside this helper returns only from the helper.
    void render(double seconds) {
        std::vector<std::int16_t> block(static_cast<std::size_t>(seconds * RATE) * 2);
        ASSERT_TRUE(synth_.render_s16(block.data(), static_cast<int>(block.size() / 2)));
        samples_.insert(samples_.end(), block.begin(), block.end());
    }
    FluidGMInternalSynth synth_;
    std::vector<std::int16_t> samples_;
};

// Reverb is off so that only gain changes loudness. Both notes are measured from 0.1 to 0.5 s,
// while the key is held. Gain 0.8 against 0.1 would be eight times louder; the test asks for more
// than five. The floor of 10 makes sure something sounded at all.
TEST(AudioPanelSound, GainMakesItLouderAndReverbMakesTheTailLonger) {
    AudioSettingsPanel panel;
    panel.slider_rev_level->setValue(0);
    panel.slider_gain->setValue(10);
    const RenderedNote quiet(panel.synth_message());
    panel.slider_gain->setValue(80);
    const RenderedNote loud(panel.synth_message());
    const double q = quiet.rms(0.1, 0.5), l = loud.rms(0.1, 0.5);
    EXPECT_GT(q, 10.0) << "nothing heard";
    EXPECT_GT(l, 5.0 * q) << "gain 0.8 against 0.1";

    // After the key is let go: a dry note is gone, a wet one still rings.
    panel.slider_gain->setValue(40);
    panel.slider_rev_room->setValue(100);
    panel.slider_rev_level->setValue(0);
    const RenderedNote dry(panel.synth_message());
    panel.slider_rev_level->setValue(100);
    const RenderedNote wet(panel.synth_message());
    // 0.6 + 0.8 = 1.4 s, and the window ends at 2.0 s, inside the 2.6 s rendered. The + 1.0 keeps
    // a silent dry tail (0) from passing on its own.
    const double after = RenderedNote::NOTE_S + 0.8;
    const double dry_tail = dry.rms(after, after + 0.6), wet_tail = wet.rms(after, after + 0.6);
    EXPECT_GT(wet_tail, 3.0 * dry_tail + 1.0) << "dry " << dry_tail << ", wet " << wet_tail;
}

// ---- From the window ---------------------------------------------------------

// Children of this process that ended and were never waited for.
int zombie_children() {
    // Directories that are not processes have no stat file and are skipped by the failed open.
    int zombies = 0;
    QDir proc(QStringLiteral("/proc"));
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray stat = f.readAll();
        // "pid (name) state ppid ...": the name may hold spaces; read after it.
        const int close = stat.lastIndexOf(')');
        // lastIndexOf finds the name's closing parenthesis even when the name contains one, and +2
        // skips ") ", so rest[0] is the state and rest[1] the parent pid.
        const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
        if (rest.size() > 1 && rest[0] == "Z" && rest[1].toInt() == ::getpid()) ++zombies;
    }
    return zombies;
}

class MainWindowAudio : public WindowTest {
protected:
    // A window playing to the real synthesizer child.
    MainWindow& make_synth_window() {
        // Making the internal synthesizer both the only output listed and the chosen one makes the
        // window start a synthesizer child.
        outputs = {INTERNAL_TSF_NAME};
        settings().midi_output = INTERNAL_TSF_NAME;
        MainWindow& w = make_window(false);
        EXPECT_NE(router->synth_child(), nullptr) << "no synthesizer child";
        return w;
    }
    // The child's own log, in the data folder it inherited.
    QString fluid_log() const { return read_all(data_file(QStringLiteral("fluidsynth.log"))); }
    // The child writes its log on its own schedule, so the file is polled until the line appears
    // or the timeout passes.
    bool fluid_log_has(const QString& line, int timeout_ms = 5000) {
        return wait_until([&] { return fluid_log().contains(line); }, timeout_ms);
    }
};

// The second click hides the panel, and only then are the panel's values written to the settings,
// which is why gain reads 40 until then.
TEST_F(MainWindowAudio, SettingsButtonOpensThePanelAndHidingStoresItsValues) {
    MainWindow& w = make_window();
    w.show();
    EXPECT_TRUE(w.btn_settings->isEnabled());
    EXPECT_EQ(w.btn_settings->property("tolvo_icon").toString(), QStringLiteral("triangle-right"));
    w.btn_settings->click();
    EXPECT_TRUE(w.group_audio->isVisible());
    EXPECT_EQ(w.btn_settings->property("tolvo_icon").toString(), QStringLiteral("triangle-down"));

    w.audio_panel->slider_gain->setValue(77);
    w.audio_panel->combo_ch_type->setCurrentIndex(1);
    EXPECT_EQ(settings().audio.gain, 40) << "kept in the settings only when the panel hides";
    w.btn_settings->click();
    EXPECT_FALSE(w.group_audio->isVisible());
    EXPECT_EQ(w.btn_settings->property("tolvo_icon").toString(), QStringLiteral("triangle-right"));
    EXPECT_EQ(settings().audio.gain, 77);
    EXPECT_EQ(settings().audio.chorus_type, 1);
}

// The log lines show the units the child received. nr=3 and type=0 are the untouched values. A
// count of the 0.63 gain lines taken before the restart shows that the new child was sent the
// panel's values again, not just the old line.
TEST_F(MainWindowAudio, ValuesReachTheSynthesizerChildAndEveryNewChild) {
    MainWindow& w = make_synth_window();
    AudioSettingsPanel* p = w.audio_panel;
    p->slider_ch_depth->setValue(100);
    p->slider_ch_level->setValue(100);
    p->slider_rev_width->setValue(80);
    p->slider_gain->setValue(40);
    p->slider_ch_speed->setValue(0);
    EXPECT_TRUE(fluid_log_has(QStringLiteral("[FS] set_chorus: nr=3, level=10.00, speed=0.10, depth=21.0, type=0")))
        << fluid_log().toStdString();
    EXPECT_TRUE(fluid_log_has(QStringLiteral("width=80.0")));
    EXPECT_TRUE(fluid_log_has(QStringLiteral("[FS] set_gain -> 0.4\n")));
    p->slider_ch_speed->setValue(100);
    EXPECT_TRUE(fluid_log_has(QStringLiteral("speed=5.00, depth=21.0")));
    EXPECT_TRUE(read_all(audio_trace_path()).contains(QStringLiteral(" [GUI] sent via command channel")));

    // A restart starts a fresh child at its own start values; the window
    // pushes the panel's again.
    p->slider_gain->setValue(63);
    EXPECT_TRUE(fluid_log_has(QStringLiteral("[FS] set_gain -> 0.63\n")));
    const int before = fluid_log().count(QStringLiteral("[FS] set_gain -> 0.63\n"));
    w.devices->_restart_router();
    EXPECT_TRUE(wait_until([&] { return fluid_log().count(QStringLiteral("[FS] set_gain -> 0.63\n")) > before; }, 5000));
}

// The sweep sends eleven changes. The short wait lets any queued sending run before the test
// checks that no MIDI bytes and no dialog came of them.
TEST_F(MainWindowAudio, HardwareOutputSendsNothingAndShowsNothing) {
    MainWindow& w = make_window();
    ASSERT_EQ(router->synth_child(), nullptr);
    for (int v = 0; v <= 100; v += 10) w.audio_panel->slider_rev_level->setValue(v);
    QTest::qWait(50);
    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_TRUE(sent->bytes().empty()) << "audio settings are no MIDI";
    EXPECT_TRUE(read_all(audio_trace_path()).contains(QStringLiteral("no internal synthesizer; nothing sent")));
}

// The trace path is a link to another file, and a slider change makes the window write its trace;
// the linked file must still hold only "keep".
TEST_F(MainWindowAudio, TraceRefusesToFollowALink) {
    const QString target = data_file(QStringLiteral("someone_elses_file"));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    ASSERT_TRUE(QFile::link(target, audio_trace_path()));
    MainWindow& w = make_window();
    w.audio_panel->slider_gain->setValue(12);
    EXPECT_EQ(read_all(target), QStringLiteral("keep"));
}

// Closing the window writes the settings. The window and router are then dropped and the settings
// reloaded from the file, which is how a fresh start would run.
TEST_F(MainWindowAudio, ValuesSurviveARestartOfTheProgram) {
    {
        MainWindow& w = make_window();
        w.audio_panel->slider_rev_room->setValue(11);
        w.audio_panel->spin_ch_nr->setValue(7);
        w.audio_panel->slider_gain->setValue(90);
        w.close();
    }
    window.reset();
    router.reset();
    settings() = load_settings(settings_path());
    MainWindow& again = make_window();
    EXPECT_EQ(again.audio_panel->slider_rev_room->value(), 11);
    EXPECT_EQ(again.audio_panel->spin_ch_nr->value(), 7);
    EXPECT_EQ(again.audio_panel->slider_gain->value(), 90);
}

// The two ASSERTs prove that save_settings wrote those exact tags, so the edits took effect. 999
// clamps to 100 and -5 to 0, while "many" keeps the default 3. 1e99 also gives the default 40, not
// 100, so it is handled like a value that is no number.
TEST_F(MainWindowAudio, StoredValuesOutOfRangeOrNotNumbersNeverBreakTheStart) {
    Settings s;
    s.audio.reverb_room = 999;
    s.audio.gain = -5;
    save_settings(s, settings_path());
    QString xml = read_all(settings_path());
    xml.replace(QStringLiteral("<chorus_nr>3</chorus_nr>"), QStringLiteral("<chorus_nr>many</chorus_nr>"));
    xml.replace(QStringLiteral("<reverb_level>40</reverb_level>"), QStringLiteral("<reverb_level>1e99</reverb_level>"));
    ASSERT_TRUE(xml.contains(QStringLiteral("<chorus_nr>many</chorus_nr>")));
    ASSERT_TRUE(xml.contains(QStringLiteral("<reverb_level>1e99</reverb_level>")));
    {
        QFile f(settings_path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(xml.toUtf8());
    }
    settings() = load_settings(settings_path());
    MainWindow& w = make_window();
    EXPECT_EQ(w.audio_panel->slider_rev_room->value(), 100);
    EXPECT_EQ(w.audio_panel->slider_gain->value(), 0);
    EXPECT_EQ(w.audio_panel->spin_ch_nr->value(), 3) << "a value that is no number keeps the default";
    EXPECT_EQ(w.audio_panel->slider_rev_level->value(), 40);
}

// The copy's name contains a space, and the full path must reach the child's log after sf=. The
// button shows just the file name, with the full path as its tooltip. The count of one restart
// right after the click shows that the restart is not delayed.
TEST_F(MainWindowAudio, ChoosingASoundFontRestartsAtOnceAndNamesIt) {
    const QString copy = data_file(QStringLiteral("Other GM.sf2"));
    ASSERT_TRUE(QFile::copy(QString::fromLatin1(SOUNDFONT), copy));
    MainWindow& w = make_synth_window();
    QSignalSpy restarted(w.devices, &DeviceSelection::router_restarted);
    dialogs->files.push_back(copy);
    w.btn_sf->click();
    ASSERT_EQ(dialogs->file_dialogs.size(), 1u);
    EXPECT_EQ(dialogs->file_dialogs[0], QStringLiteral("Choose GM SoundFont | SoundFonts (*.sf2 *.sf3);;All files (*.*)"));
    EXPECT_EQ(restarted.count(), 1) << "restarted without the delay";
    EXPECT_EQ(w.btn_sf->text(), QStringLiteral("Other GM.sf2"));
    EXPECT_EQ(w.btn_sf->toolTip(), copy);
    EXPECT_EQ(settings().gm_soundfont_path, copy.toStdString());
    EXPECT_TRUE(read_all(settings_path()).contains(QStringLiteral("Other GM.sf2")));
    EXPECT_TRUE(router->synth_start_error().empty()) << router->synth_start_error();
    EXPECT_TRUE(fluid_log_has(QStringLiteral("sf=") + copy));
    EXPECT_TRUE(dialogs->shown.empty());

    // Cancelling the dialog changes nothing.
    w.btn_sf->click();
    EXPECT_EQ(restarted.count(), 1);
    EXPECT_EQ(w.btn_sf->text(), QStringLiteral("Other GM.sf2"));
}

// The file starts like RIFF but is no SoundFont. Up to 25 s is allowed for the warning. The extra
// 300 ms wait checks that no second dialog follows. Seeing the good path at least twice in the log
// means a new child started on it after the failure.
TEST_F(MainWindowAudio, ASoundFontThatIsNoneIsRefusedWithFluidSynthsReasonAndThePreviousStays) {
    const QString good = data_file(QStringLiteral("Good GM.sf2"));
    ASSERT_TRUE(QFile::copy(QString::fromLatin1(SOUNDFONT), good));
    const QString junk = data_file(QStringLiteral("Not A Font.sf2"));
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("RIFF....this is no SoundFont");
    }
    settings().gm_soundfont_path = good.toStdString();
    MainWindow& w = make_synth_window();
    ASSERT_TRUE(dialogs->shown.empty());
    dialogs->files.push_back(junk);
    w.btn_sf->click();
    // At once when the child reported before the start stopped waiting,
    // else as soon as it ends.
    ASSERT_TRUE(wait_until([&] { return !dialogs->shown.empty(); }, 25000));
    QTest::qWait(300);
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, "warning");
    EXPECT_TRUE(dialogs->shown[0].text.contains(junk)) << dialogs->shown[0].text.toStdString();
    EXPECT_TRUE(dialogs->shown[0].text.contains(QStringLiteral("FluidSynth: "))) << dialogs->shown[0].text.toStdString();

    // Not stored; the previous SoundFont is stored and playing again.
    EXPECT_EQ(settings().gm_soundfont_path, good.toStdString());
    EXPECT_EQ(load_settings(settings_path()).gm_soundfont_path, good.toStdString());
    EXPECT_EQ(w.btn_sf->toolTip(), good);
    ASSERT_NE(router->synth_child(), nullptr);
    EXPECT_TRUE(router->synth_start_error().empty()) << router->synth_start_error();
    EXPECT_TRUE(wait_until([&] { return fluid_log().count(QStringLiteral("sf=") + good) >= 2; }, 10000))
        << fluid_log().toStdString();
    // The child that failed was reaped, not left as a zombie.
    EXPECT_TRUE(wait_until([] { return zombie_children() == 0; }, 3000)) << zombie_children() << " zombies";
    // The window goes on.
    w.audio_panel->slider_gain->setValue(5);
    w.player->btn_stop->click();
}

// The drive with the SoundFont is not mounted at start: the default plays,
// the window says so, and the choice is still there for the next start.
TEST_F(MainWindowAudio, MissingSoundFontAtStartIsToldAndKept) {
    // The path lies in a folder that does not exist. The child starts on the default SoundFont,
    // the dialog names the missing path, and the path stays in the settings both in memory and in
    // the file written on close.
    const std::string gone = data_file(QStringLiteral("unmounted/Big GM.sf2")).toStdString();
    settings().gm_soundfont_path = gone;
    MainWindow& w = make_synth_window();
    ASSERT_NE(router->synth_child(), nullptr) << "the default SoundFont stands in";
    ASSERT_TRUE(wait_until([&] { return !dialogs->shown.empty(); }, 5000));
    EXPECT_TRUE(dialogs->shown[0].text.contains(QString::fromStdString(gone))) << dialogs->shown[0].text.toStdString();
    EXPECT_EQ(settings().gm_soundfont_path, gone);
    w.close();
    EXPECT_EQ(load_settings(settings_path()).gm_soundfont_path, gone);
}

}  // namespace
}  // namespace tolvo::test
