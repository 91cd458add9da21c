#pragma once
// Tells the performer that a file could not be saved (a full disk, a
// read-only data folder), once per run of failures, in a box that does not
// block the window: the show goes on while the box is up. The edits stay in
// memory and reach the file with the next change that can be written; the box
// closes by itself when every file was written again.
//
// Thread: GUI thread. It listens to every write of the data files; a write on
// another thread is handed over to the GUI thread.

#include <QObject>
#include <QString>
#include <QStringList>
#include <map>

class QMessageBox;
class QWidget;

namespace tolvo {

class FileSaveNotice : public QObject {
    Q_OBJECT
public:
    explicit FileSaveNotice(QWidget* window);
    ~FileSaveNotice() override;

    // The box, created at the first failure; null before.
    QMessageBox* box() const { return box_; }
    // How often the box was raised: once per run of failures.
    int times_shown() const { return times_shown_; }

private:
    void heard(const QString& path, const QString& error);
    QString text() const;

    QWidget* window_;
    QMessageBox* box_ = nullptr;
    std::map<QString, QString> failing_;  // path -> why
    int times_shown_ = 0;
};

}  // namespace tolvo
