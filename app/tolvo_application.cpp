#include "app/tolvo_application.h"

#include <QFileOpenEvent>

namespace tolvo {

#ifndef TOLVO_APP_ID
#define TOLVO_APP_ID "org.tolvo.Tolvo"
#endif

TolvoApplication::TolvoApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // Desktops match the window to the installed desktop entry (its icon and
    // name in the task bar) by this name.
    setDesktopFileName(QStringLiteral(TOLVO_APP_ID));
}

bool TolvoApplication::event(QEvent* event) {
    if (event->type() == QEvent::FileOpen) {
        emit fileOpened(static_cast<QFileOpenEvent*>(event)->file());
        return true;
    }
    return QApplication::event(event);
}

}  // namespace tolvo
