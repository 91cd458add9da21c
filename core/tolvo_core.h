#pragma once
// Process-wide constants and folders of the program, and the core start-up.
//
// Run modes. A development run is an executable that lies inside the source
// tree or the build tree this copy was configured with; anything else (an
// installed copy under any prefix, a moved bundle) is the packaged program.
// `is_frozen()` is true for the packaged program.
//
// Data folder. ~/.config/Tolvo on Linux (created when missing). The
// environment variable TOLVO_DATA_DIR, when set and not empty, replaces it on
// every system; tests and second instances use it to keep their own files.
//
// Log. On Linux tolvo.log lives in $XDG_STATE_HOME/Tolvo (~/.local/state/Tolvo
// by default); on macOS and Windows in the data folder. TOLVO_DATA_DIR moves
// the log_debug file along with the data.
//
// Update endpoint. The host is the CMake cache setting TOLVO_UPDATE_HOST; the
// endpoint is empty in development runs and when no host was configured.
//
// Threads: init_core runs once on the main thread before any other thread
// exists; the accessors may be called from any thread afterwards.

#include <QString>
#include <QStringList>
#include <optional>

#include "core/version.h"

namespace tolvo {

inline constexpr const char* DEFAULT_VIRTUAL_OUTPUT_NAME = "TOLVO_OUT";
// The virtual output that carries the beat clock alone, when the performer
// chooses it as the clock output.
inline constexpr const char* VIRTUAL_CLOCK_OUTPUT_NAME = "TOLVO_CLOCK";
inline constexpr const char* NANOKONTROL_NAME_SUBSTRING = "nanoKONTROL2";

// The Play button says what a press does: start, pause or go on. The
// symbols are in the fonts every Linux desktop ships (DejaVu Sans).
inline constexpr const char* PLAY_BUTTON_TEXT_START = "▶ Play";
inline constexpr const char* PLAY_BUTTON_TEXT_PAUSE = "❚❚ Pause";
inline constexpr const char* PLAY_BUTTON_TEXT_RESUME = "▶ Resume";
inline constexpr const char* STOP_BUTTON_TEXT = "■ Stop";
inline constexpr const char* PANIC_BUTTON_TEXT = "‼ Panic";
// Load, Next and Lyrics carry bundled icons rather than symbols from a font.
inline constexpr const char* NEXT_BUTTON_TEXT = "Next";
inline constexpr const char* LOAD_BUTTON_TEXT = "Load MIDI";
inline constexpr const char* LYRICS_BUTTON_TEXT = "Lyrics";
inline constexpr const char* CHANNEL_BUTTON_TEXT = "♫ Channels";
inline constexpr const char* AUTO_PLAY_BUTTON_TEXT = "Dbl Click Plays";
inline constexpr const char* CONTINUOUS_PLAY_BUTTON_TEXT = "Continuous Play";
inline constexpr const char* NORMALIZE_VOLUMES_BUTTON_TEXT = "Normalize";

// The argument prefix that marks a synthesizer child process.
inline constexpr const char* CHILD_PROCESS_MARKER = "--multiprocessing";

// Module initialisation of a normal (non-child) start: fixes the run mode and
// the update endpoint, prints the development notice in the main process,
// fixes the data folder and file paths, and loads the process-wide settings.
// The tolerant key-signature rule of the MIDI loader is installed by main
// right after this call (the loader library builds on this one).
void init_core(int argc, char** argv);

// IS_FROZEN: true in the packaged program.
bool is_frozen();
// UPDATE_INFO_URL: the update endpoint, or empty when no check is to be made.
QString update_info_url();
// The vendor's download page, named in the update notice (a build setting
// like the endpoint; may be empty).
QString download_page_url();
// The project's website (the build setting TOLVO_HOMEPAGE; may be empty).
QString homepage_url();

// APP_DATA_DIR, SETTINGS_PATH, SETLISTS_PATH. Fixed by init_core; before it
// they are worked out on each call.
QString app_data_dir();
QString settings_path();
QString setlists_path();

// Folder of the running executable.
QString executable_dir();

// The file log_debug appends to. Its folder is created when missing.
QString log_file_path();

// Where the packaged program sends standard output and standard error, or
// empty when this run keeps its console.
QString redirected_log_path();

// Works the data folder out afresh and creates it where the system's rule
// says so.
QString get_app_data_dir();

// The program's resource folder joined with `relative`: the installed
// resource folder in the packaged program, the current working folder in a
// development run.
QString resource_path(const QString& relative);

// The SoundFont the internal synthesizer plays while none is chosen: the one
// shipped in the resource folder under its default name, else (Linux) the
// system's General MIDI default. Empty when there is neither.
QString default_soundfont_path();

// True in the GUI process, false in a synthesizer child; true when it cannot
// be told.
bool _is_main_process();

// True when any argument (the program name excluded) begins with the child
// marker.
bool has_child_marker(const QStringList& args);

// The file to open at start: the first argument after the program name,
// unless it is empty, begins with the child marker or names an existing
// folder. No existence check; the window reports a missing file.
std::optional<QString> initial_file_from_args(const QStringList& args);

// Packaged macOS only: puts the resource folder in front of
// DYLD_FALLBACK_LIBRARY_PATH, so that the bundled FluidSynth is found. Must
// run before anything loads FluidSynth; a no-op elsewhere.
void _prepare_fluidsynth_search_path();

}  // namespace tolvo
