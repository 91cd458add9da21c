// MidiRouter: the tempo scale and the live change of a playing run's map.

#include <algorithm>
#include <cmath>

#include "engine/midi_router.h"
#include "engine/playback_clock.h"

namespace tolvo {

std::int64_t MidiRouter::retime_guard_ns() const noexcept {
    // A change takes effect after everything the output already holds (the
    // worker hands messages over one look-ahead early), and late enough
    // that the worker, which looks for the change between wait slices of
    // at most 20 ms, times the first message after it by the new map before
    // that message is due for handing over. 2 ms more cover a late wake-up.
    return lookahead_locked() + PrecisionWaiter::DEFAULT_MAX_SLICE_NS + 2'000'000;
}

void MidiRouter::set_tempo_percent(int percent) {
    percent = clamp_tempo_percent(percent);
    std::lock_guard<OutputLock> lock(_out_lock);
    if (percent == tempo_percent_.load(std::memory_order_relaxed)) return;
    tempo_percent_.store(percent, std::memory_order_relaxed);
    const double scale = tempo_scale_of(percent);
    // Not playing: the next run starts at the new scale.
    if (std::isnan(current_song_start_time_.load(std::memory_order_acquire))) return;
    const std::int64_t now = mono_now_ns();
    if (!run_clock_final_) {
        // The worker has not read the clock yet and will take the scale
        // itself; until then the provisional map bends here.
        run_clock_.change_scale(now, scale);
        run_clock_.before = run_clock_.after;
        run_clock_.switch_ns = RunClock::NO_SWITCH;
        published_clock_.publish(run_clock_);
        return;
    }
    // A change before the previous one took effect keeps its point: the
    // output already forgets from there.
    const bool pending = run_clock_.switch_ns != RunClock::NO_SWITCH && now < run_clock_.switch_ns;
    const std::int64_t from = pending ? run_clock_.switch_ns : now + retime_guard_ns();
    // What the output has handed on counts as played; the cut may come
    // later than asked.
    const std::int64_t cut = out_port_ ? out_port_->drop_scheduled(from) : from;
    // The clock output answers for itself: it may have committed ticks of
    // a later cycle than the song's output.
    const std::int64_t clock_cut = clock_port_ ? clock_port_->drop_scheduled(from) : from;
    run_clock_.change_scale(cut, scale);
    // The earliest cut the worker has not adopted: two drops in one cycle
    // of the output leave the later one in force, and a note sent twice
    // does less harm than a note-off lost.
    retime_cut_ns_ = std::min(retime_cut_ns_, cut);
    retime_clock_cut_ns_ = std::min(retime_clock_cut_ns_, clock_cut);
    retime_gen_.fetch_add(1, std::memory_order_release);
    published_clock_.publish(run_clock_);
}

void MidiRouter::set_tempo_for_new_song(int percent) {
    std::lock_guard<OutputLock> lock(_out_lock);
    tempo_percent_.store(clamp_tempo_percent(percent), std::memory_order_relaxed);
}

double MidiRouter::current_bpm() const {
    std::shared_ptr<const std::vector<TempoPoint>> tempos;
    {
        std::lock_guard<std::mutex> lock(lyric_mutex_);
        tempos = song_tempos_;
    }
    if (!tempos) return 0.0;
    return bpm_at(*tempos, std::max(0.0, song_position())) * tempo_scale();
}

}  // namespace tolvo
