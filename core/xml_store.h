#pragma once
// Helpers shared by the two XML files of the data folder (settings and
// setlists): an all-or-nothing write, keeping a damaged file aside, and the
// lenient number reading both files use. Thread: any; no shared state.

#include <QString>
#include <QStringView>
#include <functional>
#include <optional>

class QXmlStreamReader;
class QXmlStreamWriter;

namespace tolvo {

// Writes the XML declaration and whatever `body` writes to `path` through a
// temporary file in the same folder that is renamed over `path` only after
// every byte was written and flushed. A failure (a full disk, a read-only
// folder) leaves the previous file untouched and no temporary file behind,
// tells the write-failure listener when it starts a run of failures for that
// path, and throws std::runtime_error naming the path. Every file the
// program keeps goes through here.
void write_xml_atomically(const QString& path, const std::function<void(QXmlStreamWriter&)>& body);

// Hears of writes that failed, once per run of failures of one path: `error`
// says why; a later successful write of that path ends the run and is heard
// with an empty `error`. Called on the thread that wrote. Without a listener
// (the command-line programs) the first failure of a run and the recovery are
// printed on stderr. Set and cleared on the GUI thread (or the main thread of
// a command-line program) while no write runs.
using WriteFailureListener = std::function<void(const QString& path, const QString& error)>;
void set_write_failure_listener(WriteFailureListener listener);

// Reads on to the end of the document. False, with `error` set to the
// reader's message and where it stopped, when the document is not
// well-formed. Both files are read whole this way before any value is used,
// so that a file that breaks off halfway counts as damaged rather than as a
// part of what the user saved.
bool finish_document(QXmlStreamReader& reader, QString& error);

// Moves an unreadable file out of the way so that the next write cannot
// destroy the user's only copy. The new name is `path` + ".bad", or ".bad.1",
// ".bad.2", … when earlier copies exist; an existing copy is never replaced.
// Returns the new name, or an empty string when the file could not be moved.
QString keep_damaged_file_aside(const QString& path);

// An empty file holds nothing to rescue (it is what an interrupted write of
// older versions left): it is removed instead of kept aside, so that a copy
// kept earlier stays the newest one. True when `path` was such a file.
bool drop_empty_file(const QString& path);

// A decimal integer with optional sign and white space around it, the way the
// files have always been read by hand-editing users. Anything else, including
// a value outside the range of long long, gives nothing.
std::optional<long long> parse_decimal_integer(QStringView text);

// `text` without the characters XML 1.0 cannot carry (most C0 controls,
// unpaired surrogates, U+FFFE/U+FFFF); a file holding them could not be read
// back, which would cost the user every other value in it.
QString xml_safe_text(const QString& text);

}  // namespace tolvo
