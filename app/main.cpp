// The Tolvo executable: one program in two roles. Started with an argument
// that begins with "--multiprocessing" it is the internal synthesizer's child
// process and never shows a window; otherwise it is the GUI application.

#if TOLVO_HAVE_MIDI_LOADER
// Ahead of every Qt header: Qt defines `emit` as an empty macro, and this
// header declares a function of that name.
#include "midi/key_signature.h"
#endif

#include <QFileInfo>
#include <QLabel>
#include <QStringList>
#include <QTimer>
#include <optional>

#include "app/local_ip.h"
#include "app/logging.h"
#include "app/tolvo_application.h"
#include "app/tolvo_core.h"
#include "synth/child_main.h"

namespace {

QStringList arguments_of(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    return args;
}

// Stands in for the main window until it exists: shows the version, the
// lyrics address and the file the program was asked to open.
class PlaceholderWindow : public QLabel {
public:
    PlaceholderWindow() {
        setWindowTitle(
            QStringLiteral("TOLVO – v%1 - %2:8765")
                .arg(QLatin1String(tolvo::VERSION), QString::fromStdString(tolvo::get_local_ip())));
        setAlignment(Qt::AlignCenter);
        setMargin(24);
        setText(base_text_);
        resize(900, 750);
    }

    void open_midi_from_external(const QString& path) {
        const bool found = QFileInfo(path).isFile();
        tolvo::log_line("[UI] Open from external: " + path.toStdString() +
                        (found ? "" : " (File not found)"));
        setText(base_text_ + (found ? QStringLiteral("\n\nFile: ") : QStringLiteral("\n\nFile not found: ")) +
                path);
    }

private:
    const QString base_text_ = QStringLiteral("Tolvo %1\nThe main window is coming in a later build.")
                                   .arg(QLatin1String(tolvo::VERSION));
};

int run_gui(int& argc, char** argv, const std::optional<QString>& initial_file) {
    tolvo::TolvoApplication app(argc, argv);
    // The router is created here once the router module exists.
    PlaceholderWindow window;
    window.show();
    QObject::connect(&app, &tolvo::TolvoApplication::fileOpened, &window,
                     [&window](const QString& path) { window.open_midi_from_external(path); });
    // Opened only once the event loop runs and the window is on screen.
    if (initial_file)
        QTimer::singleShot(0, &window,
                           [&window, path = *initial_file] { window.open_midi_from_external(path); });
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (tolvo::is_child_process_invocation(argc, argv)) return tolvo::run_child_process(argc, argv);

    tolvo::redirect_stdio_for_platform();
    tolvo::_prepare_fluidsynth_search_path();
    tolvo::init_core(argc, argv);
#if TOLVO_HAVE_MIDI_LOADER
    // Installed before any file is read; the loader prints its own notice.
    tolvo::install_tolerant_key_signature_rule(tolvo::log_line);
#else
    // CALL SITE: tolvo::install_tolerant_key_signature_rule(tolvo::log_line)
    // goes here; core.cmake switches it on when the tolvo_loader target exists.
#endif

    const std::optional<QString> initial_file = tolvo::initial_file_from_args(arguments_of(argc, argv));
    return run_gui(argc, argv, initial_file);
}
