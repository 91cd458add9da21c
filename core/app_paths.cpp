/*
 * Path rules over explicit inputs. Most functions combine a platform, an installed-or-not flag and
 * PathInputs into a folder or file through join, so their results come out cleaned. Only
 * normalised reads the disk, and only to resolve links for is_inside_any.
 */
#include "core/app_paths.h"

#include <QDir>
#include <QFileInfo>

namespace tolvo {

namespace {

// Cleans after joining, so "/home/a/" and "../b" give "/home/b" rather than a path with a doubled
// slash and a dot-dot.
QString join(const QString& dir, const QString& rel) { return QDir::cleanPath(dir + u'/' + rel); }

// Symbolic links are resolved when the folder exists, so a source tree reached
// through a link still counts as the source tree.
QString normalised(const QString& path) {
    // canonicalFilePath is empty for a path that does not exist. The fallback then only tidies the
    // text, so a build folder that is not there can still be compared.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

}  // namespace

Platform current_platform() {
#if defined(Q_OS_MACOS)
    return Platform::macos;
#elif defined(Q_OS_WIN)
    return Platform::windows;
#else
    return Platform::other;
#endif
}

QString data_dir_for(Platform platform, bool frozen, const PathInputs& in) {
    switch (platform) {
        case Platform::macos:
            return join(in.home, QStringLiteral("Library/Application Support/Tolvo"));
        case Platform::windows:
            // Used as given, with no Tolvo subfolder appended, so an installed copy keeps its data
            // beside the executable.
            return QDir::cleanPath(frozen ? in.exe_dir : in.core_source_dir);
        case Platform::other:
            break;
    }
    return join(in.home, QStringLiteral(".config/Tolvo"));
}

bool data_dir_is_created(Platform platform) { return platform != Platform::windows; }

QString state_dir_for(const PathInputs& in) {
    // A relative value such as "state" fails isAbsolutePath and falls back to the home default.
    if (!in.state_home.isEmpty() && QDir::isAbsolutePath(in.state_home))
        return join(in.state_home, QStringLiteral("Tolvo"));
    return join(in.home, QStringLiteral(".local/state/Tolvo"));
}

QString redirected_log_for(Platform platform, bool frozen, const PathInputs& in) {
    if (platform == Platform::windows) return join(frozen ? in.exe_dir : in.cwd, QStringLiteral("tolvo.log"));
    if (!frozen) return {};
    if (platform == Platform::other) return join(state_dir_for(in), QStringLiteral("tolvo.log"));
    return join(in.home, QStringLiteral("Library/Logs/Tolvo/tolvo.log"));
}

QString log_file_for(Platform platform, bool frozen, const PathInputs& in) {
    if (platform == Platform::other) return join(state_dir_for(in), QStringLiteral("tolvo.log"));
    return join(data_dir_for(platform, frozen, in), QStringLiteral("tolvo.log"));
}

QString packaged_resource_dir_for(Platform platform, const QString& exe_dir) {
    switch (platform) {
        case Platform::macos:
            return join(exe_dir, QStringLiteral("../Resources"));
        case Platform::windows:
            return QDir::cleanPath(exe_dir);
        case Platform::other:
            break;
    }
    // Relative to the executable so that an install prefix can be moved.
    return join(exe_dir, QStringLiteral("../share/tolvo"));
}

QString update_info_url_for(Platform platform, bool frozen, const QString& host) {
    if (!frozen || host.isEmpty()) return {};
    const QString scheme = platform == Platform::macos ? QStringLiteral("http") : QStringLiteral("https");
    return scheme + QStringLiteral("://") + host + QStringLiteral("/latest.php");
}

QString prepend_search_path(const QString& entry, const QString& previous) {
    // For "/opt/lib" before "/usr/lib:/lib" this gives "/opt/lib:/usr/lib:/lib". An empty previous
    // value leaves no trailing colon.
    return previous.isEmpty() ? entry : entry + u':' + previous;
}

bool is_inside_any(const QString& exe_path, const QStringList& dev_roots) {
    const QString exe = normalised(exe_path);
    for (const QString& root_path : dev_roots) {
        // An empty root would become "/" below and match every absolute path, so it is skipped.
        if (root_path.isEmpty()) continue;
        QString root = normalised(root_path);
        if (exe == root) return true;
        // The separator keeps a root of /opt/build from matching /opt/build-old/tolvo. A root that
        // already ends in one, such as "/", does not get a second.
        if (!root.endsWith(u'/')) root += u'/';
        if (exe.startsWith(root)) return true;
    }
    return false;
}

}  // namespace tolvo
