/*
 * Builds the start-up notices for damaged settings and setlist files from what is on disk and what
 * the load reported. Each notice function returns nullopt when there is nothing to tell.
 */
#include "gui/window/window_file_notices.h"

#include <QDir>
#include <QFileInfo>

namespace tolvo {

std::optional<QString> newest_kept_copy(const QString& path) {
    // Copies are numbered in the order they were made: name.bad first, then
    // name.bad.1, name.bad.2, ...; the highest number is the latest.
    const QFileInfo target(path);
    const QDir folder = target.absoluteDir();
    const QString base = target.fileName() + QStringLiteral(".bad");
    std::optional<QString> newest;
    long long newest_number = -1;
    // For settings.json the pattern finds settings.json.bad (number 0) and settings.json.bad.N. A
    // suffix that is not a whole number, like .bad.old, is skipped, so among .bad, .bad.1 and
    // .bad.7 the .bad.7 copy wins.
    for (const QString& name : folder.entryList({base, base + QStringLiteral(".*")}, QDir::Files)) {
        long long number = 0;
        if (name != base) {
            bool ok = false;
            number = name.mid(base.size() + 1).toLongLong(&ok);
            if (!ok) continue;
        }
        if (number > newest_number) {
            newest_number = number;
            newest = folder.absoluteFilePath(name);
        }
    }
    return newest;
}

std::optional<QString> settings_damage_notice(const std::optional<QString>& kept_as) {
    if (!kept_as) return std::nullopt;
    const QString first = QStringLiteral("The settings file could not be read, so Tolvo started with its default settings.\n");
    if (kept_as->isEmpty()) return first + QStringLiteral("The unreadable file could not be kept aside.");
    return first + QStringLiteral("The unreadable file was kept as:\n%1").arg(*kept_as);
}

std::optional<QString> setlists_damage_notice(const QString& setlists_file, bool existed_before_load) {
    // Damage shows only as a file that was there before the load and is gone now. A kept copy must
    // also be found so that it can be named.
    if (!existed_before_load || QFileInfo::exists(setlists_file)) return std::nullopt;
    const std::optional<QString> kept = newest_kept_copy(setlists_file);
    if (!kept) return std::nullopt;
    return QStringLiteral("The setlist file could not be read, so Tolvo started with an empty setlist.\n"
                          "The unreadable file was kept as:\n%1")
        .arg(*kept);
}

}  // namespace tolvo
