#pragma once
// The real window for the window benchmarks: over a data folder of the
// benchmark's own, no MIDI ports listed, its lyrics server on a free port.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/midi_router.h"
#include "gui/window/main_window.h"

namespace tolvo::bench {

struct Window {
    explicit Window(const QString& data) {
        qputenv("TOLVO_DATA_DIR", QFile::encodeName(data));
        router = std::make_unique<MidiRouter>();
        MainWindowOptions options;
        options.lyric_port = 0;
        options.lyric_host = "127.0.0.1";
        options.ports.inputs = [] { return std::vector<std::string>{}; };
        options.ports.outputs = [] { return std::vector<std::string>{}; };
        window = std::make_unique<MainWindow>(*router, options);
    }
    ~Window() {
        window.reset();
        router.reset();
    }
    std::unique_ptr<MidiRouter> router;
    std::unique_ptr<MainWindow> window;
};

// Turns the event loop until `done` or the time is up.
inline void run_until(const std::function<bool()>& done, int timeout_ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeout_ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace tolvo::bench
