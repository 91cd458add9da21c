#pragma once
// Where the program keeps its files on each system, and how it tells an
// installed copy from a development build. Everything here is a pure rule over
// explicit inputs, so the rules of systems other than the one under test can
// still be checked; tolvo_core.h feeds them the real home folder, executable
// and working folder. Thread: any.

#include <QString>
#include <QStringList>

namespace tolvo {

enum class Platform { macos, windows, other };

Platform current_platform();

struct PathInputs {
    QString home;             // the user's home folder
    QString exe_dir;          // folder of the running executable
    QString cwd;              // current working folder
    QString core_source_dir;  // folder of the core module's sources (development runs on Windows)
    QString state_home{};     // $XDG_STATE_HOME as found (may be empty or unusable)
};

// The data folder (settings.xml, setlists.xml, tolvo.log). Not created here.
QString data_dir_for(Platform platform, bool frozen, const PathInputs& in);

// Whether the data folder is created when missing; on Windows it is a folder
// that exists by construction (the executable's or the source tree's).
bool data_dir_is_created(Platform platform);

// The file standard output and standard error go to, or an empty string when
// the run keeps its console (development runs outside Windows). On Linux and
// the other free systems that is the state folder of the base directory
// convention, so that a log never lands in a folder named after another
// system's layout.
QString redirected_log_for(Platform platform, bool frozen, const PathInputs& in);

// The file log_debug appends to: tolvo.log in the data folder on macOS and
// Windows, in the state folder elsewhere (where the redirected log is too).
QString log_file_for(Platform platform, bool frozen, const PathInputs& in);

// $XDG_STATE_HOME/Tolvo, or ~/.local/state/Tolvo when the variable is unset,
// empty or relative (the convention says a relative value is to be ignored).
QString state_dir_for(const PathInputs& in);

// The folder the installed program's resource files live in. A development
// run uses the working folder instead (see resource_path in tolvo_core.h).
QString packaged_resource_dir_for(Platform platform, const QString& exe_dir);

// The update-information endpoint: HTTPS for installed copies, plain HTTP on
// macOS installs, nothing for development runs or when no host was built in.
QString update_info_url_for(Platform platform, bool frozen, const QString& host);

// `entry` put in front of a colon-separated search path; an empty previous
// value gives `entry` alone.
QString prepend_search_path(const QString& entry, const QString& previous);

// True when `exe_path` lies inside one of `dev_roots` (the source and build
// trees). Folders match on whole path components: /src/tolvo2 is not inside
// /src/tolvo.
bool is_inside_any(const QString& exe_path, const QStringList& dev_roots);

}  // namespace tolvo
