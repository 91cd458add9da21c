// Channel table, family sliders and transpose control against a real
// router: clicks that mute, faders that mix, and a display that follows what
// the router does, wherever the change came from.
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "core/families.h"
#include "gui/player/channel_table.h"
#include "gui/player/family_sliders.h"
#include "gui/player/pickup_slider.h"
#include "gui/player/transpose_control.h"
#include "engine/playback_clock.h"
#include "qt_printers.h"
#include "window_test_support.h"

namespace tolvo::test {
namespace {

using Mixing = WindowTest;

// Clicks the centre of the cell's visual rectangle inside the viewport, so the table's own mouse
// handling runs rather than a direct slot call; the rectangle has real geometry only once the
// window is shown, which is why the click tests call show() first.
void click_cell(QTableWidget* table, int row, int column) {
    const QRect cell = table->visualRect(table->model()->index(row, column));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
}

// Aims at the middle of the header section; sectionViewportPosition already accounts for
// scrolling, so the point stays on the right section.
void click_header(QTableWidget* table, int column) {
    QHeaderView* header = table->horizontalHeader();
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
}

TEST_F(Mixing, ActiveCellClicksCycleTheMuteModes) {
    MainWindow& w = make_window();
    w.show();
    const struct {
        int mode;
        const char* tooltip;
        bool active;
        bool always_off;
    } steps[] = {{1, "Channel OFF (this song only)", false, false},
                 {2, "Channel OFF (always)", false, true},
                 {0, "Channel ON", true, false}};
    // Each click on the active cell of row 4 moves one step through the cycle on (0), off for this
    // song (1), off always (2), then on (0) again, so three clicks bring the channel back to where
    // it started.
    for (const auto& step : steps) {
        sent->clear();
        click_cell(w.table, 4, 0);
        EXPECT_EQ(w.table->channel_mode[4], step.mode);
        EXPECT_EQ(w.table->item(4, 0)->toolTip(), QString::fromLatin1(step.tooltip));
        EXPECT_EQ(router->channel_active(4), step.active);
        EXPECT_EQ(settings().channel_always_off[4], step.always_off);
        // Switching a channel off silences it by volume and expression.
        if (step.mode == 1) {
            EXPECT_TRUE(was_sent({0xB4, 7, 0}));
            EXPECT_TRUE(was_sent({0xB4, 11, 0}));
        }
    }
}

TEST_F(Mixing, ClicksOutsideTheActiveColumnChangeNothing) {
    MainWindow& w = make_window();
    w.show();
    // Only column 0 carries the mute cycle, so clicks on columns 1 to 5 of row 5 must send nothing
    // and leave the mode at on.
    for (int column = 1; column < 6; ++column) click_cell(w.table, 5, column);
    EXPECT_EQ(w.table->channel_mode[5], ChannelTable::on);
    EXPECT_TRUE(router->channel_active(5));
    EXPECT_EQ(sent->size(), 0u);
}

TEST_F(Mixing, MutedChannelPlaysNoNotes) {
    MainWindow& w = make_window();
    load_with_button(write_song(steady_song(1)));
    // Calls the slot directly for row 2, so no show() is needed; row 2 corresponds to status byte
    // 0x92 checked below.
    w.table->_on_channel_cell_clicked(2, 0);
    w.player->btn_play->click();
    // Waiting for a note on the first channel proves that playback has reached the notes, so the
    // absence of 0x92 does not just mean the check came too early.
    ASSERT_TRUE(wait_until([&] { return was_sent({0x90, 60, 100}); }));
    EXPECT_EQ(count_status(0x92), 0u) << "the muted channel sounded";
}

TEST_F(Mixing, FamilyHeaderClickMutesAndRestoresTheFamily) {
    MainWindow& w = make_window();
    w.show();
    // A value other than full is set first, so the restore after the second header click can be
    // seen to go to 127 rather than back to 64.
    w.familyTable->family_sliders[3]->setValue(64);
    ASSERT_EQ(router->family_volume_value(3), 64);

    click_header(w.familyTable, 3);
    EXPECT_EQ(router->family_volume_value(3), 0);
    EXPECT_EQ(w.familyTable->family_sliders[3]->value(), 0);
    EXPECT_EQ(w.familyTable->family_value_labels[3]->text(), QStringLiteral("0"));

    click_header(w.familyTable, 3);
    EXPECT_EQ(router->family_volume_value(3), 127);
    EXPECT_EQ(w.familyTable->family_sliders[3]->value(), 127);
}

// Plays the first half second of a song with a piano on channel 1 at CC7 100,
// so the router knows that channel's family and volume.
class MixingWithSong : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        make_window();
        load_with_button(write_song(steady_song(3)));
        window->player->btn_play->click();
        // Waiting until channel 0 has a received volume means the song's CC7 has passed through
        // the router, so the channel's family and volume are known before each test begins.
        ASSERT_TRUE(wait_until([&] { return router->channel_state[0].volume.has_value(); }));
        // The same value serves as the family slider index and as the control-surface controller
        // number in the fader test.
        keys = FAMILY_TABLE[0];
        // Clearing the record here means each test counts only what its own actions send.
        sent->clear();
    }
    // Counts three-byte control changes for controller 7 on the given channel.
    std::size_t volume_messages(std::uint8_t channel) const {
        std::size_t n = 0;
        for (const auto& b : sent->bytes())
            if (b.size() == 3 && b[0] == (0xB0 | channel) && b[1] == 7) ++n;
        return n;
    }
    int keys = 0;
};

TEST_F(MixingWithSong, FamilySliderSetsTheFamilyVolume) {
    window->familyTable->family_sliders[keys]->setValue(64);
    EXPECT_EQ(router->family_volume_value(keys), 64);
    EXPECT_EQ(window->familyTable->family_value_labels[keys]->text(), QStringLiteral("64"));
    EXPECT_TRUE(was_sent({0xB0, 7, 50}));  // 100 * 64 / 127
    window->update_table();
    // Column 2 shows the received volume, then the volume actually sent after family scaling.
    EXPECT_EQ(window->table->item(0, 2)->text(), QStringLiteral("100 → 50"));
}

TEST_F(MixingWithSong, ControlSurfaceFaderMovesTheSliderWithoutEcho) {
    router->_nano_callback(MidiMessage::control_change(0, keys, 64));
    // process_events() is called so that what the callback received reaches the window before the
    // window is checked.
    router->process_events();
    EXPECT_EQ(window->familyTable->family_sliders[keys]->value(), 64);
    EXPECT_EQ(window->familyTable->family_value_labels[keys]->text(), QStringLiteral("64"));
    // The activity label shows the controller as two zero-padded decimal digits, then the value,
    // so controller 7 at 127 reads CC07:127.
    EXPECT_EQ(window->devices->lbl_input_activity->text(), QStringLiteral("CC%1:64").arg(keys, 2, 10, QLatin1Char('0')));
    // One volume message from the router's own change; a slider that
    // answered back would have sent a second one.
    EXPECT_EQ(volume_messages(0), 1u);

    router->_nano_callback(MidiMessage::control_change(0, 7, 127));
    router->process_events();
    EXPECT_EQ(window->devices->lbl_input_activity->text(), QStringLiteral("CC07:127"));
}

TEST_F(MixingWithSong, TransposeButtonsMovePlayedNotes) {
    window->player->transpose_control->btn_up->click();
    window->player->transpose_control->btn_up->click();
    EXPECT_EQ(router->transpose_value(), 2);
    // Two up-clicks raise the transpose by 2, so the song's note 60 goes out as 62 and 60 never
    // does.
    EXPECT_TRUE(wait_until([&] { return was_sent({0x90, 62, 100}); })) << "notes are not transposed";
    EXPECT_FALSE(was_sent({0x90, 60, 100}));

    // 15 is past the range; the result is clamped to 11, and the router value, the control's value
    // and the label, with its plus sign, all show the clamped number.
    window->player->_on_transpose_changed(15);
    EXPECT_EQ(router->transpose_value(), 11);
    EXPECT_EQ(window->player->transpose_control->value(), 11);
    EXPECT_EQ(window->player->transpose_control->lbl_value->text(), QStringLiteral("+11"));
}

TEST_F(MixingWithSong, PlayedChannelsFlashTheirRows) {
    // The restart at start marked every channel; let that fade first.
    for (auto& c : router->channel_state) c.last_activity.reset();
    ASSERT_TRUE(wait_until([&] { return was_sent({0x90, 60, 100}); }));
    router->process_events();
    window->update_table();
    // Nearly the full blue: a few milliseconds of fading have passed.
    const QColor played = window->table->item(0, 3)->background().color();
    EXPECT_LE(played.red(), 2);
    EXPECT_GE(played.blue(), 250);
    // Idle rows take the theme's idle colour; the window follows the desktop.
    const QColor idle = window->_is_dark() ? QColor(32, 32, 32) : QColor(232, 232, 232);
    EXPECT_EQ(window->table->item(7, 3)->background().color(), idle);
}

// The expected colours lie on a straight line from blue (0,158,255) to idle, cut to whole numbers:
// at 1.5 s red is (0+32)/2 = 16, green (158+32)/2 = 95 and blue (255+32)/2 = 143.5 cut to 143; at
// 2.999 s red is about 31.99, cut to 31, so only 3 s and later reach idle exactly.
TEST(ChannelRowColour, FadesFromBlueToIdleOverThreeSeconds) {
    const QColor idle(32, 32, 32);
    const double now = 100.0;
    const struct {
        std::optional<double> age;
        QColor expected;
    } cases[] = {{0.0, QColor(0, 158, 255)},
                 {1.5, QColor(16, 95, 143)},  // halfway, cut to whole numbers
                 {2.999, QColor(31, 32, 32)},
                 {3.0, idle},
                 {40.0, idle},
                 {std::nullopt, idle}};
    for (const auto& c : cases) {
        // Each age becomes a last-activity time of 100 s minus the age, so only now minus last
        // matters; nullopt stands for a channel that was never active.
        const std::optional<double> last = c.age ? std::optional<double>(now - *c.age) : std::nullopt;
        EXPECT_EQ(ChannelTable::activity_colour(last, now, idle), c.expected) << (c.age ? *c.age : -1);
    }
}

TEST_F(Mixing, NextSongStartsFromTheResetNotFromThePreviousMix) {
    // With normalize_volumes on, the router rescales channel volumes; the first song leaves
    // channel index 3 at 25 and a normalize factor that the second song must not inherit.
    settings().normalize_volumes = true;
    MainWindow& w = make_window();
    // Channel 4 at volume 20 and the drums at 100: normalized to 25.
    const Bytes first = SmfBuilder(0, 480)
                            .track(track_of({ev(0, {0xC3, 40}), ev(0, {0xB3, 7, 20}), ev(0, {0xB9, 7, 100}),
                                             ev(0, {0x93, 60, 100}), ev(SECOND / 10, {0x83, 60, 0})}))
                            .bytes();
    load_with_button(write_song(first, QStringLiteral("first.mid")));
    w.player->btn_play->click();
    // Waits both for playback to end and for the adjusted value, so the table check below sees the
    // finished first song.
    ASSERT_TRUE(wait_until([&] { return !router->is_playing() && router->channel_state[3].volume_adjusted == 25; }));
    w.update_table();
    ASSERT_EQ(w.table->item(3, 2)->text(), QStringLiteral("20 → 25"));

    // The next song sets no volume anywhere.
    const Bytes second =
        SmfBuilder(0, 480).track(track_of({ev(0, {0x90, 60, 100}), ev(SECOND / 10, {0x80, 60, 0})})).bytes();
    sent->clear();
    load_with_button(write_song(second, QStringLiteral("second.mid")));
    router->process_events();
    w.update_table();
    // For each of the 16 channels, the last CC7 sent after the second song loads must be 100, not
    // a leftover such as the first song's 25.
    for (int ch = 0; ch < 16; ++ch) {
        std::optional<int> last;
        for (const auto& b : sent->bytes())
            if (b.size() == 3 && b[0] == 0xB0 + ch && b[1] == 7) last = b[2];
        EXPECT_EQ(last, 100) << "volume left on channel " << ch + 1;
    }
    // The program and family columns fall back to "-" because the new song sends no program
    // change.
    EXPECT_EQ(w.table->item(3, 4)->text(), QStringLiteral("-"));
    EXPECT_EQ(w.table->item(3, 5)->text(), QStringLiteral("-"));
    EXPECT_FALSE(w.table->item(3, 2)->text().startsWith(QStringLiteral("20"))) << w.table->item(3, 2)->text().toStdString();
    EXPECT_EQ(router->normalize_factor, 1.0);
}

TEST_F(Mixing, ChannelCellsShowTheRouterState) {
    MainWindow& w = make_window();
    const auto set = [&](int ch, std::optional<int> program, std::optional<int> family) {
        // The state is written straight into the router and then shown by update_table(), with no
        // MIDI traffic involved.
        router->channel_state[ch].program = program;
        router->channel_state[ch].family = family;
    };
    set(0, 0, 3);
    set(9, std::nullopt, std::nullopt);
    set(1, 40, 4);
    set(5, 127, -1);
    router->channel_state[0].volume = 90;
    router->channel_state[0].volume_adjusted = 45;
    router->channel_state[0].expression = 110;
    w.update_table();

    // Programs are shown one-based, so 0 reads "1 …" and 40 reads "41 …"; a family of -1 shows
    // "-", just like an unset one.
    const struct {
        int row;
        int column;
        QString text;
    } cells[] = {{0, 4, QStringLiteral("1 Acoustic Grand Piano")},
                 {0, 5, QString::fromUtf8(FAMILY_NAMES[3])},
                 {0, 2, QStringLiteral("90 → 45")},
                 {0, 3, QStringLiteral("110")},
                 {9, 4, QStringLiteral("-")},
                 {9, 5, QStringLiteral("-")},
                 {1, 4, QStringLiteral("41 Violin")},
                 {5, 5, QStringLiteral("-")},
                 {12, 2, QStringLiteral("- → -")}};
    // Channel 12's volumes are cleared before the refresh, which gives "- → -" for a channel with
    // neither a received nor an adjusted volume.
    router->channel_state[12].volume.reset();
    router->channel_state[12].volume_adjusted.reset();
    w.update_table();
    for (const auto& c : cells) EXPECT_EQ(w.table->item(c.row, c.column)->text(), c.text) << c.row << "," << c.column;

    // Drum kits by the number received on channel 10; numbers past the kit
    // list still show which kit was asked for.
    router->channel_state[9].program = 0;
    w.update_table();
    EXPECT_EQ(w.table->item(9, 4)->text(), QStringLiteral("1 ") + QString::fromUtf8(GM_DRUMSET_NAMES[0]));
    router->channel_state[9].program = 40;
    w.update_table();
    // Program 40 on channel 10 has no kit name, so the cell holds only the one-based number.
    EXPECT_EQ(w.table->item(9, 4)->text(), QStringLiteral("41"));
}

}  // namespace
}  // namespace tolvo::test
