#include "app/gui_main.h"

#include <QFile>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QTimer>
#include <cstdio>
#include <string>

#include "core/logging.h"
#include "app/single_instance.h"
#include "app/termination_signals.h"
#include "app/tolvo_application.h"
#include "app/window_setlist_check.h"
#include "gui/window/main_window.h"
#include "engine/midi_router.h"

namespace tolvo {

namespace {

// Long enough for a running copy that is still building its window (a
// sanitizer build on a busy machine); a copy that is hung gets no more.
constexpr int HAND_OVER_TIMEOUT_MS = 20000;

// A second start that found Tolvo running: the file goes to that window.
int hand_over_to_running_copy(SingleInstance& instance, std::optional<QString> file) {
    // The running copy has its own working folder.
    if (file) file = QFileInfo(*file).absoluteFilePath();
    if (instance.hand_over(file, HAND_OVER_TIMEOUT_MS)) {
        log_debug(file ? "[UI] Tolvo already runs; " + file->toStdString() + " opens in its window"
                       : std::string("[UI] Tolvo already runs; its window was brought to the front"));
        return 0;
    }
    log_debug("[UI] Tolvo already runs but does not answer on " + instance.socket_path().toStdString());
    // Said where the one who started it looks, not only in the log.
    std::fprintf(stderr, "Tolvo already runs but does not answer on %s\n",
                 QFile::encodeName(instance.socket_path()).constData());
    return 1;
}

void bring_to_front(QWidget& window) {
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace

int run_gui(int argc, char** argv, const std::optional<QString>& initial_file) {
    // QApplication keeps a reference to argc for its whole life; this frame
    // outlives it.
    TolvoApplication app(argc, argv);
    // Decided before the router and the window exist, so a second copy never
    // touches the MIDI ports or the lyrics port.
    SingleInstance instance;
    if (instance.claim() == SingleInstance::Role::secondary) return hand_over_to_running_copy(instance, initial_file);

    MidiRouter router;
    MainWindowOptions options;
    options.setlist_checker = window_setlist_checker();
    MainWindow window(router, options);
    window.show();
    QObject::connect(&app, &TolvoApplication::fileOpened, &window, &MainWindow::open_midi_from_external);
    // A file from a second start is a file-open request like any other the
    // system sends.
    QObject::connect(&instance, &SingleInstance::open_requested, &app, [&app, &window](const QString& path) {
        bring_to_front(window);
        QCoreApplication::postEvent(&app, new QFileOpenEvent(path));
    });
    QObject::connect(&instance, &SingleInstance::raise_requested, &window, [&window] { bring_to_front(window); });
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
