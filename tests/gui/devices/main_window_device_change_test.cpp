// A device chosen while a song plays, on the JACK test server: the song's
// mix (programs, family levels, mutes) carries on on the output, and the
// faders of the control surface keep acting on the song's channels.
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <algorithm>
#include <map>

#include "gui/player/channel_table.h"
#include "gui/player/family_sliders.h"
#include "gui/player/pickup_slider.h"
#include "gui/widgets/device_combo.h"
#include "engine/midi_router.h"
#include "server/live_state.h"
#include "server/lyric_state.h"
#include "qt_printers.h"
#include "support/jack_midi_client.h"
#include "window_test_support.h"

namespace tolvo::test {
namespace {

using Bytes3 = std::vector<std::uint8_t>;

// A song from events at absolute ticks (960 a second).
Bytes song_at(std::multimap<std::uint32_t, Bytes> events) {
    std::vector<Bytes> track;
    std::uint32_t last = 0;
    for (const auto& [tick, message] : events) {
        track.push_back(ev(tick - last, message));
        last = tick;
    }
    return SmfBuilder(0, 480).track(track_of(track)).bytes();
}

// Twelve seconds: a piano on channel 1, an electric bass (family "2 Bass")
// on channel 2 whose file sets its volume to 100 every second, and strings
// on channel 3, each sounding a note every half second.
Bytes band_song() {
    std::multimap<std::uint32_t, Bytes> e;
    e.insert({0, {0xC0, 0}});
    e.insert({0, {0xB0, 7, 100}});
    e.insert({0, {0xC1, 33}});
    e.insert({0, {0xB1, 11, 90}});
    e.insert({0, {0xC2, 48}});
    e.insert({0, {0xB2, 7, 100}});
    for (std::uint32_t s = 0; s < 12; ++s) e.insert({s * SECOND, {0xB1, 7, 100}});
    for (std::uint32_t half = 0; half < 24; ++half) {
        const std::uint32_t t = half * SECOND / 2 + SECOND / 8;
        for (std::uint8_t ch = 0; ch < 3; ++ch) {
            e.insert({t, {static_cast<std::uint8_t>(0x90 | ch), static_cast<std::uint8_t>(48 + 12 * ch), 100}});
            e.insert({t + SECOND / 4, {static_cast<std::uint8_t>(0x80 | ch), static_cast<std::uint8_t>(48 + 12 * ch), 0}});
        }
    }
    return song_at(std::move(e));
}

// Bass volume 100 scaled by the bass family's level, as the mix sends it.
constexpr int BASS_AT_20 = 16;  // round(100 * 20 / 127)
constexpr int BASS_AT_64 = 50;  // round(100 * 64 / 127)

std::string port_named(const std::vector<std::string>& names, const char* part) {
    for (const std::string& n : names)
        if (n.find(part) != std::string::npos) return n;
    return {};
}

struct DeviceChangeCase {
    const char* name;
    bool change_output;  // else the controller input is chosen again
};

void PrintTo(const DeviceChangeCase& c, std::ostream* os) { *os << c.name; }

class DeviceChangeMidSong : public WindowTest, public ::testing::WithParamInterface<DeviceChangeCase> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (!jack_server_running()) GTEST_SKIP() << "no JACK server";
        ports = PortLister{};
    }

    static std::vector<Bytes3> since(const JackRecorder& r, std::size_t from) {
        const auto all = r.received();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
    }
    static bool has(const std::vector<Bytes3>& messages, const Bytes3& m) {
        return std::find(messages.begin(), messages.end(), m) != messages.end();
    }
    // The last volume controller of `channel` among `messages`, or -1.
    static int last_volume(const std::vector<Bytes3>& messages, int channel) {
        int v = -1;
        for (const Bytes3& m : messages)
            if (m.size() == 3 && m[0] == (0xB0 | channel) && m[1] == 7) v = m[2];
        return v;
    }
};

TEST_P(DeviceChangeMidSong, KeepsTheSongsMixOnTheOutput) {
    JackRecorder first("tolvo-mix-first");
    first.open_virtual("mix-first");
    JackRecorder second("tolvo-mix-second");
    second.open_virtual("mix-second");
    JackSurface surface("mix-pads", "tolvo-mix-surface");
    const std::string first_port = port_named(MidiRouter::available_outputs(), "mix-first");
    const std::string second_port = port_named(MidiRouter::available_outputs(), "mix-second");
    settings().midi_input = port_named(MidiRouter::available_inputs(), "mix-pads");
    ASSERT_FALSE(first_port.empty());
    ASSERT_FALSE(second_port.empty());
    ASSERT_FALSE(settings().midi_input.empty());
    settings().midi_output = first_port;

    MainWindow& w = make_window(false);
    ASSERT_EQ(w.devices->combo_input->currentText(), QString::fromStdString(settings().midi_input));
    QSignalSpy restarted(w.devices, &DeviceSelection::router_restarted);

    load_with_button(write_song(band_song()));
    w.player->btn_play->click();
    // The surface's bass fader to 20, and the strings muted for this song.
    surface.send({0xB0, 1, 20});
    ASSERT_TRUE(wait_until([&] { return has(first.received(), {0xB1, 7, BASS_AT_20}); }, 4000));
    w.table->_on_channel_cell_clicked(2, 0);
    ASSERT_TRUE(wait_until([&] { return has(first.received(), {0xB2, 11, 0}); }, 4000));

    const bool output = GetParam().change_output;
    JackRecorder& now_heard = output ? second : first;
    const std::size_t before = now_heard.count();
    if (output) {
        QComboBox* out = w.devices->combo_output;
        out->showPopup();  // the list is refreshed as it opens
        out->hidePopup();
        out->setCurrentText(QString::fromStdString(second_port));
        emit out->activated(out->currentIndex());
    } else {
        emit w.devices->combo_input->activated(w.devices->combo_input->currentIndex());
    }
    ASSERT_TRUE(wait_until([&] { return restarted.count() == 1; }));
    ASSERT_TRUE(w.router.is_playing());

    // The output sounds as the performer set it: the programs, the bass at
    // its level, the muted strings silent.
    const std::vector<Bytes3> state{{0xC0, 0}, {0xC1, 33}, {0xC2, 48}, {0xB1, 7, BASS_AT_20},
                                    {0xB1, 11, 90}, {0xB2, 7, 0}, {0xB2, 11, 0}};
    wait_until([&] {
        const auto got = since(now_heard, before);
        return std::all_of(state.begin(), state.end(), [&](const Bytes3& m) { return has(got, m); });
    }, 2000);
    const auto opened = since(now_heard, before);
    for (const Bytes3& m : state)
        EXPECT_TRUE(has(opened, m)) << "not sent: " << int(m[0]) << " " << int(m[1]) << (m.size() > 2 ? " …" : "");

    // The file's next bass volume is mixed as before the change, not heard
    // as written.
    QTest::qWait(1300);
    EXPECT_EQ(last_volume(since(now_heard, before), 1), BASS_AT_20);

    // The surface's fader still moves the bass.
    surface.send({0xB0, 1, 64});
    EXPECT_TRUE(wait_until([&] { return has(since(now_heard, before), {0xB1, 7, BASS_AT_64}); }, 2000))
        << "the bass fader moved nothing";
    EXPECT_EQ(w.familyTable->family_sliders[1]->value(), 64);
    QTest::qWait(1300);
    EXPECT_EQ(last_volume(since(now_heard, before), 1), BASS_AT_64);

    // No note of the muted channel reached the output.
    for (const Bytes3& m : since(now_heard, before))
        EXPECT_FALSE(m.size() == 3 && m[0] == 0x92 && m[2] > 0) << "a muted channel sounded";
    w.close();
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceChangeMidSong,
                         ::testing::Values(DeviceChangeCase{"OutputChosen", true},
                                           DeviceChangeCase{"ControllerChosenAgain", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The only output dies in mid-song: the player and the page say so, Space
// does not run the clock over silence, and choosing a working output plays
// on from where the song stopped.
class OutputDies : public DeviceChangeMidSong {};

TEST_F(OutputDies, SaysSoAndPlaysOnOnceAWorkingOutputIsChosen) {
    JackServerBackOnExit server_back;
    auto first = std::make_unique<JackRecorder>("tolvo-dies-first");
    first->open_virtual("dies-in");
    const std::string port = port_named(MidiRouter::available_outputs(), "dies-in");
    ASSERT_FALSE(port.empty());
    settings().midi_output = port;
    MainWindow& w = make_window(false);
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QSignalSpy restarted(w.devices, &DeviceSelection::router_restarted);
    const auto no_output_shown = [&] {
        for (QLabel* label : w.player->findChildren<QLabel*>())
            if (label->text() == QStringLiteral("No output") && !label->isHidden()) return true;
        return false;
    };
    const auto page = [&] { return LiveStateWriter().state_json(w.state_source()->snapshot()); };
    EXPECT_FALSE(no_output_shown());

    load_with_button(write_song(steady_song(30)));
    w.player->btn_play->click();
    ASSERT_TRUE(wait_until([&] { return first->count() > 0 && w.router.song_position() > 1.0; }, 4000));

    ASSERT_TRUE(stop_jack_server());
    first->abandon();
    ASSERT_TRUE(wait_until([&] { return !w.router.is_playing(); }, 4000));
    EXPECT_TRUE(wait_until(no_output_shown, 1000)) << "the player row does not say that nothing is heard";
    EXPECT_NE(page().find("\"no_output\": true"), std::string::npos) << page();
    const double stopped_at = w.router.paused_elapsed();

    // Space (a pedal) does not start the clock on the dead output.
    QTest::keyClick(&w, Qt::Key_Space);
    QTest::qWait(300);
    EXPECT_FALSE(w.router.is_playing()) << "the song runs on in silence";
    EXPECT_FALSE(w.player->is_playing);
    EXPECT_EQ(w.router.paused_elapsed(), stopped_at);
    QTest::keyClick(&w, Qt::Key_Space);  // the performer changed their mind twice
    QTest::keyClick(&w, Qt::Key_Space);

    ASSERT_TRUE(start_jack_server());
    JackRecorder second("tolvo-dies-first");  // the same program back
    second.open_virtual("dies-in");
    QComboBox* out = w.devices->combo_output;
    out->showPopup();
    out->hidePopup();
    out->setCurrentText(QString::fromStdString(port));
    emit out->activated(out->currentIndex());
    ASSERT_TRUE(wait_until([&] { return restarted.count() == 1; }));
    EXPECT_TRUE(wait_until([&] { return w.router.is_playing(); }, 1000)) << "the song did not go on";
    // (Less the output's look-ahead: the position is what is heard.)
    EXPECT_GE(w.router.song_position(), stopped_at - 0.05);
    EXPECT_LT(w.router.song_position(), stopped_at + 1.0) << "not from where it stopped";
    EXPECT_TRUE(second.wait_for(1, std::chrono::milliseconds(3000)));
    EXPECT_TRUE(wait_until([&] { return !no_output_shown(); }, 1000));
    EXPECT_NE(page().find("\"no_output\": false"), std::string::npos) << page();
    w.close();
}

}  // namespace
}  // namespace tolvo::test
