#pragma once
// The real window for the window benchmarks: over a data folder of the
// benchmark's own, no MIDI ports listed, its lyrics server on a free port.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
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

// Runs the event loop until `done` or the time is up. The thread sleeps in
// the loop between events, as the window's does: a loop that spun instead
// would compete with the loading and playing threads for the cores and
// measure its own want of them.
inline void run_until(const std::function<bool()>& done, int timeout_ms) {
    if (done()) return;
    QElapsedTimer elapsed;
    elapsed.start();
    QEventLoop loop;
    QTimer check;
    check.setInterval(2);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done() || elapsed.elapsed() >= timeout_ms) loop.quit();
    });
    check.start();
    loop.exec();
}

}  // namespace tolvo::bench
