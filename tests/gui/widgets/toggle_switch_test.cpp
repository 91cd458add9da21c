#include "gui/widgets/toggle_switch.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "qt_printers.h"

namespace tolvo {
namespace {

QColor pixel(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

struct PaintCase {
    bool checked;
    QColor track;
    QPoint track_point;  // inside the track, clear of the knob
    QPoint knob_point;   // the knob's centre in this state
};

TEST(ToggleSwitch, PaintsTrackAndKnobForEachState) {
    const QColor white(Qt::white);
    // The knob of one state sits on bare track in the other, so each case
    // also proves the knob moved rather than being drawn twice.
    const std::vector<PaintCase> cases = {
        {false, QColor("#777777"), QPoint(16, 8), QPoint(8, 8)},
        {true, QColor("#2e9afe"), QPoint(8, 8), QPoint(16, 8)},
    };
    for (const PaintCase& c : cases) {
        SCOPED_TRACE(c.checked ? "checked" : "unchecked");
        ToggleSwitch toggle;
        toggle.setChecked(c.checked);
        ASSERT_EQ(toggle.size(), QSize(25, 16));
        const QImage image = toggle.grab().toImage();
        ASSERT_EQ(image.size(), QSize(25, 16));

        EXPECT_EQ(pixel(image, c.track_point.x(), c.track_point.y()), c.track);
        EXPECT_EQ(pixel(image, c.knob_point.x(), c.knob_point.y()), white);
        EXPECT_EQ(pixel(image, 12, 1), c.track) << "the knob is 12 px tall from y 2";
        // A radius-8 track leaves the corners unpainted.
        EXPECT_NE(pixel(image, 0, 0), c.track);
        EXPECT_NE(pixel(image, 24, 15), c.track);
    }
}

TEST(ToggleSwitch, ClickAnywhereOnTheTrackToggles) {
    ToggleSwitch toggle;
    toggle.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&toggle));
    QSignalSpy spy(&toggle, &QCheckBox::toggled);

    // The far right is outside a stock check box indicator.
    QTest::mouseClick(&toggle, Qt::LeftButton, Qt::NoModifier, QPoint(22, 8));
    EXPECT_TRUE(toggle.isChecked());
    QTest::mouseClick(&toggle, Qt::LeftButton, Qt::NoModifier, QPoint(3, 8));
    EXPECT_FALSE(toggle.isChecked());

    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toBool(), true);
    EXPECT_EQ(spy.at(1).at(0).toBool(), false);
}

}  // namespace
}  // namespace tolvo
