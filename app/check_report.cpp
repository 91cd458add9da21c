/*
 * Turns one song file into a SongCheck, and a SongCheck into one line of JSON. check_song runs the
 * playback preparation, copies the loader's tier and the file's shape into the record, counts
 * sounding notes and summarizes lyrics; an exception or an unplayable verdict becomes an error
 * instead. song_check_json then writes either the full record or only the path and the error.
 * json_string and json_number are the escaping helpers that every field passes through.
 */
#include "app/check_report.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>

#include "lyrics/song_preparation.h"
#include "midi/midi_loader.h"
#include "lyrics/text_encoding.h"
#include "midi/song_length.h"

namespace tolvo {

namespace {

void append_u16(std::string& out, unsigned unit) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", unit & 0xFFFFu);
    out += buf;
}

}  // namespace

std::string json_string(std::string_view bytes) {
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    if (c < 0x20 || c == 0x7F) {
                        append_u16(out, c);
                    } else {
                        out.push_back(static_cast<char>(c));
                    }
            }
            ++i;
            continue;
        }
        std::uint32_t cp = 0;
        const std::size_t n = utf8_sequence(bytes, i, cp);
        if (n == 0) {
            cp = c;  // Latin-1
            i += 1;
        } else {
            i += n;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            append_u16(out, 0xD800 + (cp >> 10));
            append_u16(out, 0xDC00 + (cp & 0x3FF));
        } else {
            append_u16(out, cp);
        }
    }
    out.push_back('"');
    return out;
}

std::string json_number(double value) {
    // NaN and the infinities have no JSON form.
    if (!std::isfinite(value)) return "null";
    char buf[32];
    // to_chars with no format gives the shortest text that reads back as the same double, so 0.1
    // stays 0.1; 32 bytes hold any such text.
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

SongCheck check_song(const std::string& path, const LogSink& log) noexcept {
    SongCheck c;
    try {
        c.path = path;
        // The same preparation as loading the song for playback, so that a
        // song this reports ok is one the player takes.
        const PlaybackSong song = prepare_song_for_playback(path, log);
        const MidiLoadResult& r = song.loaded;
        // When both flags are set, fallback outranks sanitized.
        c.tier = r.used_fallback ? "fallback" : r.used_sanitize ? "sanitized" : "strict";
        c.removed_keysig_events = r.sanitize_removed_keysig_events;
        c.format = r.mid->format;
        c.ticks_per_beat = r.mid->ticks_per_beat;
        c.tracks = r.mid->tracks.size();
        c.events = r.mid->event_count();
        for (const TimedMessage& e : song.timeline->events)
            c.notes += e.msg.type == MsgType::note_on && e.msg.data2 > 0;
        c.length = song.length;
        if (!song.chord_error.empty()) log_to(log, "[LYRICS] Chord extraction failed: " + song.chord_error);
        c.lyrics = summarize_lyrics(*song.lyrics, *song.chords, song.loaded.mid.get(), song.key_signature);
        // It loads, but the player would play nothing.
        if (const std::optional<std::string> why = unplayable_reason(song)) {
            c.error = *why;
            c.length.reset();
            return c;
        }
        c.ok = true;
    } catch (const std::exception& e) {
        c.ok = false;
        c.error = e.what();
    } catch (...) {
        c.ok = false;
        c.error = "unknown error";
    }
    return c;
}

std::string song_check_json(const SongCheck& c) {
    std::string out = "{\"path\": " + json_string(c.path);
    // A failed check reports only the path and the error, whatever the other fields hold.
    if (!c.ok) return out + ", \"ok\": false, \"error\": " + json_string(c.error) + "}";
    out += ", \"ok\": true, \"tier\": " + json_string(c.tier);
    out += ", \"removed_keysig_events\": " + std::to_string(c.removed_keysig_events);
    out += ", \"format\": " + std::to_string(c.format);
    out += ", \"ticks_per_beat\": " + std::to_string(c.ticks_per_beat);
    out += ", \"tracks\": " + std::to_string(c.tracks);
    out += ", \"events\": " + std::to_string(c.events);
    out += ", \"notes\": " + std::to_string(c.notes);
    out += ", \"length\": " + (c.length ? json_number(*c.length) : std::string("null"));
    out += ", \"length_text\": " + json_string(format_length(c.length));
    if (c.lyrics) {
        const auto strings = [](const std::vector<std::string>& items) {
            std::string list = "[";
            // A separator goes before every item but the first, because only then does list hold
            // more than its opening bracket: items a and b give ["a", "b"].
            for (const std::string& item : items) list += (list.size() > 1 ? ", " : "") + json_string(item);
            return list + "]";
        };
        out += ", \"lyric_lines\": " + std::to_string(c.lyrics->lyric_lines);
        out += ", \"first_lines\": " + strings(c.lyrics->first_lines);
        out += ", \"chords\": " + std::to_string(c.lyrics->chords);
        out += ", \"first_chords\": " + strings(c.lyrics->first_chords);
        out += ", \"chords_source\": " + json_string(c.lyrics->chords_source);
    }
    return out + "}";
}

}  // namespace tolvo
