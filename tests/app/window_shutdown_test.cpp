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
#include <optional>
#include <string>

#include "core/setlists.h"
#include "tests/midi/loader_test_support.h"
#include "tests/support/private_mount.h"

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

// Starts the window program with its data and runtime folders; `file`: a
// song to open, as from a file manager.
pid_t start_window(const QString& data_dir, const QString& runtime_dir, const char* file = nullptr) {
    const QByteArray data = QFile::encodeName(data_dir);
    const QByteArray runtime = QFile::encodeName(runtime_dir);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("TOLVO_DATA_DIR", data.constData(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::execl(TOLVO_WINDOW_EXE, TOLVO_WINDOW_EXE, file, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

bool log_shows(const QString& log, const QByteArray& line, int timeout_ms) {
    QElapsedTimer clock;
    clock.start();
    while (!read_all(log).contains(line)) {
        if (clock.elapsed() > timeout_ms) return false;
        QThread::msleep(50);
    }
    return true;
}

// SIGTERM, and the status once it ended; a window still running after
// `timeout_ms` is killed and counts as a failure.
std::optional<int> terminate_within(pid_t pid, int timeout_ms) {
    ::kill(pid, SIGTERM);
    const std::optional<int> status = wait_for_exit(pid, timeout_ms);
    if (!status) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return status;
}

// A read-only runtime folder: the second start still finds the first window
// (through the private folder in the data folder) instead of opening a second
// one on the same ports.
TEST(WindowShutdown, UnwritableRuntimeFolderStillGivesOneWindow) {
    QTemporaryDir data;
    QTemporaryDir runtime_source;
    ASSERT_TRUE(data.isValid() && runtime_source.isValid());
    ::chmod(QFile::encodeName(runtime_source.path()).constData(), 0700);
    std::string why_not;
    auto runtime = test::PrivateMount::make(test::PrivateMount::Kind::ReadOnlyBind, why_not, runtime_source.path());
    if (!runtime) GTEST_SKIP() << "no read-only mount: " << why_not;
    const test::TempSong song(
        test::SmfBuilder(0, 96).track({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00}).bytes());
    const QString log = data.filePath(QStringLiteral("tolvo.log"));

    const pid_t first = start_window(data.path(), runtime->path());
    ASSERT_GT(first, 0);
    EXPECT_TRUE(log_shows(log, "[UI] No usable runtime folder for the single-instance lock", 15000))
        << read_all(log).toStdString();

    const pid_t second = start_window(data.path(), runtime->path(), song.path().c_str());
    const std::optional<int> second_status = wait_for_exit(second, 30000);
    if (!second_status) {
        ::kill(second, SIGKILL);
        ::waitpid(second, nullptr, 0);
    }
    ASSERT_TRUE(second_status) << "the second start opened a window of its own";
    EXPECT_TRUE(WIFEXITED(*second_status) && WEXITSTATUS(*second_status) == 0) << *second_status;
    EXPECT_TRUE(log_shows(log, ("[UI] A second start handed over " + song.path()).c_str(), 5000))
        << read_all(log).toStdString();
    EXPECT_TRUE(terminate_within(first, 2000)) << "the window was still running 2 s after SIGTERM";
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

    const pid_t pid = start_window(data.path(), runtime.path());
    ASSERT_GT(pid, 0);

    // The worker reaches the FIFO first; the line shows it came back.
    const QString log = data.filePath(QStringLiteral("tolvo.log"));
    const QByteArray passed = ("[SETLIST] Could not read length for " + fifo + ": Not a regular file (a FIFO)").c_str();
    EXPECT_TRUE(log_shows(log, passed, 15000)) << read_all(log).toStdString();

    const std::optional<int> status = terminate_within(pid, 2000);
    ASSERT_TRUE(status) << "the window was still running 2 s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status)) << "status " << *status;
    const std::vector<Setlist> back = load_setlists(data.filePath(QStringLiteral("setlists.xml")));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].songs.size(), 2u) << "the FIFO stays in the setlist; only its length is unknown";
}

}  // namespace
}  // namespace tolvo
