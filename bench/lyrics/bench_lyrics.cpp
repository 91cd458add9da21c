// Extraction runs on the GUI thread while a song loads; a karaoke song of
// ~100 lines, ~2000 syllables and ~200 chords should cost well under 1 ms.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "lyrics/song_lyrics.h"

namespace {

using namespace tolvo;

void add(ParsedMidiFile& file, TimedMessageList& list, double t, MidiMessage m, const std::string& payload) {
    file.set_payload(m, reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
    list.items.push_back({t, m});
}

// Each syllable arrives as a Lyric and again as a Text event, as many karaoke
// files carry it, between notes; chords come as markers and XF events.
TimedMessageList karaoke_song() {
    auto file = std::make_shared<ParsedMidiFile>();
    TimedMessageList list;
    const char* syllables[] = {"Hel", "lo", " dar", "ling", " how", " are", " you", " to", "day "};
    const char* chords[] = {"[Am]", "G7", "[C] [F]", "Dm7/A"};
    double t = 0.0;
    int chord = 0;
    for (int line = 0; line < 100; ++line) {
        for (int s = 0; s < 20; ++s) {
            std::string text = syllables[s % 9];
            if (s == 0) text = "/" + text;
            add(*file, list, t, MidiMessage::meta_message(MetaKind::lyrics, 0x05), text);
            add(*file, list, t, MidiMessage::meta_message(MetaKind::text, 0x01), text);
            add(*file, list, t, MidiMessage::note_on(0, 60 + s, 100), {});
            if (s % 10 == 0) {
                if (chord % 2 == 0) {
                    add(*file, list, t, MidiMessage::meta_message(MetaKind::marker, 0x06), chords[chord % 4]);
                } else {
                    const std::string xf{'\x43', '\x7B', '\x01', '\x31', '\x0A', '\x35', '\x7F'};
                    add(*file, list, t, MidiMessage::meta_message(MetaKind::sequencer_specific, 0x7F), xf);
                }
                ++chord;
            }
            t += 0.25;
        }
    }
    list.file = file;
    return list;
}

void BM_ExtractLyrics(benchmark::State& state) {
    const TimedMessageList list = karaoke_song();
    for (auto _ : state) benchmark::DoNotOptimize(extract_lyrics(list));
}
BENCHMARK(BM_ExtractLyrics)->Unit(benchmark::kMicrosecond);

void BM_ExtractChords(benchmark::State& state) {
    const TimedMessageList list = karaoke_song();
    for (auto _ : state) benchmark::DoNotOptimize(extract_chords(list, 500.0));
}
BENCHMARK(BM_ExtractChords)->Unit(benchmark::kMicrosecond);

void BM_TransposeChords(benchmark::State& state) {
    const std::vector<ChordSpan> chords = extract_chords(karaoke_song(), 500.0);
    for (auto _ : state) benchmark::DoNotOptimize(transpose_chords(chords, 5, MusicalKey{}));
}
BENCHMARK(BM_TransposeChords)->Unit(benchmark::kMicrosecond);

}  // namespace
