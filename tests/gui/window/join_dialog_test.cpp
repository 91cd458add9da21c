// "Join from a tablet": what a tablet's camera reads off the dialog (decoded
// by zbarimg from the painted widget), plain until the performer asks for the
// remote-control code.
#include "gui/window/join_dialog.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "gui/widgets/qr_code_view.h"
#include "support/qr_decode.h"

namespace tolvo {
namespace {

// Only the second address carries the marker text that the tests search for, to prove the token
// stays off screen until the performer asks for it.
const JoinAddresses ADDRESSES{"http://192.168.1.20:8765/", "http://192.168.1.20:8765/?token=Secret%2B42",
                              "http://stage-laptop.local:8765/"};

// Each test gets its own temporary folder for the grabbed images; SetUp stops the test at once if
// the folder cannot be made, since every scan writes there.
class JoinDialogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // What a camera pointed at the code reads.
    std::optional<std::string> scan(const JoinDialog& dialog) {
        // shot_ numbers each grab (code0.png, code1.png, …) so that a later scan never reads a
        // file left by an earlier one.
        const QString path = dir_.filePath(QStringLiteral("code%1.png").arg(shot_++));
        // A failed save gives nullopt, which never equals an expected address, so the comparison
        // in the test fails.
        if (!dialog.code->grab().save(path)) return std::nullopt;
        // Decoding needs the external decoder; tests check qr_decoder_missing before relying on
        // this.
        return test::decode_qr_file(path);
    }

    // Every text the dialog shows.
    static std::string visible_text(const JoinDialog& dialog) {
        std::string text;
        // Hidden labels and buttons are skipped, so a hidden warning or a hidden by-name label
        // does not count as shown.
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            if (label->isVisible()) text += label->text().toStdString() + '\n';
        for (const QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->isVisible()) text += button->text().toStdString() + '\n';
        return text;
    }

    QTemporaryDir dir_;
    int shot_ = 0;
};

TEST_F(JoinDialogTest, ShowsThePlainAddressUntilAskedForTheRemoteControlCode) {
    // Every step below checks the scanned code, so without a decoder the whole test is skipped.
    if (const std::string why = test::qr_decoder_missing(); !why.empty()) GTEST_SKIP() << why;
    JoinDialog dialog;
    dialog.set_addresses(ADDRESSES);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    EXPECT_EQ(scan(dialog), ADDRESSES.plain);
    EXPECT_EQ(visible_text(dialog).find("Secret"), std::string::npos) << visible_text(dialog);
    EXPECT_NE(visible_text(dialog).find(ADDRESSES.by_name), std::string::npos) << visible_text(dialog);
    EXPECT_FALSE(dialog.lbl_remote_warning->isVisible());

    ASSERT_TRUE(dialog.btn_remote->isEnabled());
    EXPECT_EQ(dialog.btn_remote->text(), JoinDialog::SHOW_REMOTE);
    // The first click switches both the code and the address label to the token address and shows
    // the warning; the click below switches them back.
    QTest::mouseClick(dialog.btn_remote, Qt::LeftButton);
    EXPECT_TRUE(dialog.showing_remote_code());
    EXPECT_EQ(scan(dialog), ADDRESSES.with_token);
    EXPECT_EQ(dialog.lbl_address->text().toStdString(), ADDRESSES.with_token);
    EXPECT_TRUE(dialog.lbl_remote_warning->isVisible());
    EXPECT_EQ(dialog.btn_remote->text(), JoinDialog::HIDE_REMOTE);

    QTest::mouseClick(dialog.btn_remote, Qt::LeftButton);
    EXPECT_FALSE(dialog.showing_remote_code());
    EXPECT_EQ(scan(dialog), ADDRESSES.plain);
    EXPECT_EQ(visible_text(dialog).find("Secret"), std::string::npos);

    // Shown, closed, opened again: back on the plain address.
    QTest::mouseClick(dialog.btn_remote, Qt::LeftButton);
    // This is an ASSERT because the close-and-reopen check below only means something if the token
    // code was really showing.
    ASSERT_EQ(scan(dialog), ADDRESSES.with_token);
    dialog.close();
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_FALSE(dialog.showing_remote_code());
    EXPECT_EQ(scan(dialog), ADDRESSES.plain);
}

TEST_F(JoinDialogTest, WithoutATokenThereIsNoRemoteControlCodeToShow) {
    JoinDialog dialog;
    // An empty token address disables the button, and the by-name label hides when its address is
    // empty.
    dialog.set_addresses({ADDRESSES.plain, "", ""});
    dialog.show();
    EXPECT_FALSE(dialog.btn_remote->isEnabled());
    EXPECT_NE(dialog.btn_remote->toolTip().indexOf(QStringLiteral("control_token")), -1);
    // Asking for the token code directly, rather than through the disabled button, must still be
    // refused.
    dialog.show_remote_code(true);
    EXPECT_FALSE(dialog.showing_remote_code());
    EXPECT_FALSE(dialog.lbl_by_name->isVisible());
    // The decoder is optional here: the button checks run without it, and only the scan needs it.
    if (test::qr_decoder_missing().empty()) {
        EXPECT_EQ(scan(dialog), ADDRESSES.plain);
    }
}

TEST_F(JoinDialogTest, WithoutTheServerThereIsNothingToScan) {
    JoinDialog dialog;
    // With no plain address there is nothing to scan, even though a token address is given.
    dialog.set_addresses({"", ADDRESSES.with_token, ""});
    dialog.show();
    EXPECT_FALSE(dialog.code->isVisible());
    EXPECT_FALSE(dialog.code->has_code());
    EXPECT_FALSE(dialog.btn_remote->isEnabled());
    EXPECT_NE(dialog.lbl_address->text().indexOf(QStringLiteral("not running")), -1);
}

// The smallest the layout may squeeze it to still reads, with whole pixels
// per module and the white quiet zone all round.
TEST_F(JoinDialogTest, TheCodeIsSharpAndFramedAtItsSmallestSize) {
    QrCodeView view;
    ASSERT_TRUE(view.set_text(ADDRESSES.with_token));
    // minimumSizeHint is the smallest size the layout can give the view.
    view.resize(view.minimumSizeHint());
    EXPECT_GE(view.module_px(), QrCodeView::MIN_MODULE_PX);
    const QImage image = view.grab().toImage();
    // The quiet zone is counted in modules, so its width in pixels scales with module_px.
    const int frame = QrMatrix::QUIET_ZONE * view.module_px();
    for (int i = 0; i < image.width(); ++i) {
        // Checks the outer and inner edges of the quiet zone on both sides, along rows and along
        // columns.
        for (const int edge : {0, frame - 1, image.width() - frame, image.width() - 1}) {
            ASSERT_EQ(image.pixelColor(i, edge), QColor(Qt::white)) << i << ',' << edge;
            ASSERT_EQ(image.pixelColor(edge, i), QColor(Qt::white)) << edge << ',' << i;
        }
    }
    // Beyond the white frame, the smallest image must also decode back to the token address.
    if (test::qr_decoder_missing().empty()) {
        const QString path = dir_.filePath(QStringLiteral("smallest.png"));
        ASSERT_TRUE(image.save(path));
        EXPECT_EQ(test::decode_qr_file(path), ADDRESSES.with_token);
    }
}

}  // namespace
}  // namespace tolvo
