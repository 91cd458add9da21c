/*
 * Default UserDialogs: each virtual method passes its arguments to the matching Qt dialog or
 * desktop call and returns its answer, with cancels turned into an empty result. A subclass that
 * overrides one method replaces only that dialog.
 */
#include "gui/window/user_dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QProcess>
#include <QMessageBox>
#include <QUrl>

#include "gui/devices/multi_output_picker.h"

namespace tolvo {

void UserDialogs::critical(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text);
}

void UserDialogs::warning(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::warning(parent, title, text);
}

void UserDialogs::about(QWidget* parent, const QString& title, const QString& rich_text) {
    QMessageBox::about(parent, title, rich_text);
}

QString UserDialogs::open_file(QWidget* parent, const QString& title, const QString& folder, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
}

QStringList UserDialogs::open_files(QWidget* parent, const QString& title, const QString& folder,
                                   const QString& filter) {
    return QFileDialog::getOpenFileNames(parent, title, folder, filter);
}

std::optional<QString> UserDialogs::get_text(QWidget* parent, const QString& title, const QString& label,
                                             const QString& text) {
    // ok tells a cancel from an accepted empty line: cancelling gives nullopt, while accepting an
    // empty field gives an empty string.
    bool ok = false;
    const QString answer = QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &ok);
    if (!ok) return std::nullopt;
    return answer;
}

std::optional<QString> UserDialogs::get_item(QWidget* parent, const QString& title, const QString& label,
                                             const QStringList& items, int current) {
    bool ok = false;
    // The false makes the combo non-editable, so the answer is always one of items; current picks
    // the entry shown first.
    const QString answer = QInputDialog::getItem(parent, title, label, items, current, false, &ok);
    if (!ok) return std::nullopt;
    return answer;
}

bool UserDialogs::question(QWidget* parent, const QString& title, const QString& text) {
    // Any answer other than Yes gives false.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void UserDialogs::reveal_file(const QString& path) {
#ifdef Q_OS_MACOS
    // Arguments, never a shell: a path may hold anything.
    QProcess::startDetached(QStringLiteral("open"), {QStringLiteral("-R"), path});
#else
    // Other desktops cannot select a file in their file manager through a
    // common interface; opening its folder is the nearest.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
#endif
}

std::optional<QStringList> UserDialogs::pick_outputs(QWidget* parent, const QString& title,
                                                     const QStringList& outputs, const QStringList& checked) {
    MultiOutputPicker picker(parent, title, outputs, checked);
    // The picker runs modally, and only an accepted dialog returns its selection, so an empty list
    // means the user accepted with nothing checked.
    if (picker.exec() != QDialog::Accepted) return std::nullopt;
    return picker.get_selected();
}

void UserDialogs::open_url(const QUrl& url) { QDesktopServices::openUrl(url); }

}  // namespace tolvo
