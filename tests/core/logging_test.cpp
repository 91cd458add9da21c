/*
 * Tests two logging paths. log_debug appends whole lines to tolvo.log in the data folder, while
 * log_line only prints. redirect_stdio_to_file sends stdout and stderr into a log file that starts
 * with a header. Tests that redirect streams run inside EXPECT_EXIT so the parent's streams stay
 * untouched, and one test gives its child a pseudo-terminal as stderr to see which lines still
 * reach a console.
 */
#include "core/logging.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/core/core_test_support.h"

namespace tolvo {
namespace {

using test::read_file;
using test::ScopedDataDir;
using test::write_file;

// The earlier content must survive, because log_debug appends; the non-ASCII line must come out
// byte for byte as passed.
TEST(LogDebug, AppendsLinesToTheDataFolderLog) {
    ScopedDataDir dir;
    const QString log = dir.file("tolvo.log");
    write_file(log, "earlier run\n");
    log_debug("[UI] first");
    log_debug("[UI] second ë");
    // log_line must stay out of the file, which the exact comparison below proves.
    log_line("[UI] console only");
    EXPECT_EQ(read_file(log), QByteArray("earlier run\n[UI] first\n[UI] second ë\n"));
}

// Pointing the data folder below a regular file makes the log impossible to open, and log_debug
// must swallow that without failing.
TEST(LogDebug, UnwritableLogIsIgnored) {
    ScopedDataDir dir;
    const QString blocker = dir.file("file");
    write_file(blocker, "x");
    qputenv("TOLVO_DATA_DIR", QFile::encodeName(blocker + "/sub"));
    EXPECT_NO_FATAL_FAILURE(log_debug("[WARN] goes nowhere"));
}

// Four threads write 100 lines each with a 200-byte payload. Every line must come out whole and
// unmixed, which requires the writes to be serialized per line.
TEST(LogDebug, LinesFromManyThreadsStayWhole) {
    ScopedDataDir dir;
    constexpr int threads = 4, lines = 100;
    const std::string payload(200, 'x');
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([t, &payload] {
            for (int i = 0; i < lines; ++i) log_debug("[T" + std::to_string(t) + "] " + payload);
        });
    for (std::thread& th : pool) th.join();
    const QList<QByteArray> written = read_file(dir.file("tolvo.log")).split('\n');
    // 400 lines plus one empty element, which split produces after the final newline.
    ASSERT_EQ(written.size(), threads * lines + 1);
    for (int i = 0; i < threads * lines; ++i) {
        const QByteArray& line = written[i];
        // The 5 counts "[T", one digit and "] ", so this length check only holds while thread
        // numbers stay below 10.
        EXPECT_EQ(line.size(), 5 + static_cast<int>(payload.size())) << line.toStdString();
        EXPECT_TRUE(line.startsWith("[T") && line.endsWith(payload.c_str())) << line.toStdString();
    }
}

// The redirection changes the process's standard streams, so it runs in a
// forked process; _exit skips every stdio flush, so only what line buffering
// already wrote reaches the file.
TEST(Redirect, BothStreamsGoToTheLogLineByLine) {
    ScopedDataDir dir;
    // The log sits in a logs subfolder that does not exist yet, so the redirection has to create
    // it.
    const QString log = dir.file("logs/tolvo.log");
    write_file(dir.file("marker"), "");
    EXPECT_EXIT(
        {
            if (!redirect_stdio_to_file(log, "HEADER\n")) _exit(2);
            std::printf("out line\n");
            std::fprintf(stderr, "err line\n");
            std::printf("unfinished");
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The header comes first, then both streams in the order written; the unterminated
    // "unfinished" is absent.
    EXPECT_EQ(read_file(log), QByteArray("HEADER\nout line\nerr line\n"));
}

// A log path below a regular file cannot be created, so the call returns false and fills the
// optional error text. Nothing is forked because the streams are left as they were.
TEST(Redirect, FailureReportsAndKeepsTheConsole) {
    ScopedDataDir dir;
    const QString blocker = dir.file("file");
    write_file(blocker, "x");
    std::string error;
    EXPECT_FALSE(redirect_stdio_to_file(blocker + "/tolvo.log", "", &error));
    EXPECT_FALSE(error.empty());
}

// A development run keeps stderr on the console. With HOME pointed at the temporary folder, it
// must not create the macOS Library log folder there.
TEST(Redirect, DevelopmentRunKeepsItsConsole) {
    ScopedDataDir dir;
    EXPECT_EXIT(
        {
            qputenv("HOME", QFile::encodeName(dir.path()));
            redirect_stdio_for_platform();
            std::fprintf(stderr, "still on the console\n");
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "still on the console");
    EXPECT_FALSE(QFileInfo::exists(dir.file("Library")));
}

// Started from a terminal, the packaged program still shows its problems
// there, while the log keeps everything.
TEST(Redirect, WarningsStillReachTheTerminal) {
    ScopedDataDir dir;
    const QString log = dir.file("tolvo.log");
    int controller = -1, terminal = -1;
    // openpty gives a controller/terminal pair. The child copies the terminal onto descriptor 2,
    // so the redirection finds stderr attached to a terminal.
    ASSERT_EQ(::openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
    EXPECT_EXIT(
        {
            ::dup2(terminal, 2);
            if (!redirect_stdio_to_file(log, "HEADER\n")) _exit(2);
            log_debug("[UI] Song loaded");
            log_debug("[ERROR] Could not init internal FluidSynth synth: no audio driver");
            log_line("[WARN] Output 'x' lost");
            qWarning("QPainter is not active");
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    ::close(terminal);
    // The parent closed its own terminal end, so reading the controller ends once the child's copy
    // is gone too.
    std::string seen;
    char buf[4096];
    for (ssize_t n; (n = ::read(controller, buf, sizeof buf)) > 0;) seen.append(buf, static_cast<size_t>(n));
    ::close(controller);
    EXPECT_NE(seen.find("[ERROR] Could not init internal FluidSynth synth"), std::string::npos) << seen;
    EXPECT_NE(seen.find("[WARN] Output 'x' lost"), std::string::npos) << seen;
    EXPECT_NE(seen.find("QPainter is not active"), std::string::npos) << seen;
    // Plain [UI] information stays out of the terminal, while [ERROR], [WARN] and Qt warnings all
    // reach it.
    EXPECT_EQ(seen.find("Song loaded"), std::string::npos) << "only problems go to the terminal: " << seen;
    const QByteArray logged = read_file(log);
    EXPECT_TRUE(logged.contains("[UI] Song loaded\n")) << logged.toStdString();
    EXPECT_TRUE(logged.contains("QPainter is not active")) << logged.toStdString();
    // One copy only: redirecting to the same file log_debug writes must not record its lines
    // twice.
    EXPECT_EQ(logged.count("[UI] Song loaded"), 1) << "the redirected log is also log_debug's file: no doubles";
}

// As the cases show, the tag alone does not decide: an [MIDI] line counts when its text reports a
// failure, and an untagged error line counts too.
TEST(Redirect, WhichLinesAreWarnings) {
    EXPECT_FALSE(is_warning_line("[UI] Song loaded"));
    EXPECT_FALSE(is_warning_line("[MIDI] Output opened: TOLVO_OUT"));
    EXPECT_TRUE(is_warning_line("VersionCheck error: timeout"));
    EXPECT_TRUE(is_warning_line("[MIDI] Output could not be opened"));
}

}  // namespace
}  // namespace tolvo
