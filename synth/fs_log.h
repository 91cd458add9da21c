#pragma once
// The FluidSynth module's own diagnostic file, fluidsynth.log.
//
// Folder: on Windows "Tolvo" inside %LOCALAPPDATA% (or the home folder), on
// macOS ~/Library/Logs/Tolvo, elsewhere beside tolvo.log in the state folder
// ($XDG_STATE_HOME/Tolvo, by default ~/.local/state/Tolvo), or
// $TOLVO_DATA_DIR when set, the same override the core honours. The folder is created when missing.
//
// Thread: any. Lines from different threads never interleave. Never throws;
// a line that cannot be written is dropped.

#include <string>

namespace tolvo {

void _fs_log(const std::string& line) noexcept;

// Where _fs_log writes (computed from the environment on first use).
std::string fs_log_path();

// Redirects the log to another file, for tests and tools. An empty path
// restores the default. Thread: any.
void set_fs_log_path(const std::string& path);

}  // namespace tolvo
