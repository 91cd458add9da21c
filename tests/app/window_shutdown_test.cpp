// The window program run for real (offscreen) on a setlist that holds a FIFO
// named like a song: the length worker must pass over it, and the program
// must end within two seconds of SIGTERM whatever its workers do.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <string>

#include "core/setlists.h"
#include "tests/midi/loader_test_support.h"

namespace tolvo {
namespace {

QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The child's exit status, or nothing when it is still running after
// `timeout_ms`.
std::optional<int> wait_for_exit(pid_t pid, int timeout_ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeout_ms) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        QThread::msleep(20);
    }
    return std::nullopt;
}

TEST(WindowShutdown, FifoInASetlistNeitherHangsTheWindowNorItsEnd) {
    QTemporaryDir data;
    QTemporaryDir runtime;
    ASSERT_TRUE(data.isValid() && runtime.isValid());
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    const std::string fifo = data.filePath(QStringLiteral("fifo.mid")).toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const test::TempSong song(
        test::SmfBuilder(0, 96).track({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00}).bytes());
    Setlist gig("Gig");
    gig.songs.emplace_back(fifo);
    gig.songs.emplace_back(song.path());
    ASSERT_TRUE(save_setlists({gig}, data.filePath(QStringLiteral("setlists.xml"))));

    const QByteArray data_dir = QFile::encodeName(data.path());
    const QByteArray runtime_dir = QFile::encodeName(runtime.path());
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("TOLVO_DATA_DIR", data_dir.constData(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime_dir.constData(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::execl(TOLVO_WINDOW_EXE, TOLVO_WINDOW_EXE, static_cast<char*>(nullptr));
        _exit(127);
    }

    // The worker reaches the FIFO first; the line shows it came back.
    const QString log = data.filePath(QStringLiteral("tolvo.log"));
    const QByteArray passed = ("[SETLIST] Could not read length for " + fifo + ": Not a regular file (a FIFO)").c_str();
    QElapsedTimer clock;
    clock.start();
    while (!read_all(log).contains(passed) && clock.elapsed() < 15000) QThread::msleep(50);
    EXPECT_TRUE(read_all(log).contains(passed)) << read_all(log).toStdString();

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    const std::optional<int> status = wait_for_exit(pid, 2000);
    if (!status) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        FAIL() << "the window was still running 2 s after SIGTERM";
    }
    EXPECT_TRUE(WIFEXITED(*status)) << "status " << *status;
    const std::vector<Setlist> back = load_setlists(data.filePath(QStringLiteral("setlists.xml")));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].songs.size(), 2u) << "the FIFO stays in the setlist; only its length is unknown";
}

}  // namespace
}  // namespace tolvo
