/*
 * Fixes the run mode, the update endpoint and the file paths of the process once, in init_core,
 * and hands them out through accessors that read a mutex-guarded cache. Until init_core has marked
 * the cache initialised, each accessor works its value out afresh from the executable's location,
 * the environment and the build-time macros. init_core stores argv[0] first, because finding the
 * executable before the application object exists may fall back to it. It then computes every path
 * outside the lock and publishes them all together. The settings are loaded last, so settings_path
 * already reads the cached data folder.
 */
#include "core/tolvo_core.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>

#include "core/app_paths.h"
#include "core/logging.h"
#include "core/settings.h"

#ifndef TOLVO_SOURCE_DIR_PATH
#define TOLVO_SOURCE_DIR_PATH ""
#endif
#ifndef TOLVO_BINARY_DIR_PATH
#define TOLVO_BINARY_DIR_PATH ""
#endif
#ifndef TOLVO_CORE_SOURCE_DIR
#define TOLVO_CORE_SOURCE_DIR ""
#endif
#ifndef TOLVO_UPDATE_HOST
#define TOLVO_UPDATE_HOST ""
#endif
#ifndef TOLVO_DOWNLOAD_PAGE
#define TOLVO_DOWNLOAD_PAGE ""
#endif
#ifndef TOLVO_HOMEPAGE
#define TOLVO_HOMEPAGE ""
#endif

namespace tolvo {

namespace {

// Written only by init_core, and every access holds g_mutex; the fields mean something only once
// initialised is true.
struct CoreState {
    bool initialised = false;
    bool frozen = false;
    bool main_process = true;
    QString update_url;
    QString data_dir;
    QString log_path;
    QString exe_dir;
    QString argv0;
};

std::mutex g_mutex;
CoreState g_state;

// Takes g_mutex itself to read argv0, so it must never be called while the lock is held; the
// accessors below release the lock before falling back here.
QString executable_path() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
    // Before the application object exists (start steps 2 to 4) the kernel's
    // link is the only reliable answer; argv[0] may be a bare name from PATH.
    const QString from_proc = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!from_proc.isEmpty()) return from_proc;
    std::lock_guard<std::mutex> lock(g_mutex);
    return QFileInfo(g_state.argv0).absoluteFilePath();
}

bool compute_frozen() {
    return !is_inside_any(executable_path(),
                          {QStringLiteral(TOLVO_SOURCE_DIR_PATH), QStringLiteral(TOLVO_BINARY_DIR_PATH)});
}

PathInputs current_inputs() {
    return PathInputs{QDir::homePath(), executable_dir(), QDir::currentPath(),
                      QStringLiteral(TOLVO_CORE_SOURCE_DIR), qEnvironmentVariable("XDG_STATE_HOME")};
}

// Without init_core (tools, tests) the command line is read back from the
// kernel; when that is impossible the process counts as the main one.
bool main_process_from_proc() {
    QFile cmdline(QStringLiteral("/proc/self/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly)) return true;
    QStringList args;
    // /proc/self/cmdline ends each argument with a NUL, so the split also yields a trailing empty
    // entry, which can never begin with the marker.
    for (const QByteArray& arg : cmdline.readAll().split('\0')) args << QString::fromLocal8Bit(arg);
    return !has_child_marker(args);
}

}  // namespace

void init_core(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_state.argv0 = args.value(0);
    }
    const bool main_process = !has_child_marker(args);
    const bool frozen = compute_frozen();
    const QString url = update_info_url_for(current_platform(), frozen, QStringLiteral(TOLVO_UPDATE_HOST));
    if (!frozen && main_process)
        log_line("[DEV] Development build running from its source tree; no update check is made");

    // Worked out outside the lock: these helpers call is_frozen and app_data_dir, which lock
    // g_mutex, and a std::mutex is not recursive. Since initialised is still false here, each one
    // is computed afresh rather than read from the cache.
    const QString data_dir = get_app_data_dir();
    const QString exe_dir = executable_dir();
    const QString log_path = log_file_path();
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_state.exe_dir = exe_dir;
        g_state.frozen = frozen;
        g_state.main_process = main_process;
        g_state.update_url = url;
        g_state.data_dir = data_dir;
        g_state.log_path = log_path;
        // Set under the same lock as the fields, so no accessor sees the flag without the values
        // it guards.
        g_state.initialised = true;
    }
    // The family table is constant data built at compile time; nothing to do
    // for it here.
    init_process_settings(settings_path());
}

bool is_frozen() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_state.initialised) return g_state.frozen;
    }
    return compute_frozen();
}

QString update_info_url() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_state.initialised) return g_state.update_url;
    }
    return update_info_url_for(current_platform(), is_frozen(), QStringLiteral(TOLVO_UPDATE_HOST));
}

QString download_page_url() { return QStringLiteral(TOLVO_DOWNLOAD_PAGE); }

QString homepage_url() { return QStringLiteral(TOLVO_HOMEPAGE); }

QString executable_dir() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_state.initialised) return g_state.exe_dir;
    }
    return QFileInfo(executable_path()).absolutePath();
}

QString get_app_data_dir() {
    const Platform platform = current_platform();
    QString dir = qEnvironmentVariable("TOLVO_DATA_DIR");
    const bool overridden = !dir.isEmpty();
    if (!overridden) dir = data_dir_for(platform, is_frozen(), current_inputs());
    dir = QDir::cleanPath(QDir(dir).absolutePath());
    // An override is always created, but the computed folder only where data_dir_is_created allows
    // it for the platform. A relative override such as "data" becomes the current folder joined
    // with "data".
    if (overridden || data_dir_is_created(platform)) QDir().mkpath(dir);
    return dir;
}

QString app_data_dir() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_state.initialised) return g_state.data_dir;
    }
    return get_app_data_dir();
}

QString log_file_path() {
    QString path;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_state.initialised) path = g_state.log_path;
    }
    if (!path.isEmpty()) return path;
    // With TOLVO_DATA_DIR set to /tmp/t, the log goes to /tmp/t/tolvo.log; otherwise the
    // platform's rule picks its place, which need not be the data folder.
    if (qEnvironmentVariableIsEmpty("TOLVO_DATA_DIR"))
        path = log_file_for(current_platform(), is_frozen(), current_inputs());
    else
        path = app_data_dir() + QStringLiteral("/tolvo.log");
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}

QString redirected_log_path() { return redirected_log_for(current_platform(), is_frozen(), current_inputs()); }

QString settings_path() { return app_data_dir() + QStringLiteral("/settings.xml"); }

QString setlists_path() { return app_data_dir() + QStringLiteral("/setlists.xml"); }

QString resource_path(const QString& relative) {
    // In a development run, resources are looked up relative to the current working folder rather
    // than the executable's folder.
    const QString base =
        is_frozen() ? packaged_resource_dir_for(current_platform(), executable_dir()) : QDir::currentPath();
    return QDir::cleanPath(QDir(base).filePath(relative));
}

QString default_soundfont_path() {
    const QString bundled = resource_path(QStringLiteral("MatrixSF_v2.1.5.sf2"));
    if (QFileInfo(bundled).isFile()) return bundled;
#if defined(__linux__)
    const QString system_default = QStringLiteral("/usr/share/sounds/sf2/default-GM.sf2");
    if (QFileInfo(system_default).isFile()) return system_default;
#endif
    return {};
}

bool _is_main_process() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_state.initialised) return g_state.main_process;
    }
    return main_process_from_proc();
}

bool has_child_marker(const QStringList& args) {
    // Starts at 1 to skip the program name: {"tolvo", "--multiprocessing-fork"} gives true, while
    // {"--multiprocessing"} alone gives false.
    for (qsizetype i = 1; i < args.size(); ++i)
        if (args[i].startsWith(QLatin1String(CHILD_PROCESS_MARKER))) return true;
    return false;
}

std::optional<QString> initial_file_from_args(const QStringList& args) {
    if (args.size() < 2) return std::nullopt;
    const QString& first = args[1];
    // Only the first argument is considered; later ones are ignored even when this one is
    // rejected.
    if (first.isEmpty() || first.startsWith(QLatin1String(CHILD_PROCESS_MARKER))) return std::nullopt;
    if (QFileInfo(first).isDir()) return std::nullopt;
    return first;
}

void _prepare_fluidsynth_search_path() {
    if (current_platform() != Platform::macos || !is_frozen()) return;
    const QString dir = packaged_resource_dir_for(Platform::macos, executable_dir());
    if (!QFileInfo(dir).isDir()) return;
    const QString previous = qEnvironmentVariable("DYLD_FALLBACK_LIBRARY_PATH");
    qputenv("DYLD_FALLBACK_LIBRARY_PATH", prepend_search_path(dir, previous).toLocal8Bit());
}

}  // namespace tolvo
