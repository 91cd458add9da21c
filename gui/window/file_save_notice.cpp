/*
 * Registers a write-failure listener with the XML store that reposts each report to this object
 * and keeps a map of the paths still failing. A report with an error records it, and one with an
 * empty error clears that path. The non-modal warning box is created at the first failure and
 * retexted on every report. It hides when the map empties, and it is shown and counted only when a
 * failure arrives while nothing was failing.
 */
#include "gui/window/file_save_notice.h"

#include <QMessageBox>
#include <QPointer>

#include "core/xml_store.h"

namespace tolvo {

FileSaveNotice::FileSaveNotice(QWidget* window) : QObject(window), window_(window) {
    // The QPointer lets a call that is queued after the notice has been destroyed do nothing.
    // invokeMethod runs the lambda on this object's thread, queued when the report comes from
    // another thread.
    set_write_failure_listener([self = QPointer<FileSaveNotice>(this)](const QString& path, const QString& error) {
        QMetaObject::invokeMethod(self, [self, path, error] {
            if (self) self->heard(path, error);
        });
    });
}

// Clears the listener so the store holds no callback into this object once it is gone.
FileSaveNotice::~FileSaveNotice() { set_write_failure_listener(nullptr); }

void FileSaveNotice::heard(const QString& path, const QString& error) {
    const bool was_quiet = failing_.empty();
    if (error.isEmpty())
        failing_.erase(path);
    else
        failing_[path] = error;

    if (failing_.empty()) {
        if (box_) box_->hide();
        return;
    }
    if (!box_) {
        box_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Not saved"), QString(), QMessageBox::Ok, window_);
        box_->setObjectName(QStringLiteral("file_save_notice"));
        box_->setWindowModality(Qt::NonModal);
    }
    box_->setText(text());
    // A failure added while others are pending only updates the text, so the count rises once per
    // run of failures.
    if (was_quiet) {
        ++times_shown_;
        box_->show();
    }
}

QString FileSaveNotice::text() const {
    QString files;
    for (const auto& [path, error] : failing_) files += QStringLiteral("\n%1\n(%2)\n").arg(path, error);
    return QStringLiteral("Tolvo could not save:\n%1\nYour changes are kept while Tolvo runs and are saved "
                          "with the next change that can be written.")
        .arg(files);
}

}  // namespace tolvo
