#include "app/tolvo_application.h"

#include <QFileOpenEvent>

namespace tolvo {

TolvoApplication::TolvoApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TolvoApplication::event(QEvent* event) {
    if (event->type() == QEvent::FileOpen) {
        emit fileOpened(static_cast<QFileOpenEvent*>(event)->file());
        return true;
    }
    return QApplication::event(event);
}

}  // namespace tolvo
