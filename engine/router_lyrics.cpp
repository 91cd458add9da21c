// MidiRouter: the loaded song's lyrics and chords, and the thread-safe view
// the lyrics server reads them through.
//
// Data is published whole as shared_ptr<const ...> under the lyric lock;
// readers copy the pointers under the lock and read the data outside it.

#include <limits>

#include "engine/midi_router.h"
#include "lyrics/musical_key.h"

namespace tolvo {

namespace {
double song_length_or_unknown(const ParsedMidiFile& file) {
    try {
        return file.total_duration();
    } catch (const std::exception&) {
        // Format 2 has no single duration; the chord extraction then closes
        // the last chord by its own rule.
        return std::numeric_limits<double>::quiet_NaN();
    }
}
}  // namespace

void MidiRouter::load_lyrics_from_mid(ParsedMidiFilePtr file, const TimedMessageList* list) {
    auto lyrics = std::make_shared<const SongLyrics>(
        extract_lyrics(list ? *list : build_timed_messages(std::move(file))));
    LyricsEngine engine;
    engine.load(lyrics->lines);
    std::lock_guard<std::mutex> lock(lyric_mutex_);
    lyrics_ = std::move(lyrics);
    std::swap(lyrics_engine_, engine);
}

void MidiRouter::_extract_chords_from_mid(ParsedMidiFilePtr file, const TimedMessageList* list) {
    if (!file) return;
    const double length = song_length_or_unknown(*file);
    const TimedMessageList built = list ? TimedMessageList{} : build_timed_messages(file);
    const TimedMessageList& messages = list ? *list : built;
    auto chords = std::make_shared<const std::vector<ChordSpan>>(extract_chords(messages, length));
    const MusicalKey key = key_signature_of(messages).value_or(best_key_for_chords(*chords));
    {
        std::lock_guard<std::mutex> lock(lyric_mutex_);
        chords_original_ = std::move(chords);
        chord_key_ = key;
        chords_detected_ = false;
    }
    _apply_transpose_to_chords();
}

void MidiRouter::_apply_transpose_to_chords() { publish_transposed_chords(); }

void MidiRouter::publish_transposed_chords() {
    for (;;) {
        std::shared_ptr<const std::vector<ChordSpan>> original;
        MusicalKey key;
        {
            std::lock_guard<std::mutex> lock(lyric_mutex_);
            original = chords_original_;
            key = chord_key_;
        }
        const int semitones = transpose_value();
        std::shared_ptr<const std::vector<ChordSpan>> shown;
        if (!original || original->empty()) {
            shown = std::make_shared<const std::vector<ChordSpan>>();
        } else if (semitones == 0) {
            // Immutable once published, so "a copy" can be the same list.
            shown = original;
        } else {
            shown = std::make_shared<const std::vector<ChordSpan>>(transpose_chords(*original, semitones, key));
        }
        std::lock_guard<std::mutex> lock(lyric_mutex_);
        // A song loaded (or chords detected) meanwhile has published its own
        // chords; these belong to the old list.
        if (chords_original_ != original) return;
        // The GUI thread and the detection worker both publish: whoever comes
        // last must not install a list made for a transpose that has moved on.
        if (transpose_value() != semitones) continue;
        chords_ = std::move(shown);
        return;
    }
}

std::string MidiRouter::_transpose_note_name(const std::string& note, int semitones) {
    return transpose_note_name(note, semitones);
}

std::string MidiRouter::_transpose_chord_label(const std::string& label, int semitones) {
    return transpose_chord_label(label, semitones);
}

LyricView MidiRouter::lyric_view(double elapsed) {
    LyricView view;
    std::lock_guard<std::mutex> lock(lyric_mutex_);
    view.lyrics = lyrics_;
    view.chords = chords_;
    view.chords_detected = chords_detected_;
    view.song_path = current_song_path_;
    view.current_line = lyrics_engine_.get_current(elapsed);
    view.next_line = lyrics_engine_.get_next();
    view.next_line_time = lyrics_engine_.get_next_time();
    return view;
}

std::vector<LyricSegment> MidiRouter::get_syllables_for_line(int line_index) const {
    const auto l = lyrics();
    if (!l) return {};
    return tolvo::get_syllables_for_line(l->segments, line_index);
}

std::optional<LyricSegment> MidiRouter::get_active_syllable_at(double t) const {
    const auto l = lyrics();
    if (!l) return std::nullopt;
    return tolvo::get_active_syllable_at(l->segments, t);
}

std::shared_ptr<const SongLyrics> MidiRouter::lyrics() const {
    std::lock_guard<std::mutex> lock(lyric_mutex_);
    return lyrics_;
}

std::shared_ptr<const std::vector<ChordSpan>> MidiRouter::chords() const {
    std::lock_guard<std::mutex> lock(lyric_mutex_);
    return chords_;
}

std::shared_ptr<const std::vector<ChordSpan>> MidiRouter::chords_original() const {
    std::lock_guard<std::mutex> lock(lyric_mutex_);
    return chords_original_;
}

bool MidiRouter::chords_detected() const {
    std::lock_guard<std::mutex> lock(lyric_mutex_);
    return chords_detected_;
}

MusicalKey MidiRouter::chord_key() const {
    std::lock_guard<std::mutex> lock(lyric_mutex_);
    return chord_key_;
}

std::string MidiRouter::current_song_path() const {
    std::lock_guard<std::mutex> lock(lyric_mutex_);
    return current_song_path_;
}

void MidiRouter::set_current_song_path(const std::string& path) {
    std::lock_guard<std::mutex> lock(lyric_mutex_);
    current_song_path_ = path;
}

void MidiRouter::reset_lyric_cursor() {
    // The cursor only moves forward; a run from an earlier position (a stop
    // and play again, a seek back) starts it over, and the next reading
    // walks it to the right line.
    std::lock_guard<std::mutex> lock(lyric_mutex_);
    lyrics_engine_.reset();
}

}  // namespace tolvo
