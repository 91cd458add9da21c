#pragma once
// The Qt application object. Files the operating system asks the running
// program to open (dock drops, open-with requests) arrive as fileOpened.
// Thread: GUI.

#include <QApplication>
#include <QString>

class QEvent;

namespace tolvo {

class TolvoApplication : public QApplication {
    Q_OBJECT

public:
    TolvoApplication(int& argc, char** argv);

signals:
    void fileOpened(const QString& path);

protected:
    bool event(QEvent* event) override;
};

}  // namespace tolvo
