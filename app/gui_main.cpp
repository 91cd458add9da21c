#include "app/gui_main.h"

#include <QTimer>
#include <string>

#include "core/logging.h"
#include "app/termination_signals.h"
#include "app/tolvo_application.h"
#include "gui/main_window.h"
#include "engine/midi_router.h"

namespace tolvo {

int run_gui(int argc, char** argv, const std::optional<QString>& initial_file) {
    // QApplication keeps a reference to argc for its whole life; this frame
    // outlives it.
    TolvoApplication app(argc, argv);
    MidiRouter router;
    MainWindow window(router);
    window.show();
    QObject::connect(&app, &TolvoApplication::fileOpened, &window, &MainWindow::open_midi_from_external);
    // Ended from outside: the same closing as the window's close button.
    // quit() also ends the loop of a message box that may be open.
    on_termination_signal(&window, [&window](int sig) {
        log_debug("[UI] Signal " + std::to_string(sig) + " received; closing the window");
        window.close();
        QCoreApplication::quit();
    });
    // Opened only once the window is on screen, so an error box has
    // something to sit over.
    if (initial_file) {
        QTimer::singleShot(0, &window, [&window, path = *initial_file] { window.open_midi_from_external(path); });
    }
    return app.exec();
}

}  // namespace tolvo
