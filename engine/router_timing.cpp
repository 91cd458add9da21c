// MidiRouter: the song's timing record. The worker only bumps counters; the
// figures reach the log here, on the GUI thread, once per song.

#include <cstdio>

#include "core/logging.h"
#include "engine/midi_router.h"

namespace tolvo {

void MidiRouter::close_timing_record() {
    const TimingSummary s = timing_health_.summary();
    if (s.messages > 0) {
        char figures[160];
        std::snprintf(figures, sizeof figures,
                      "%llu messages, median %.2f ms, p99 %.2f ms, max %.2f ms, %llu later than %.0f ms",
                      static_cast<unsigned long long>(s.messages), s.median_ms, s.p99_ms, s.max_ms,
                      static_cast<unsigned long long>(s.late), TimingHealth::LATE_MS);
        log_debug("[MIDI] Timing of " + current_song_path() + ": " + figures);
    }
    timing_health_.reset();
}

}  // namespace tolvo
