// MainWindow's update notice and About box.

#include <QLabel>
#include <QPushButton>

#include "core/tolvo_core.h"
#include "gui/window/main_window.h"
#include "gui/window/update_check.h"
#include "gui/window/user_dialogs.h"

namespace tolvo {

// The check runs once; a second call returns because update_check_ is set. The update button's
// click is connected here as well, so that connection is made only once. An update URL given in
// the options takes the place of the default.
void MainWindow::_check_for_updates() {
    if (update_check_) return;
    UpdateCheck::Options options;
    options.url = options_.update_url ? *options_.update_url : update_info_url();
    options.current_version = QString::fromLatin1(VERSION);
    update_check_ = new UpdateCheck(std::move(options), this);
    connect(update_check_, &UpdateCheck::update_available, this, &MainWindow::update_available);
    connect(btn_update, &QPushButton::clicked, this, &MainWindow::_on_update_button_clicked);
    update_check_->start();
}

// The version and info are kept for the update button. The button is shown only once an update has
// been reported.
void MainWindow::_on_update_available(const QString& latest_version, const QVariantMap& info) {
    _latest_version = latest_version;
    _latest_info = info;
    lbl_update->setText(QStringLiteral("New version %1 available").arg(latest_version));
    btn_update->show();
}

// A click before any update was reported does nothing.
void MainWindow::_on_update_button_clicked() {
    if (!_latest_version) return;
    _show_update_banner(*_latest_version, _latest_info.value_or(QVariantMap{}));
}

// All three inserted values are HTML-escaped. A multi-argument arg() fills %1..%3 in one pass, so
// a '%' inside the network message is not taken as a placeholder.
void MainWindow::_show_update_banner(const QString& latest_version, const QVariantMap& info) {
    const QString page = download_page_url().toHtmlEscaped();
    // The message comes from the network: shown as text, never as markup.
    const QString msg = info.value(QStringLiteral("message")).toString().toHtmlEscaped();
    dialogs_->about(this, QStringLiteral("Tolvo update available"),
                    QStringLiteral("<b>Tolvo</b> version v%1 is available<br><br>%2<br><br>Download: "
                                   "<a href=\"%3\">%3</a><br><br>")
                        .arg(latest_version.toHtmlEscaped(), msg, page));
}

namespace {

// The URL is escaped once and used both as the href and as the visible text.
QString link(const QString& url) {
    const QString escaped = url.toHtmlEscaped();
    return QStringLiteral("<a href=\"%1\">%1</a>").arg(escaped);
}

}  // namespace

// The download line appears only when its URL differs from the homepage, so the same link is not
// shown twice. The settings and log paths are escaped because they are inserted into rich text.
void MainWindow::_show_about_box() {
    // Where the files are is the first thing a performer asked for help is
    // told to look up, so the box says it.
    QString closing = QStringLiteral("Made by the Tolvo developers.");
    if (!homepage_url().isEmpty()) closing += QStringLiteral("<br>Website: ") + link(homepage_url());
    if (!download_page_url().isEmpty() && download_page_url() != homepage_url())
        closing += QStringLiteral("<br>Download: ") + link(download_page_url());
    closing += QStringLiteral("<br><br>Settings: %1<br>Log: %2")
                   .arg(settings_path().toHtmlEscaped(), log_file_path().toHtmlEscaped());
    dialogs_->about(this, QStringLiteral("About Tolvo"),
                    QStringLiteral("<b>Tolvo</b> version v%1<br><br>Tolvo is a live MIDI player with lyrics and chord "
                                   "display, optimized for stage performance.<br><br>%2")
                        .arg(QLatin1String(VERSION), closing));
}

}  // namespace tolvo
