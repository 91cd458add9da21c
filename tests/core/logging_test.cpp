#include "core/logging.h"

#include <gtest/gtest.h>
#include <unistd.h>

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

TEST(LogDebug, AppendsLinesToTheDataFolderLog) {
    ScopedDataDir dir;
    const QString log = dir.file("tolvo.log");
    write_file(log, "earlier run\n");
    log_debug("[UI] first");
    log_debug("[UI] second ë");
    log_line("[UI] console only");
    EXPECT_EQ(read_file(log), QByteArray("earlier run\n[UI] first\n[UI] second ë\n"));
}

TEST(LogDebug, UnwritableLogIsIgnored) {
    ScopedDataDir dir;
    const QString blocker = dir.file("file");
    write_file(blocker, "x");
    qputenv("TOLVO_DATA_DIR", QFile::encodeName(blocker + "/sub"));
    EXPECT_NO_FATAL_FAILURE(log_debug("[WARN] goes nowhere"));
}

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
    ASSERT_EQ(written.size(), threads * lines + 1);
    for (int i = 0; i < threads * lines; ++i) {
        const QByteArray& line = written[i];
        EXPECT_EQ(line.size(), 5 + static_cast<int>(payload.size())) << line.toStdString();
        EXPECT_TRUE(line.startsWith("[T") && line.endsWith(payload.c_str())) << line.toStdString();
    }
}

// The redirection changes the process's standard streams, so it runs in a
// forked process; _exit skips every stdio flush, so only what line buffering
// already wrote reaches the file.
TEST(Redirect, BothStreamsGoToTheLogLineByLine) {
    ScopedDataDir dir;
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
    EXPECT_EQ(read_file(log), QByteArray("HEADER\nout line\nerr line\n"));
}

TEST(Redirect, FailureReportsAndKeepsTheConsole) {
    ScopedDataDir dir;
    const QString blocker = dir.file("file");
    write_file(blocker, "x");
    std::string error;
    EXPECT_FALSE(redirect_stdio_to_file(blocker + "/tolvo.log", "", &error));
    EXPECT_FALSE(error.empty());
}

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

}  // namespace
}  // namespace tolvo
