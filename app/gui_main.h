#pragma once
// The GUI side of the program's start: the application object, the one
// router, the main window, and files to open from the command line or from
// the operating system.
//
// Thread: the main thread, once.

#include <QString>
#include <optional>

namespace tolvo {

// Runs the application until its window closes and returns the exit code.
// `initial_file` is opened once the event loop runs.
int run_gui(int argc, char** argv, const std::optional<QString>& initial_file);

}  // namespace tolvo
