#include "gui/player/tempo_control.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "qt_printers.h"

namespace tolvo {
namespace {

// Steps, clamping at both ends, one signal per real change, and the label
// with the percentage over the bpm (tenths only where the tempo has them).
TEST(TempoControl, StepsClampsAndShowsPercentAndBpm) {
    TempoControl control;
    QSignalSpy spy(&control, &TempoControl::valueChanged);
    EXPECT_EQ(control.value(), 100);
    EXPECT_EQ(control.lbl_value->text(), QStringLiteral("100 %"));

    control.btn_up->click();
    control.btn_up->click();
    control.btn_down->click();
    EXPECT_EQ(control.value(), 101);
    control.set_value(5);
    EXPECT_EQ(control.value(), 25);
    control.btn_down->click();  // at the floor: no change, no signal
    control.set_value(1000);
    EXPECT_EQ(control.value(), 200);
    control.btn_up->click();
    ASSERT_EQ(spy.count(), 5);
    EXPECT_EQ(spy.at(3).at(0).toInt(), 25);
    EXPECT_EQ(spy.at(4).at(0).toInt(), 200);

    control.set_bpm(120.0 * 2.0);
    EXPECT_EQ(control.lbl_value->text(), QStringLiteral("200 %\n240 bpm"));
    control.set_bpm(93.75);
    EXPECT_EQ(control.lbl_value->text(), QStringLiteral("200 %\n93.8 bpm"));
    control.set_bpm(0.0);
    EXPECT_EQ(control.lbl_value->text(), QStringLiteral("200 %"));
}

TEST(TempoControl, DoubleClickOnTheValueGoesBackToHundred) {
    TempoControl control;
    control.set_value(87);
    QSignalSpy spy(&control, &TempoControl::valueChanged);
    QTest::mouseDClick(control.lbl_value, Qt::LeftButton);
    EXPECT_EQ(control.value(), 100);
    ASSERT_EQ(spy.count(), 1);
    QTest::mouseDClick(control.lbl_value, Qt::LeftButton);  // already there
    EXPECT_EQ(spy.count(), 1);
}

}  // namespace
}  // namespace tolvo
