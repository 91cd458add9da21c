/*
 * Lays out an intro, the QR view, the address in large bold selectable plain text, the name-based
 * alternative, a warning and a button that switches between the plain and token addresses. All
 * shown state comes from addresses_ and remote_shown_ through show_current. That method is called
 * by the constructor, by set_addresses, by the button through show_remote_code, and by hideEvent.
 * remote_shown_ becomes true only while both the plain and the token addresses are non-empty.
 */
#include "gui/window/join_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/widgets/qr_code_view.h"

namespace tolvo {

JoinDialog::JoinDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Join from a tablet"));
    auto* intro = new QLabel(QStringLiteral("Scan the code with the tablet's camera, or open this address:"), this);
    intro->setWordWrap(true);
    code = new QrCodeView(this);
    lbl_address = new QLabel(this);
    // Plain text, so an address is never read as markup.
    lbl_address->setTextFormat(Qt::PlainText);
    lbl_address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lbl_address->setAlignment(Qt::AlignCenter);
    QFont big = lbl_address->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    lbl_address->setFont(big);
    lbl_by_name = new QLabel(this);
    lbl_by_name->setTextFormat(Qt::PlainText);
    lbl_by_name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lbl_by_name->setAlignment(Qt::AlignCenter);
    lbl_remote_warning = new QLabel(
        QStringLiteral("This code is the remote control: whoever scans it can play, stop, skip, transpose and mix."),
        this);
    lbl_remote_warning->setWordWrap(true);
    lbl_remote_warning->setStyleSheet(QStringLiteral("color: #d9534f; font-weight: bold;"));
    btn_remote = new QPushButton(QString::fromLatin1(SHOW_REMOTE), this);
    // The button asks for the opposite of the current state; show_remote_code may still refuse to
    // turn it on.
    connect(btn_remote, &QPushButton::clicked, this, [this] { show_remote_code(!remote_shown_); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(btn_remote, QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(code, 1, Qt::AlignCenter);
    layout->addWidget(lbl_address);
    layout->addWidget(lbl_by_name);
    layout->addWidget(lbl_remote_warning);
    layout->addWidget(buttons);
    show_current();
}

void JoinDialog::set_addresses(const JoinAddresses& addresses) {
    addresses_ = addresses;
    remote_shown_ = false;
    show_current();
}

void JoinDialog::show_remote_code(bool on) {
    // Turning on needs both a token address and a running server: with a token set but no plain
    // address, the plain view stays.
    remote_shown_ = on && !addresses_.with_token.empty() && !addresses_.plain.empty();
    show_current();
}

void JoinDialog::hideEvent(QHideEvent* event) {
    // The next opening starts on the plain address again.
    remote_shown_ = false;
    show_current();
    QDialog::hideEvent(event);
}

void JoinDialog::show_current() {
    const bool serving = !addresses_.plain.empty();
    // With no server, plain is empty, so the code view receives "", holds no code and is hidden
    // below.
    const std::string& address = remote_shown_ ? addresses_.with_token : addresses_.plain;
    code->set_text(address);
    code->setVisible(serving);
    lbl_address->setText(serving ? QString::fromStdString(address)
                                 : QStringLiteral("The lyrics web server is not running: there is nothing to join."));
    lbl_by_name->setText(QStringLiteral("Also by name: %1").arg(QString::fromStdString(addresses_.by_name)));
    // The name line appears only beside the plain address, and only when a name is known.
    lbl_by_name->setVisible(serving && !remote_shown_ && !addresses_.by_name.empty());
    lbl_remote_warning->setVisible(remote_shown_);

    btn_remote->setText(QString::fromLatin1(remote_shown_ ? HIDE_REMOTE : SHOW_REMOTE));
    // Enabled only with both a server and a token; when the token is missing, the tooltip says
    // where to set it.
    btn_remote->setEnabled(serving && !addresses_.with_token.empty());
    btn_remote->setToolTip(addresses_.with_token.empty()
                               ? QStringLiteral("No remote-control token is set (control_token in the settings "
                                                "file, edited while Tolvo is not running).")
                               : QString());
    // Refits the dialog, since the code, the name line and the warning appear and disappear
    // between states.
    adjustSize();
}

}  // namespace tolvo
