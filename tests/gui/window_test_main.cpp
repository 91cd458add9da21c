// Entry of the main-window tests. The window may start the internal
// synthesizer, which runs as a child process of this very binary, so child
// starts are handed to the child entry like the program's own main does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include "synth/child_main.h"

int main(int argc, char** argv) {
    if (tolvo::is_child_process_invocation(argc, argv)) return tolvo::run_child_process(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef TOLVO_TEST_SCREEN_WIDTH
    // One screen of a given size, as a performer's laptop has it.
    QTemporaryDir screen_dir;
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        const QString config = screen_dir.filePath(QStringLiteral("screen.json"));
        QFile f(config);
        if (f.open(QIODevice::WriteOnly))
            f.write(QStringLiteral("{\"screens\": [{\"name\": \"stage\", \"x\": 0, \"y\": 0, \"width\": %1, "
                                   "\"height\": %2, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                        .arg(TOLVO_TEST_SCREEN_WIDTH)
                        .arg(TOLVO_TEST_SCREEN_HEIGHT)
                        .toUtf8());
        f.close();
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(config));
    }
#endif
    // No sound card here; the synthesizer child renders into nothing.
    if (qEnvironmentVariableIsEmpty("TOLVO_AUDIO_DRIVER")) qputenv("TOLVO_AUDIO_DRIVER", "none");
    // Until a test points it at its own folder, logs stay out of the user's.
    QTemporaryDir data;
    if (qEnvironmentVariableIsEmpty("TOLVO_DATA_DIR")) qputenv("TOLVO_DATA_DIR", QFile::encodeName(data.path()));
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
