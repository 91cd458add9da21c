#include "lyrics/song_lyrics.h"

namespace tolvo {

std::vector<ChordSpan> extract_chords(const TimedMessageList&, double) { return {}; }

std::vector<ChordSpan> transpose_chords(const std::vector<ChordSpan>& chords, int) {
    return chords;
}

}  // namespace tolvo
