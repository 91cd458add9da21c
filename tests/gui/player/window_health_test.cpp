// The family sliders with the control surface's fader pickup, and the
// player's timing light, on the real window and router (offscreen).

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>

#include "core/settings.h"
#include "gui/player/family_sliders.h"
#include "gui/window/main_window.h"
#include "gui/player/pickup_slider.h"
#include "gui/player/player_controls.h"
#include "gui/player/timing_light.h"
#include "window_test_support.h"

namespace tolvo {
namespace {

using test::WindowTest;

// Adds nothing to WindowTest; each test uses its window, router and settings.
class WindowHealth : public WindowTest {};

// A fader message carrying 10 leaves the on-screen value of 90 and only shows 10 as a mark. A
// later one carrying 95 is taken as the value, and the mark goes away.
TEST_F(WindowHealth, SliderShowsWhereTheFaderWaitsUntilItPicksUp) {
    MainWindow& w = make_window();
    PickupSlider* slider = w.familyTable->family_sliders[2];
    slider->setValue(90);  // the performer moves the on-screen slider

    router->_nano_callback(MidiMessage::control_change(0, 2, 10));
    // The router has to handle the message, and the table has to be refreshed, before the slider
    // shows the result.
    router->process_events();
    w.update_table();
    EXPECT_EQ(router->family_volume_value(2), 90);
    EXPECT_EQ(slider->value(), 90);
    EXPECT_EQ(slider->fader_mark(), 10);

    router->_nano_callback(MidiMessage::control_change(0, 2, 95));
    router->process_events();
    w.update_table();
    EXPECT_EQ(slider->value(), 95);
    EXPECT_EQ(slider->fader_mark(), std::nullopt);
}

// Every size floor is 24 pixels, for both the light's box and its font.
TEST_F(WindowHealth, TimingLightAndPickupMarkAreSeenFromAMetreAway) {
    MainWindow& w = make_window();
    w.show();
    TimingLight* light = w.player->timing_light;
    light->ensurePolished();
    EXPECT_GE(light->width(), 24);
    EXPECT_GE(light->height(), 24);
    EXPECT_GE(QFontInfo(light->font()).pixelSize(), 24) << "a dot too small to read";

    PickupSlider* slider = w.familyTable->family_sliders[2];
    slider->setValue(90);
    slider->set_fader_mark(10);
    const QImage image = slider->grab().toImage();
    const QColor mark(QString::fromLatin1(PickupSlider::MARK_COLOUR));
    // Counts the image columns holding at least one pixel of exactly the mark colour, which checks
    // that the mark is more than one pixel wide.
    int columns = 0;
    for (int x = 0; x < image.width(); ++x) {
        bool hit = false;
        for (int y = 0; y < image.height() && !hit; ++y) hit = image.pixelColor(x, y) == mark;
        columns += hit;
    }
    EXPECT_GE(columns, 4) << "the mark is a hairline";
    EXPECT_GE(image.height(), 12);
}

// Turning pickup off reaches the router at once and is written to the settings file; the next
// window, built from the settings read back from that file, starts with it off.
TEST_F(WindowHealth, PickupSettingIsKeptAndAppliedAtTheNextStart) {
    MainWindow& w = make_window();
    ASSERT_TRUE(router->fader_pickup_enabled());
    w.familyTable->set_fader_pickup(false);
    EXPECT_FALSE(router->fader_pickup_enabled());
    EXPECT_FALSE(load_settings(settings_path()).fader_pickup);

    window.reset();
    settings() = load_settings(settings_path());
    make_window();
    EXPECT_FALSE(router->fader_pickup_enabled());
}

// The light stays at none until messages have been timed, and it goes back to none after another
// song is loaded.
TEST_F(WindowHealth, TimingLightFollowsTheSongsRecord) {
    MainWindow& w = make_window();
    EXPECT_EQ(w.player->timing_light->level(), TimingLevel::none);
    load_with_button(write_song(test::steady_song(1)));
    w.player->btn_play->click();
    ASSERT_TRUE(test::wait_until([&] { return router->timing_health().messages > 0; }));
    w.update_table();
    EXPECT_NE(w.player->timing_light->level(), TimingLevel::none);
    EXPECT_TRUE(w.player->timing_light->toolTip().contains(QStringLiteral("median"))) << w.player->timing_light->toolTip().toStdString();

    // A new song starts a new record.
    w.player->btn_stop->click();
    load_with_button(write_song(test::steady_song(1), QStringLiteral("second.mid")));
    w.update_table();
    EXPECT_EQ(w.player->timing_light->level(), TimingLevel::none);
}

// The tooltip case shows how each summary reads: 500 messages, 3 later than 1 ms, median 0.05, p99
// 1.20, max 4.90 ms. The poor case has only 1 late message but a 5.2 ms maximum, so a single large
// maximum ranks below the fair case's 3 late messages.
TEST(TimingLight, ColourAndFiguresFromBuiltRecords) {
    struct Case {
        TimingSummary s;
        TimingLevel level;
        const char* colour;
    };
    const Case cases[] = {
        {{}, TimingLevel::none, "#808080"},
        {{500, 0, 0.05, 0.4, 0.9}, TimingLevel::good, "#2ecc40"},
        {{500, 3, 0.05, 1.2, 4.9}, TimingLevel::fair, "#ffb000"},
        {{500, 1, 0.05, 0.3, 5.2}, TimingLevel::poor, "#ff4136"},
    };
    for (const Case& c : cases) {
        TimingLight light;
        light.show_summary(c.s);
        SCOPED_TRACE(c.colour);
        EXPECT_EQ(light.level(), c.level);
        EXPECT_TRUE(light.styleSheet().contains(QLatin1String(c.colour))) << light.styleSheet().toStdString();
    }
    EXPECT_EQ(TimingLight::tooltip_of({500, 3, 0.05, 1.2, 4.9}),
              QStringLiteral("Timing of this song: median 0.05 ms, p99 1.20 ms, max 4.90 ms\n"
                             "3 of 500 messages later than 1 ms"));
}

}  // namespace
}  // namespace tolvo
