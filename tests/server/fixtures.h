#pragma once
// Small songs and snapshots for the lyrics server tests.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <string>
#include <vector>

#include "server/lyric_state.h"

namespace tolvo::test {

inline LyricSegment seg(double t, std::string text, int line, bool join_left = false) {
    return LyricSegment{t, std::move(text), line, join_left};
}

// Lines are made up from their segments' first times; the texts do not
// matter to the server, only their number and times.
inline std::shared_ptr<const SongLyrics> song_lyrics(std::vector<LyricSegment> segments) {
    auto s = std::make_shared<SongLyrics>();
    int lines = 0;
    for (const LyricSegment& x : segments) lines = std::max(lines, x.line_index + 1);
    for (int i = 0; i < lines; ++i) {
        double t = 0.0;
        for (const LyricSegment& x : segments) {
            if (x.line_index == i) {
                t = x.t;
                break;
            }
        }
        s->lines.push_back(LyricLine{t, "line " + std::to_string(i)});
    }
    s->segments = std::move(segments);
    return s;
}

inline std::shared_ptr<const std::vector<ChordSpan>> chord_list(int n, double length = 2.0) {
    auto v = std::make_shared<std::vector<ChordSpan>>();
    const char* names[] = {"C", "G", "Am", "F", "Dm7", "E7/G#"};
    for (int i = 0; i < n; ++i) v->push_back(ChordSpan{i * length, (i + 1) * length, names[i % 6]});
    return v;
}

inline QJsonObject parse_object(const std::string& json) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
}

}  // namespace tolvo::test
