/*
 * Tests the transpose control, a row of minus button, value label and plus button holding a whole
 * number that stays between -11 and 11. The tests check the row's layout, that both spellings of
 * the setter clamp the value and signal only when it really changes, the signed label text, that
 * blocked signals still update the label, that clicks, holds and resets emit like those setters,
 * and that the stylesheet draws the three parts as one rounded capsule. Each test builds its own
 * control and records valueChanged with a QSignalSpy, which emitted() turns into plain numbers.
 */
#include "gui/player/transpose_control.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "qt_printers.h"

namespace tolvo {
namespace {

// Turns every valueChanged a spy recorded into its first argument, so a whole run of emissions can
// be compared as one list; a spy that saw nothing gives an empty list.
QList<int> emitted(const QSignalSpy& spy) {
    QList<int> values;
    for (const QList<QVariant>& args : spy) {
        values << args.at(0).toInt();
    }
    return values;
}

// The three parts must sit in this order with no spacing and no margins so that they touch;
// StyleReadsAsOneCapsule depends on that when it reads pixels at the shared edges.
TEST(TransposeControl, BuildsMinusValuePlusInARow) {
    TransposeControl control;
    auto* layout = qobject_cast<QHBoxLayout*>(control.layout());
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->count(), 3);
    EXPECT_EQ(layout->itemAt(0)->widget(), control.btn_down);
    EXPECT_EQ(layout->itemAt(1)->widget(), control.lbl_value);
    EXPECT_EQ(layout->itemAt(2)->widget(), control.btn_up);
    EXPECT_EQ(layout->spacing(), 0);
    EXPECT_EQ(layout->contentsMargins(), QMargins());

    EXPECT_EQ(control.btn_down->text(), QString(QChar(0x2212))) << "a minus sign, not a hyphen";
    EXPECT_EQ(control.btn_up->text(), QStringLiteral("+"));
    EXPECT_EQ(control.lbl_value->text(), QStringLiteral("0"));
    EXPECT_EQ(control.value(), 0);

    for (QPushButton* button : {control.btn_down, control.btn_up}) {
        EXPECT_EQ(button->minimumWidth(), 30);
        EXPECT_EQ(button->maximumWidth(), 30);
        EXPECT_TRUE(button->autoRepeat());
        EXPECT_EQ(button->autoRepeatDelay(), 350);
        EXPECT_EQ(button->autoRepeatInterval(), 80);
    }
    EXPECT_EQ(control.lbl_value->minimumWidth(), 25);
    EXPECT_EQ(control.lbl_value->maximumWidth(), 25);
}

// One step of the setter walk: `stored` is the value after the call, and an empty `signal` means
// the step must emit nothing.
struct SetCase {
    int input;
    bool snake_case_name;  // set_value instead of setValue
    int stored;
    std::optional<int> signal;
};

// Because the steps share one control, order matters: 12 arriving after 11 clamps to 11, which
// equals the current value, so it emits nothing.
TEST(TransposeControl, ClampsAndSignalsOnlyRealChanges) {
    // One control walked through the steps in order: each step starts from
    // the value the previous one left.
    const std::vector<SetCase> steps = {
        {15, false, 11, 11},              // clamped to the top
        {11, true, 11, std::nullopt},     // already there
        {12, false, 11, std::nullopt},    // clamps onto the current value
        {-40, true, -11, -11},            // clamped to the bottom
        {-11, false, -11, std::nullopt},  // already there
        {3, true, 3, 3},
        {0, false, 0, 0},
        {0, true, 0, std::nullopt},  // same value again
    };
    TransposeControl control;
    for (const SetCase& step : steps) {
        SCOPED_TRACE(step.input);
        // A fresh spy for each step, so the expected count covers only this step's call.
        QSignalSpy spy(&control, &TransposeControl::valueChanged);
        if (step.snake_case_name) {
            control.set_value(step.input);
        } else {
            control.setValue(step.input);
        }
        EXPECT_EQ(control.value(), step.stored);
        if (step.signal) {
            EXPECT_EQ(emitted(spy), QList<int>{*step.signal});
        } else {
            EXPECT_EQ(spy.count(), 0);
        }
    }
}

TEST(TransposeControl, LabelShowsSignedValue) {
    const std::vector<std::pair<int, QString>> cases = {
        {1, "+1"}, {5, "+5"}, {11, "+11"}, {0, "0"}, {-1, "-1"}, {-3, "-3"}, {-11, "-11"},
    };
    TransposeControl control;
    for (const auto& [value, text] : cases) {
        control.setValue(value);
        EXPECT_EQ(control.lbl_value->text(), text) << value;
    }
}

// blockSignals stops only the emission: the stored value and the label text still change.
TEST(TransposeControl, BlockedSignalsStillUpdateTheLabel) {
    TransposeControl control;
    QSignalSpy spy(&control, &TransposeControl::valueChanged);
    control.blockSignals(true);
    control.set_value(-4);
    control.blockSignals(false);
    EXPECT_EQ(control.value(), -4);
    EXPECT_EQ(control.lbl_value->text(), QStringLiteral("-4"));
    EXPECT_EQ(spy.count(), 0);
}

// Traced: setValue(10) emits 10, the first up click emits 11 and the second nothing; -10, then
// -11, then nothing; the first reset emits 0 and the second leaves 0 alone. That gives the five
// values.
TEST(TransposeControl, ButtonsAndResetStepThroughSetValue) {
    TransposeControl control;
    QSignalSpy spy(&control, &TransposeControl::valueChanged);

    control.setValue(10);
    control.btn_up->click();
    control.btn_up->click();  // already at the top
    EXPECT_EQ(control.value(), 11);

    control.setValue(-10);
    control.btn_down->click();
    control.btn_down->click();  // already at the bottom
    EXPECT_EQ(control.value(), -11);

    control.reset();
    control.reset();
    EXPECT_EQ(control.value(), 0);
    EXPECT_EQ(emitted(spy), (QList<int>{10, 11, -10, -11, 0}));
}

// Starting from 9 and going up, clamping stops the changes at 11, so the expected list stays 10,
// 11 however many repeats the timer fires during the hold. At either limit nothing is emitted at
// all.
TEST(TransposeControl, HoldingAButtonRepeats) {
    struct HoldCase {
        const char* name;
        int start;
        bool up;
        QList<int> expected;
    };
    // Held for well over the first-repeat delay: at least one repeat plus the
    // click on release, whatever the timer jitter under a sanitizer.
    const std::vector<HoldCase> cases = {
        {"towards the top", 9, true, {10, 11}},
        {"at the top", 11, true, {}},
        {"at the bottom", -11, false, {}},
    };
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.name);
        TransposeControl control;
        control.setValue(c.start);
        control.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
        QPushButton* button = c.up ? control.btn_up : control.btn_down;
        QSignalSpy spy(&control, &TransposeControl::valueChanged);

        QTest::mousePress(button, Qt::LeftButton);
        QTest::qWait(900);
        QTest::mouseRelease(button, Qt::LeftButton);

        EXPECT_EQ(emitted(spy), c.expected);
        // With no emission the value must still be the starting one, otherwise it is the last
        // value emitted.
        EXPECT_EQ(control.value(), c.expected.isEmpty() ? c.start : c.expected.last());
    }
}

// A border colour far from the background lets each probed pixel be told apart; the 24-per-channel
// margin absorbs antialiasing.
TEST(TransposeControl, StyleReadsAsOneCapsule) {
    const QColor background("#102030");
    const QColor border("#ff0000");
    TransposeControl control;
    control.apply_style(background.name(), "#ffffff", border.name());
    control.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
    const QImage image = control.grab().toImage();
    // The rounded outer ends are antialiased, so colours match within a margin.
    auto near = [&](int x, int y, const QColor& want) {
        const QColor got = image.pixelColor(x, y);
        const int diff = std::max({std::abs(got.red() - want.red()), std::abs(got.green() - want.green()),
                                   std::abs(got.blue() - want.blue())});
        return diff <= 24;
    };

    const QRect down = control.btn_down->geometry();
    const QRect label = control.lbl_value->geometry();
    const QRect up = control.btn_up->geometry();
    const int mid = down.center().y();
    // The parts must touch edge to edge, or the probes at the shared edges would land in a gap.
    ASSERT_EQ(down.right() + 1, label.left());
    ASSERT_EQ(label.right() + 1, up.left());

    EXPECT_TRUE(near(down.left(), mid, border)) << "outer left edge";
    EXPECT_TRUE(near(up.right(), mid, border)) << "outer right edge";
    // A corner pixel of a rounded end falls outside the curve, so it must not read as border.
    EXPECT_FALSE(near(down.left(), down.top(), border)) << "outer corners are rounded";
    EXPECT_FALSE(near(up.right(), up.bottom(), border)) << "outer corners are rounded";
    EXPECT_TRUE(near(down.right(), down.top(), border)) << "inner corners are square";
    EXPECT_TRUE(near(up.left(), up.bottom(), border)) << "inner corners are square";
    EXPECT_TRUE(near(down.right(), mid, background)) << "no divider after the minus button";
    EXPECT_TRUE(near(up.left(), mid, background)) << "no divider before the plus button";
    // Probed 2 px inside the label, away from its join with the minus button.
    EXPECT_TRUE(near(label.left() + 2, label.top(), border)) << "value label top border";
    EXPECT_TRUE(near(label.left() + 2, label.bottom(), border)) << "value label bottom border";
    EXPECT_TRUE(near(label.left() + 2, mid, background)) << "value shares the buttons' background";

    for (QPushButton* button : {control.btn_down, control.btn_up}) {
        EXPECT_TRUE(button->styleSheet().contains("QPushButton:hover { background-color: #3eaeff; }"));
        EXPECT_TRUE(button->styleSheet().contains("padding: 2px 10px"));
    }
}

}  // namespace
}  // namespace tolvo
