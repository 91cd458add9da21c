#include "lyrics/song_lyrics.h"

namespace tolvo {

SongLyrics extract_lyrics(const TimedMessageList&) { return {}; }

}  // namespace tolvo
