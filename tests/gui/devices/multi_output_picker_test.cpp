/*
 * Checks the multi-output picker dialog from the outside by finding its QListWidget and
 * QDialogButtonBox children by type, reading or changing their check states, and comparing the
 * result with get_selected(). Pre-checked names passed to the constructor are matched against the
 * offered names. The selection comes back in list row order, whatever order the pre-checks or
 * clicks came in. Closing through Ok or Cancel is triggered by a zero-delay timer so that exec()
 * can run its own event loop.
 */
#include "gui/devices/multi_output_picker.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "qt_printers.h"

namespace tolvo {
namespace {

// Reads item texts row by row, so the result shows the order in which the dialog lists the names;
// it dereferences the found list without a null check, so the picker must have a QListWidget
// child.
QStringList offered(const MultiOutputPicker& picker) {
    const auto* list = picker.findChild<QListWidget*>();
    QStringList names;
    for (int row = 0; row < list->count(); ++row) {
        names << list->item(row)->text();
    }
    return names;
}

TEST(MultiOutputPicker, OpensWithTitleSizeAndOfferedNames) {
    MultiOutputPicker picker(nullptr, "Select MIDI outputs", {"Port A", "Port B"}, {});
    EXPECT_EQ(picker.windowTitle(), QStringLiteral("Select MIDI outputs"));
    EXPECT_EQ(picker.size(), QSize(420, 360));
    EXPECT_TRUE(picker.isModal());
    EXPECT_EQ(offered(picker), (QStringList{"Port A", "Port B"}));
    EXPECT_TRUE(picker.get_selected().isEmpty());
}

TEST(MultiOutputPicker, PreChecksOnlyNamesThatAreOffered) {
    // "Gone" was remembered from an earlier session but is no longer there;
    // the pre-check order must not leak into the result.
    MultiOutputPicker picker(nullptr, "t", {"Port A", "Port B", "Port C"}, {"Port C", "Gone", "Port A"});
    EXPECT_EQ(offered(picker), (QStringList{"Port A", "Port B", "Port C"}));
    // Port C was pre-checked before Port A, yet the result follows row order, and the name that is
    // not offered is dropped.
    EXPECT_EQ(picker.get_selected(), (QStringList{"Port A", "Port C"}));
}

TEST(MultiOutputPicker, SelectionFollowsTheChecks) {
    MultiOutputPicker picker(nullptr, "t", {"Port A", "Port B", "Port C"}, {"Port A"});
    auto* list = picker.findChild<QListWidget*>();
    for (int row = 0; row < list->count(); ++row) {
        EXPECT_TRUE(list->item(row)->flags() & Qt::ItemIsUserCheckable);
    }
    list->item(0)->setCheckState(Qt::Unchecked);
    list->item(2)->setCheckState(Qt::Checked);
    list->item(1)->setCheckState(Qt::Checked);
    // Checks are set out of row order (row 2 before row 1), so this also shows that get_selected()
    // orders by row: {B, C}, not {C, B}.
    EXPECT_EQ(picker.get_selected(), (QStringList{"Port B", "Port C"}));
}

TEST(MultiOutputPicker, OkAcceptsAndCancelRejects) {
    const std::vector<std::pair<QDialogButtonBox::StandardButton, int>> cases = {
        {QDialogButtonBox::Ok, QDialog::Accepted},
        {QDialogButtonBox::Cancel, QDialog::Rejected},
    };
    for (const auto& [which, result] : cases) {
        MultiOutputPicker picker(nullptr, "t", {"Port A"}, {"Port A"});
        QPushButton* button = picker.findChild<QDialogButtonBox*>()->button(which);
        ASSERT_NE(button, nullptr);
        // The click is queued before exec() starts and fires only once exec()'s own event loop
        // runs, which is what lets a modal dialog be closed without a user.
        QTimer::singleShot(0, button, &QPushButton::click);
        EXPECT_EQ(picker.exec(), result);
        EXPECT_EQ(picker.get_selected(), QStringList{"Port A"}) << "the choice outlives the dialog's close";
    }
}

}  // namespace
}  // namespace tolvo
