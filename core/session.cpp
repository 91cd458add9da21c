/*
 * Reads and writes the session file as a session root holding one song element, one family element
 * per level and one muted element per channel that is off. load_session starts from a default
 * SessionState and overwrites only values that parse and fall within range, so a missing or bad
 * attribute leaves that field at its default. The whole document must still finish cleanly, or
 * everything read is discarded and the file is set aside. save_session writes the same shape
 * through write_xml_atomically and turns any exception into a logged false.
 */
#include "core/session.h"

#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>

#include "core/logging.h"
#include "core/tolvo_core.h"
#include "core/xml_store.h"

namespace tolvo {

namespace {

// Accepts the attribute only as a decimal integer within [lo, hi] inclusive; absent, non-numeric
// or out-of-range text gives nothing. The bounds are long long so the check happens before
// narrowing, e.g. level 300 against hi 127 is rejected rather than cast.
std::optional<int> int_in(const QXmlStreamAttributes& a, const char* name, long long lo, long long hi) {
    const auto v = parse_decimal_integer(a.value(QLatin1String(name)));
    if (!v || *v < lo || *v > hi) return std::nullopt;
    return static_cast<int>(*v);
}

}  // namespace

bool SessionState::operator==(const SessionState& o) const {
    return setlist == o.setlist && setlist_index == o.setlist_index && song_index == o.song_index &&
           song_path == o.song_path && position == o.position && family == o.family && muted == o.muted;
}

QString session_path() { return app_data_dir() + QStringLiteral("/session.xml"); }

std::optional<SessionState> load_session(const QString& path) {
    QFile file(path);
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        log_debug("[SESSION] Could not read " + path.toStdString() + ": " + file.errorString().toStdString());
        return std::nullopt;
    }
    QXmlStreamReader reader(&file);
    SessionState s;
    // Only a root named session is read; any other root skips the loop and leaves s at its
    // defaults.
    if (reader.readNextStartElement() && reader.name() == u"session") {
        while (reader.readNextStartElement()) {
            const QXmlStreamAttributes a = reader.attributes();
            if (reader.name() == u"song") {
                s.setlist = a.value(QLatin1String("setlist")).toString().toStdString();
                // 1 << 20 (1048576) caps the row numbers; a value beyond it leaves the optional
                // empty, the same as an absent attribute.
                s.setlist_index = int_in(a, "setlist_index", 0, 1 << 20);
                s.song_index = int_in(a, "index", 0, 1 << 20);
                s.song_path = a.value(QLatin1String("path")).toString().toStdString();
                bool ok = false;
                const double at = a.value(QLatin1String("position")).toDouble(&ok);
                // A negative, zero, NaN, infinite or unparsable position becomes 0.0, so e.g. "-3"
                // or "inf" starts the song at its beginning.
                s.position = ok && std::isfinite(at) && at > 0 ? at : 0.0;
            } else if (reader.name() == u"family") {
                // Both index (0–7, the eight family slots) and level (0–127) must be valid; if
                // either is not, that family keeps its default of 127.
                const auto index = int_in(a, "index", 0, 7);
                const auto level = int_in(a, "level", 0, 127);
                if (index && level) s.family[static_cast<std::size_t>(*index)] = *level;
            } else if (reader.name() == u"muted") {
                // Channel numbers outside 0–15 are dropped; a channel with no muted element stays
                // unmuted.
                if (const auto ch = int_in(a, "channel", 0, 15)) s.muted[static_cast<std::size_t>(*ch)] = true;
            }
            // Moves past the rest of this element, including any children, so the loop reaches the
            // next sibling; unknown tags pass through here too.
            reader.skipCurrentElement();
        }
    }
    QString error;
    // A parse error anywhere, even after valid elements, discards everything read so far; the file
    // is closed before it is moved aside.
    if (!finish_document(reader, error)) {
        log_debug("[SESSION] Error loading " + path.toStdString() + ": " + error.toStdString());
        file.close();
        keep_damaged_file_aside(path);
        return std::nullopt;
    }
    return s;
}

bool save_session(const SessionState& s, const QString& path) {
    try {
        write_xml_atomically(path, [&s](QXmlStreamWriter& w) {
            w.writeStartElement(QStringLiteral("session"));
            w.writeStartElement(QStringLiteral("song"));
            w.writeAttribute(QStringLiteral("setlist"), xml_safe_text(QString::fromStdString(s.setlist)));
            // An empty row index omits its attribute, which load_session reads back as empty.
            if (s.setlist_index) w.writeAttribute(QStringLiteral("setlist_index"), QString::number(*s.setlist_index));
            if (s.song_index) w.writeAttribute(QStringLiteral("index"), QString::number(*s.song_index));
            w.writeAttribute(QStringLiteral("path"), xml_safe_text(QString::fromStdString(s.song_path)));
            // Three decimals, so e.g. 12.3456 s is stored as 12.346.
            w.writeAttribute(QStringLiteral("position"), QString::number(s.position, 'f', 3));
            w.writeEndElement();
            // All eight family levels are always written, while only muted channels get an
            // element.
            for (std::size_t f = 0; f < s.family.size(); ++f) {
                w.writeStartElement(QStringLiteral("family"));
                w.writeAttribute(QStringLiteral("index"), QString::number(f));
                w.writeAttribute(QStringLiteral("level"), QString::number(s.family[f]));
                w.writeEndElement();
            }
            for (std::size_t ch = 0; ch < s.muted.size(); ++ch) {
                if (!s.muted[ch]) continue;
                w.writeStartElement(QStringLiteral("muted"));
                w.writeAttribute(QStringLiteral("channel"), QString::number(ch));
                w.writeEndElement();
            }
            w.writeEndElement();
        });
        return true;
    } catch (const std::exception& e) {
        log_debug("[SESSION] Error saving " + path.toStdString() + ": " + e.what());
        return false;
    }
}

}  // namespace tolvo
