/*
 * Thin wrappers over Qt's static message boxes, file-open dialog and desktop URL opener, plus a
 * modal output picker, each shown over the given parent widget.
 */
#include "gui/user_dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include "gui/multi_output_picker.h"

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
    // Qt returns an empty string when the user cancels, so callers test isEmpty() rather than a
    // flag.
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
}

std::optional<QStringList> UserDialogs::pick_outputs(QWidget* parent, const QString& title,
                                                     const QStringList& outputs, const QStringList& checked) {
    MultiOutputPicker picker(parent, title, outputs, checked);
    // Cancelling or closing the picker yields nullopt, so a cancel is told apart from any accepted
    // list.
    if (picker.exec() != QDialog::Accepted) return std::nullopt;
    return picker.get_selected();
}

void UserDialogs::open_url(const QUrl& url) { QDesktopServices::openUrl(url); }

}  // namespace tolvo
