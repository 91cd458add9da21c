// The Tolvo executable: one program in two roles. Started with an argument
// that begins with "--multiprocessing" it is the internal synthesizer's child
// process and never shows a window; otherwise it is the GUI application.

#include <QString>
#include <cstdio>
#include <cstring>
#include <QStringList>
#include <optional>

#include "midi/heap_reuse.h"
#include "core/logging.h"
#include "core/tolvo_core.h"
#include "app/gui_main.h"
#include "midi/key_signature.h"
#include "synth/child_main.h"

namespace {

QStringList arguments_of(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    return args;
}

constexpr const char* USAGE =
    "usage: Tolvo [FILE]\n"
    "       Tolvo --help | --version\n"
    "Opens the Tolvo window, the MIDI player for live stage performance, and\n"
    "loads FILE (a .mid, .midi or .kar song) once the window is shown. While\n"
    "Tolvo runs, a second start hands FILE to the running window and exits.\n"
    "--help     print this text and exit\n"
    "--version  print the version and exit\n";

// Answered before anything is set up: no log, no settings, no window, and a
// running copy is not disturbed.
bool answered_option(int argc, char** argv) {
    if (argc < 2) return false;
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(USAGE, stdout);
        return true;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("Tolvo %s\n", tolvo::VERSION);
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (tolvo::is_child_process_invocation(argc, argv)) return tolvo::run_child_process(argc, argv);
    if (answered_option(argc, argv)) return 0;
    tolvo::keep_freed_memory_for_reuse();

    tolvo::redirect_stdio_for_platform();
    tolvo::_prepare_fluidsynth_search_path();
    tolvo::init_core(argc, argv);
    // Installed before any file is read; the loader prints its own notice.
    tolvo::install_tolerant_key_signature_rule(tolvo::log_line);

    const std::optional<QString> initial_file = tolvo::initial_file_from_args(arguments_of(argc, argv));
    return tolvo::run_gui(argc, argv, initial_file);
}
