/*
 * Converts setlists between memory and an XML file with a setlists root, one setlist element per
 * list and one empty song element per entry. Reading is lenient per value and strict per document:
 * songs without a path are dropped, numbers are clamped to the header's ranges and unparsable
 * numbers become absent, but a document that does not finish parsing yields nothing. load_setlists
 * adds file housekeeping on top of read_setlists, and load_setlists_for_start adds a saved default
 * list. Writing goes through write_xml_atomically, with exceptions turned into a logged false.
 */
#include "core/setlists.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>

#include "core/logging.h"
#include "core/xml_store.h"

namespace tolvo {

namespace {

// Clamps to −11..11 while still long long, so e.g. 40 becomes 11 and a huge value cannot wrap when
// narrowed to int.
int clamp_transpose(long long value) {
    return static_cast<int>(std::clamp<long long>(value, SETLIST_TRANSPOSE_MIN, SETLIST_TRANSPOSE_MAX));
}

// Tolerates surrounding whitespace but rejects NaN and infinities; the sign is not checked here,
// so gap callers clamp the result themselves.
std::optional<double> parse_length(QStringView text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

// An entry without a path is dropped. An unreadable length or transpose leaves that optional empty
// (unknown length, no fixed transpose) instead of rejecting the song.
std::optional<SetlistSong> read_song(const QXmlStreamAttributes& attributes) {
    const QString path = attributes.value(QLatin1String("path")).toString();
    if (path.isEmpty()) return std::nullopt;
    std::optional<double> length;
    if (attributes.hasAttribute(QLatin1String("length")))
        length = parse_length(attributes.value(QLatin1String("length")));
    std::optional<int> transpose;
    if (attributes.hasAttribute(QLatin1String("transpose")))
        if (const std::optional<long long> value =
                parse_decimal_integer(attributes.value(QLatin1String("transpose"))))
            transpose = clamp_transpose(*value);
    SetlistSong song(path.toStdString(), length, transpose);
    // Tempo is set after construction because the constructor takes only path, length and
    // transpose; e.g. tempo 500 is stored as 200 and 10 as 25.
    if (attributes.hasAttribute(QLatin1String("tempo")))
        if (const std::optional<long long> value = parse_decimal_integer(attributes.value(QLatin1String("tempo"))))
            song.tempo = static_cast<int>(std::clamp<long long>(*value, SETLIST_TEMPO_MIN, SETLIST_TEMPO_MAX));
    return song;
}

Setlist read_setlist(QXmlStreamReader& reader) {
    const QXmlStreamAttributes attributes = reader.attributes();
    // A setlist with no name attribute is called "Setlist"; a name attribute with empty text stays
    // empty.
    Setlist setlist(attributes.hasAttribute(QLatin1String("name"))
                        ? attributes.value(QLatin1String("name")).toString().toStdString()
                        : std::string("Setlist"));
    // The gap is clamped to 0..10 s, e.g. 25 becomes 10 and −2 becomes 0; an unparsable gap keeps
    // the default 0.
    if (attributes.hasAttribute(QLatin1String("gap")))
        if (const std::optional<double> gap = parse_length(attributes.value(QLatin1String("gap"))))
            setlist.gap_seconds = std::clamp(*gap, 0.0, SETLIST_GAP_MAX_S);
    // Only song children are read; the skip after each child moves on to its next sibling.
    while (reader.readNextStartElement()) {
        if (reader.name() == u"song")
            if (std::optional<SetlistSong> song = read_song(reader.attributes()))
                setlist.songs.push_back(std::move(*song));
        reader.skipCurrentElement();
    }
    return setlist;
}

// Parses the whole document before handing anything back: a file that breaks
// off halfway yields nothing rather than a truncated running order that the
// next save would make permanent.
std::optional<std::vector<Setlist>> parse_setlists(QIODevice& device, QString& error) {
    QXmlStreamReader reader(&device);
    std::vector<Setlist> setlists;
    // The root's name is not checked: setlist children of whatever root are read, and other
    // children are skipped.
    if (reader.readNextStartElement()) {
        while (reader.readNextStartElement()) {
            if (reader.name() == u"setlist")
                setlists.push_back(read_setlist(reader));
            else
                reader.skipCurrentElement();
        }
    }
    if (!finish_document(reader, error)) return std::nullopt;
    return setlists;
}

void write_setlists(QXmlStreamWriter& w, const std::vector<Setlist>& setlists) {
    w.writeStartElement(QStringLiteral("setlists"));
    // Every setlist and every song: a running order cut short in the file
    // is a song missing on stage.
    for (const Setlist& setlist : setlists) {
        w.writeStartElement(QStringLiteral("setlist"));
        w.writeAttribute(QStringLiteral("name"), xml_safe_text(QString::fromStdString(setlist.name)));
        // A zero gap is left out, which reads back as 0; a positive gap is clamped again and
        // written with one decimal.
        if (setlist.gap_seconds > 0)
            w.writeAttribute(QStringLiteral("gap"),
                             QString::number(std::clamp(setlist.gap_seconds, 0.0, SETLIST_GAP_MAX_S), 'f', 1));
        for (const SetlistSong& song : setlist.songs) {
            w.writeEmptyElement(QStringLiteral("song"));
            w.writeAttribute(QStringLiteral("path"), xml_safe_text(QString::fromStdString(song.path)));
            // Unknown or non-finite lengths are omitted so they read back as empty; known lengths
            // keep three decimals.
            if (song.length && std::isfinite(*song.length))
                w.writeAttribute(QStringLiteral("length"), QString::number(*song.length, 'f', 3));
            // A fixed transpose of 0 is still written because the optional is set; clamping again
            // keeps values set in memory within the range the reader accepts.
            if (song.transpose)
                w.writeAttribute(QStringLiteral("transpose"),
                                 QString::number(clamp_transpose(*song.transpose)));
            if (song.tempo)
                w.writeAttribute(QStringLiteral("tempo"),
                                 QString::number(std::clamp(*song.tempo, SETLIST_TEMPO_MIN, SETLIST_TEMPO_MAX)));
        }
        w.writeEndElement();
    }
    w.writeEndElement();
}

}  // namespace

std::uint64_t new_setlist_entry_id() noexcept {
    // Ids start at 1: 0 stands for "no entry".
    static std::atomic<std::uint64_t> next{1};
    // Relaxed ordering is enough because only the uniqueness of each returned number matters, not
    // its ordering against other memory.
    return next.fetch_add(1, std::memory_order_relaxed);
}

// title is derived from the member path after the move, which relies on path being declared before
// title; fileName keeps the part after the last separator, e.g. "/songs/a.mid" gives "a.mid".
SetlistSong::SetlistSong(std::string path_, std::optional<double> length_, std::optional<int> transpose_)
    : path(std::move(path_)),
      title(QFileInfo(QString::fromStdString(path)).fileName().toStdString()),
      length(length_),
      transpose(transpose_) {}

std::optional<std::vector<Setlist>> read_setlists(const QString& path, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return std::nullopt;
    }
    return parse_setlists(file, error);
}

// Order matters: a missing file and an empty file both give no setlists without counting as
// damaged; only a file that fails to open or parse is moved aside.
std::vector<Setlist> load_setlists(const QString& path) {
    if (!QFile::exists(path)) return {};
    if (drop_empty_file(path)) {
        log_debug("[SETLIST] " + path.toStdString() + " was empty (an earlier save did not finish)");
        return {};
    }

    QString error;
    std::optional<std::vector<Setlist>> setlists = read_setlists(path, error);
    if (setlists) return std::move(*setlists);

    log_debug("[SETLIST] Error loading " + path.toStdString() + ": " + error.toStdString());
    // An empty returned name means the move did not happen, and the log says which case occurred.
    const QString kept = keep_damaged_file_aside(path);
    log_debug(kept.isEmpty() ? "[SETLIST] The unreadable file could not be moved aside"
                             : "[SETLIST] The unreadable file was kept as " + kept.toStdString());
    return {};
}

bool save_setlists(const std::vector<Setlist>& setlists, const QString& path) {
    try {
        // write_xml_atomically reports failure by throwing; the catch below logs it and returns
        // false.
        write_xml_atomically(path, [&setlists](QXmlStreamWriter& w) { write_setlists(w, setlists); });
        return true;
    } catch (const std::exception& e) {
        log_debug("[SETLIST] Error saving " + path.toStdString() + ": " + e.what());
        return false;
    }
}

// A missing, empty or damaged file alike gives one empty "First Setlist" that is saved at once; a
// damaged file has already been moved aside by then, and a failed save is only logged.
std::vector<Setlist> load_setlists_for_start(const QString& path) {
    std::vector<Setlist> setlists = load_setlists(path);
    if (setlists.empty()) {
        setlists.emplace_back(FIRST_SETLIST_NAME);
        save_setlists(setlists, path);
    }
    return setlists;
}

// Scales the stored length inversely with the tempo percent: 180 s at tempo 150 plays 180 × 100 /
// 150 = 120 s, and at 50 it plays 360 s. Clamping to 25..200 first keeps the divisor above zero.
std::optional<double> length_at_fixed_tempo(const SetlistSong& song) {
    if (!song.length) return std::nullopt;
    if (!song.tempo) return song.length;
    return *song.length * 100.0 / std::clamp(*song.tempo, SETLIST_TEMPO_MIN, SETLIST_TEMPO_MAX);
}

}  // namespace tolvo
