// MidiRouter: the playback worker and its timing record.
//
// The worker is real-time code. Between its start and its end it allocates
// nothing, logs nothing and waits on nothing but its deadlines (checking the
// stop flag at least every 20 ms) and the output lock for each send.

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/midi_router.h"
#include "engine/playback_clock.h"

namespace tolvo {

namespace {
constexpr double EMPTY_TIME = std::numeric_limits<double>::quiet_NaN();

// Marks the worker as gone however it leaves, so wait_for_worker never
// waits for a thread that has already ended.
struct RunningFlag {
    std::atomic<bool>& flag;
    ~RunningFlag() { flag.store(false, std::memory_order_release); }
};
}  // namespace

void MidiRouter::playback_worker(std::shared_ptr<const SongTimeline> timeline, double start_at,
                                 double provisional_start) {
    RunningFlag running{worker_running_};
    prepare_playback_thread(worker_priority_.load(std::memory_order_relaxed));
    try {
        // One reading of the clock fixes every deadline of this run; each
        // wait then aims at base + t, so nothing accumulates over a song.
        // An output that places messages at their time wants them early by
        // its look-ahead; the whole run is moved that much later, so that
        // even the first message is handed over in time and the position
        // below stays on what is heard.
        SongSend song;
        song.lookahead_ns = output_lookahead_ns();
        const std::int64_t base_ns = mono_now_ns() - seconds_to_ns(start_at) + song.lookahead_ns;
        // Readers of the position use the worker's base from now on, so what
        // the window shows and what is heard agree exactly. If a pause or
        // stop has already cleared the start time, it stays cleared.
        double expected = provisional_start;
        current_song_start_time_.compare_exchange_strong(expected, static_cast<double>(base_ns) * 1e-9,
                                                         std::memory_order_acq_rel);

        const std::vector<TimedMessage>& events = timeline->events;
        const ParsedMidiFile* file = timeline->file.get();
        auto it = std::lower_bound(events.begin(), events.end(), start_at,
                                   [](const TimedMessage& tm, double t) { return tm.time < t; });
        PrecisionWaiter waiter;
        for (; it != events.end(); ++it) {
            if (play_stop_event_.load(std::memory_order_acquire)) return;
            song.due_ns = base_ns + seconds_to_ns(it->time);
            const bool last = std::next(it) == events.end();
            song.next_time = last ? 0.0 : std::next(it)->time;
            song.next_due_ns = last ? std::numeric_limits<std::int64_t>::max() : base_ns + seconds_to_ns(song.next_time);
            // The look-ahead is the output's latest word (a JACK server may
            // change its period while the song plays).
            song.send_ns = song.due_ns - song.lookahead_ns;
            if (!waiter.wait_until(song.send_ns, play_stop_event_)) return;

            const MidiMessage& msg = it->msg;
            const std::uint8_t* payload = nullptr;
            std::size_t payload_size = 0;
            if (msg.type == MsgType::sysex && file) {
                const std::string_view d = file->payload(msg);
                payload = reinterpret_cast<const std::uint8_t*>(d.data());
                payload_size = d.size();
            }
            output_path(msg, false, payload, payload_size, &song);
            // The stop flag is checked again under the output lock inside
            // the send; a run stopped there has sent nothing and ends here.
            if (play_stop_event_.load(std::memory_order_acquire)) return;
            event_queue_.push_playback(msg);
        }
        finish_run_naturally();
    } catch (...) {
        finish_run_naturally();
    }
}

void MidiRouter::finish_run_naturally() noexcept {
    // Under the output lock, which pause, seek and stop also take to change
    // these fields: either they stopped the run first and nothing changes
    // here, or the natural end is recorded whole before they act.
    std::lock_guard<OutputLock> lock(_out_lock);
    if (play_stop_event_.load(std::memory_order_acquire)) return;
    current_song_start_time_.store(EMPTY_TIME, std::memory_order_release);
    is_paused_.store(false, std::memory_order_release);
    paused_elapsed_.store(0.0, std::memory_order_release);
    natural_ends_.fetch_add(1, std::memory_order_acq_rel);
}

void MidiRouter::enable_send_timing(std::size_t capacity) {
    timing_lateness_ns_.assign(capacity, 0);
    timing_count_.store(0, std::memory_order_release);
}

std::vector<std::int64_t> MidiRouter::send_timing_samples() const {
    const std::size_t n = std::min(timing_count_.load(std::memory_order_acquire), timing_lateness_ns_.size());
    return std::vector<std::int64_t>(timing_lateness_ns_.begin(), timing_lateness_ns_.begin() + static_cast<std::ptrdiff_t>(n));
}

SendTimingReport MidiRouter::send_timing_report() const {
    SendTimingReport r;
    const std::size_t n = std::min(timing_count_.load(std::memory_order_acquire), timing_lateness_ns_.size());
    r.events = n;
    if (n == 0) return r;
    std::vector<std::int64_t> sorted(timing_lateness_ns_.begin(), timing_lateness_ns_.begin() + static_cast<std::ptrdiff_t>(n));
    std::sort(sorted.begin(), sorted.end());
    auto ms = [](std::int64_t ns) { return static_cast<double>(ns) / 1e6; };
    r.lateness_median_ms = ms(sorted[n / 2]);
    const std::size_t p99 = std::min(n - 1, static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(n))) - 1);
    r.lateness_p99_ms = ms(sorted[p99]);
    r.lateness_max_ms = ms(sorted.back());
    r.drift_ms = ms(timing_lateness_ns_[n - 1]);
    return r;
}

}  // namespace tolvo
