/*
 * Tests the core start-up helpers two ways: as pure functions fed fixed inputs (argument parsing,
 * and the per-platform rules for folders, logs and the update endpoint), and through the live
 * environment variables TOLVO_DATA_DIR, HOME and XDG_STATE_HOME. ScopedDataDir points the data
 * folder at a temporary directory for each test and restores the variable afterwards. Tests that
 * change HOME or XDG_STATE_HOME restore those themselves before asserting. The init_core tests run
 * inside EXPECT_EXIT, so the process-wide state they fix dies with the forked child, and the
 * parent reads what the child printed from a file.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <cstdlib>

#include "core/app_paths.h"
#include "tests/core/core_test_support.h"
#include "core/logging.h"
#include "core/settings.h"
#include "core/tolvo_core.h"

namespace tolvo {
namespace {

using test::read_file;
using test::ScopedDataDir;
using test::write_file;

// The cases pin the matching rule: "--multiprocessing-fork" and a bare "--multiprocessing"
// anywhere after argv[0] count, while a string that only contains the marker
// ("x--multiprocessing") or a shorter prefix ("--multi") does not.
TEST(ChildMarker, AnyArgumentAfterTheProgramName) {
    const std::pair<QStringList, bool> cases[] = {
        {{"Tolvo"}, false},
        {{"Tolvo", "song.mid"}, false},
        {{"Tolvo", "--multiprocessing-fork"}, true},
        {{"Tolvo", "song.mid", "--multiprocessing", "x"}, true},
        {{"Tolvo", "x--multiprocessing"}, false},
        {{"Tolvo", "--multi"}, false},
        {{"--multiprocessing-fork"}, false},  // the program name itself is not an argument
    };
    for (const auto& [args, expected] : cases)
        EXPECT_EQ(has_child_marker(args), expected) << args.join(' ').toStdString();
}

// initial_file_from_args looks only at argv[1]. An existing file or a missing path there is
// returned as given; a folder, an empty string or the child marker there yields nothing, even when
// a usable song follows it.
TEST(InitialFile, OnlyTheFirstArgumentAndNeverAFolder) {
    // A real temporary folder is needed because the folder cases are decided by what exists on
    // disk.
    ScopedDataDir dir;
    const QString song = dir.file(QStringLiteral("song.mid"));
    write_file(song, "MThd");
    const QString missing = dir.file(QStringLiteral("missing.mid"));
    const std::pair<QStringList, std::optional<QString>> cases[] = {
        {{"Tolvo"}, std::nullopt},
        {{"Tolvo", song}, song},
        {{"Tolvo", song, missing}, song},
        {{"Tolvo", missing}, missing},  // the window reports it
        {{"Tolvo", dir.path()}, std::nullopt},
        {{"Tolvo", dir.path(), song}, std::nullopt},
        {{"Tolvo", "--multiprocessing-fork", song}, std::nullopt},
        {{"Tolvo", ""}, std::nullopt},
    };
    for (const auto& [args, expected] : cases)
        EXPECT_EQ(initial_file_from_args(args), expected) << args.join(' ').toStdString();
}

// Every case gets the same four inputs. A false frozen flag is a development run, which on Linux
// and macOS gets no redirected log (the empty string). Windows takes its data folder from the
// fourth input when not frozen and from the second when frozen, and a development log goes to the
// third input.
TEST(PlatformPaths, FoldersPerSystemAndRunMode) {
    const PathInputs in{"/home/ann", "/opt/tolvo/bin", "/work/cwd", "/src/tolvo/app"};
    struct Case {
        Platform platform;
        bool frozen;
        const char* data_dir;
        const char* log;
    };
    const Case cases[] = {
        {Platform::other, false, "/home/ann/.config/Tolvo", ""},
        {Platform::other, true, "/home/ann/.config/Tolvo", "/home/ann/.local/state/Tolvo/tolvo.log"},
        {Platform::macos, false, "/home/ann/Library/Application Support/Tolvo", ""},
        {Platform::macos, true, "/home/ann/Library/Application Support/Tolvo",
         "/home/ann/Library/Logs/Tolvo/tolvo.log"},
        {Platform::windows, false, "/src/tolvo/app", "/work/cwd/tolvo.log"},
        {Platform::windows, true, "/opt/tolvo/bin", "/opt/tolvo/bin/tolvo.log"},
    };
    for (const Case& c : cases) {
        // Labels each case as platform * 2 + frozen; for example, a platform whose value is 2 with
        // frozen true shows 5 in the trace.
        SCOPED_TRACE(static_cast<int>(c.platform) * 2 + c.frozen);
        EXPECT_EQ(data_dir_for(c.platform, c.frozen, in), QString::fromUtf8(c.data_dir));
        EXPECT_EQ(redirected_log_for(c.platform, c.frozen, in), QString::fromUtf8(c.log));
    }
    // log_file_for is not redirected_log_for: it returns a path even for a Linux development run,
    // and for frozen macOS it points into the data folder instead of Library/Logs.
    EXPECT_EQ(log_file_for(Platform::other, false, in), "/home/ann/.local/state/Tolvo/tolvo.log");
    EXPECT_EQ(log_file_for(Platform::macos, true, in), "/home/ann/Library/Application Support/Tolvo/tolvo.log");
    EXPECT_EQ(log_file_for(Platform::windows, true, in), "/opt/tolvo/bin/tolvo.log");
    // Windows is the only platform whose data folder is an existing program or source folder, and
    // it is the one for which data_dir_is_created is false.
    EXPECT_FALSE(data_dir_is_created(Platform::windows));
    EXPECT_TRUE(data_dir_is_created(Platform::other));
    // The resource folder is share/tolvo under the parent of the executable folder, so
    // /usr/local/bin gives /usr/local/share/tolvo.
    EXPECT_EQ(packaged_resource_dir_for(Platform::other, "/usr/local/bin"), "/usr/local/share/tolvo");
}

// The fifth input is the state home. An absolute value is used with any trailing slash dropped; an
// empty or relative value falls back to .local/state under the home folder. macOS ignores it
// either way.
TEST(PlatformPaths, LinuxLogFollowsTheStateHome) {
    const std::pair<const char*, const char*> cases[] = {
        {"/home/ann/state", "/home/ann/state/Tolvo/tolvo.log"},
        {"/home/ann/state/", "/home/ann/state/Tolvo/tolvo.log"},
        {"", "/home/ann/.local/state/Tolvo/tolvo.log"},
        {"relative/state", "/home/ann/.local/state/Tolvo/tolvo.log"},  // ignored, as the convention says
    };
    for (const auto& [state_home, log] : cases) {
        SCOPED_TRACE(state_home);
        const PathInputs in{"/home/ann", "/usr/bin", "/tmp", "", state_home};
        EXPECT_EQ(redirected_log_for(Platform::other, true, in), log);
        EXPECT_EQ(log_file_for(Platform::other, true, in), log);
        EXPECT_EQ(redirected_log_for(Platform::macos, true, in), "/home/ann/Library/Logs/Tolvo/tolvo.log");
    }
}

// An endpoint exists only for frozen runs that have a built-in host. macOS gets http, Linux and
// Windows get https, and every endpoint ends in /latest.php.
TEST(PlatformPaths, UpdateEndpointByRunMode) {
    EXPECT_EQ(update_info_url_for(Platform::other, false, "up.example"), "");
    EXPECT_EQ(update_info_url_for(Platform::other, true, "up.example"), "https://up.example/latest.php");
    EXPECT_EQ(update_info_url_for(Platform::windows, true, "up.example"), "https://up.example/latest.php");
    EXPECT_EQ(update_info_url_for(Platform::macos, true, "up.example"), "http://up.example/latest.php");
    EXPECT_EQ(update_info_url_for(Platform::other, true, ""), "") << "no host built in: no check";
}

// The new folder goes first and is joined with a colon; an empty old path leaves no stray
// separator.
TEST(PlatformPaths, LibrarySearchPathPrepend) {
    EXPECT_EQ(prepend_search_path("/App/Resources", ""), "/App/Resources");
    EXPECT_EQ(prepend_search_path("/App/Resources", "/opt/a:/opt/b"), "/App/Resources:/opt/a:/opt/b");
}

// is_inside_any compares whole path components. /src/tolvo2 is not inside /src/tolvo, a root given
// with a trailing slash still matches, the root itself counts, and a path whose .. leads out of
// the root does not.
TEST(PlatformPaths, DevelopmentTreesMatchWholeComponents) {
    const QStringList roots{"/src/tolvo", "/build/tolvo/"};
    const std::pair<const char*, bool> cases[] = {
        {"/src/tolvo/build/app/Tolvo", true}, {"/build/tolvo/app/Tolvo", true},
        {"/src/tolvo2/app/Tolvo", false},     {"/usr/local/bin/Tolvo", false},
        {"/src/tolvo/../other/Tolvo", false}, {"/src/tolvo", true},
    };
    for (const auto& [exe, inside] : cases) EXPECT_EQ(is_inside_any(exe, roots), inside) << exe;
}

// The test binary is not frozen, so it has no update URL, counts as the main process because it
// has no child marker, and resolves resources against the working folder.
TEST(CoreFolders, TestBinaryIsADevelopmentRun) {
    EXPECT_FALSE(is_frozen());
    EXPECT_EQ(update_info_url(), QString());
    EXPECT_TRUE(_is_main_process());
    EXPECT_EQ(resource_path(QStringLiteral("Icon/icon.ico")), QDir::current().filePath("Icon/icon.ico"));
}

// The override folder is created even when its parent "nested" is missing. This qputenv replaces
// the ScopedDataDir value, and the destructor still restores the variable from before the test.
TEST(CoreFolders, DataFolderOverrideIsCreated) {
    ScopedDataDir dir;
    const QString wanted = dir.file(QStringLiteral("nested/data"));
    qputenv("TOLVO_DATA_DIR", QFile::encodeName(wanted));
    EXPECT_EQ(get_app_data_dir(), wanted);
    EXPECT_TRUE(QFileInfo(wanted).isDir());
    EXPECT_EQ(settings_path(), wanted + "/settings.xml");
    EXPECT_EQ(setlists_path(), wanted + "/setlists.xml");
}

// With the override unset, the Linux data folder is .config/Tolvo under HOME and gets created.
// HOME is put back before any check, so a failing expectation cannot leave it changed.
TEST(CoreFolders, LinuxDataFolderUnderHome) {
    ScopedDataDir dir;
    qunsetenv("TOLVO_DATA_DIR");
    const QByteArray old_home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(dir.path()));
    const QString data = get_app_data_dir();
    qputenv("HOME", old_home);
    EXPECT_EQ(data, dir.path() + "/.config/Tolvo");
    EXPECT_TRUE(QFileInfo(data).isDir());
}

// While TOLVO_DATA_DIR is set the log stays beside the data. Without it, the log follows the state
// home: .local/state/Tolvo under HOME by default (which log_file_path creates), or
// XDG_STATE_HOME/Tolvo when that variable is set.
TEST(CoreFolders, LinuxLogInTheStateFolderUnlessTheDataFolderIsMoved) {
    ScopedDataDir dir;
    EXPECT_EQ(log_file_path(), dir.file("tolvo.log")) << "TOLVO_DATA_DIR keeps a test's log with its data";
    qunsetenv("TOLVO_DATA_DIR");
    const QByteArray old_home = qgetenv("HOME"), old_state = qgetenv("XDG_STATE_HOME");
    qputenv("HOME", QFile::encodeName(dir.path()));
    qunsetenv("XDG_STATE_HOME");
    const QString by_default = log_file_path();
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir.file("st")));
    const QString by_variable = log_file_path();
    qputenv("HOME", old_home);
    if (old_state.isEmpty()) qunsetenv("XDG_STATE_HOME"); else qputenv("XDG_STATE_HOME", old_state);
    EXPECT_EQ(by_default, dir.path() + "/.local/state/Tolvo/tolvo.log");
    EXPECT_TRUE(QFileInfo(dir.path() + "/.local/state/Tolvo").isDir());
    EXPECT_EQ(by_variable, dir.path() + "/st/Tolvo/tolvo.log");
}

// init_core fixes process-wide state, so each run gets a process of its own.
TEST(InitCore, MainProcessLoadsSettingsAndPrintsTheNoticeOnce) {
    // The settings file must exist before init_core runs, so the child loads the soundfont path
    // and the control token from it.
    ScopedDataDir dir;
    write_file(dir.file("settings.xml"),
               "<settings><gm_soundfont_path>/sf/a.sf2</gm_soundfont_path>"
               "<control_token>tok</control_token></settings>");
    const QString out = dir.file("stdout.txt");
    // Runs in the EXPECT_EXIT child. stdout is redirected to a file that the parent reads
    // afterwards, and all the checks are folded into one exit code that the parent can see.
    const auto run = [&] {
        redirect_stdio_to_file(out, "");
        char arg0[] = "Tolvo";
        char* argv[] = {arg0, nullptr};
        init_core(1, argv);
        const bool ok = settings().gm_soundfont_path == "/sf/a.sf2" && control_token_snapshot() == "tok" &&
                        app_data_dir() == dir.path() && _is_main_process() && !is_frozen();
        // std::_Exit skips stdio flushing, so stdout is flushed by hand; without this the notice
        // would never reach the file.
        std::fflush(stdout);
        std::_Exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
    const QByteArray printed = read_file(out);
    // The development notice appears exactly once in what the main process printed.
    EXPECT_EQ(printed.count("[DEV]"), 1) << printed.toStdString();
}

// With the child marker, init_core must leave the process marked as a child and print nothing, so
// the captured file stays empty.
TEST(InitCore, ChildProcessPrintsNothing) {
    ScopedDataDir dir;
    const QString out = dir.file("stdout.txt");
    const auto run = [&] {
        redirect_stdio_to_file(out, "");
        char arg0[] = "Tolvo";
        char arg1[] = "--multiprocessing-fork";
        char* argv[] = {arg0, arg1, nullptr};
        init_core(2, argv);
        std::fflush(stdout);
        std::_Exit(_is_main_process() ? 1 : 0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file(out), QByteArray());
}

}  // namespace
}  // namespace tolvo
