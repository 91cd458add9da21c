#pragma once
// Telling the performer, once, that a settings or setlist file could not be
// read. The core moves such a file aside (name.bad, name.bad.1, ...) and
// starts with defaults; the window only has to notice that this happened.
//
// Thread: GUI thread.

#include <QString>
#include <optional>

namespace tolvo {

// The most recently moved-aside copy of `path`, if any.
std::optional<QString> newest_kept_copy(const QString& path);

// The notice for a settings file that the settings load of this start found
// damaged (take_settings_damage); `kept_as` is where it went, empty when it
// could not be moved. Nothing without damage: a copy kept at an earlier start
// has been reported then.
std::optional<QString> settings_damage_notice(const std::optional<QString>& kept_as);

// The notice for a setlist file that existed before loading and was moved
// aside by it.
std::optional<QString> setlists_damage_notice(const QString& setlists_file, bool existed_before_load);

}  // namespace tolvo
