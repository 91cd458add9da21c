#pragma once
// SIGTERM, SIGINT and SIGHUP turned into a call on the GUI thread, so that
// Ctrl+C in a terminal, a logout or a `kill` ends the program the way closing
// its window does (notes silenced, ports closed, settings written, the
// synthesizer child ended) instead of cutting it off with notes hanging on
// the instruments.
//
// Thread: install once, on the GUI thread, once the application object
// exists. Unix only; elsewhere it does nothing.

#include <functional>

class QObject;

namespace tolvo {

// Runs `action` with the signal's number on `context`'s thread, from its
// event loop. Each signal is caught once: a second one while the first is
// still being handled ends the process the default way, so a close that
// hangs can still be stopped.
void on_termination_signal(QObject* context, std::function<void(int)> action);

}  // namespace tolvo
