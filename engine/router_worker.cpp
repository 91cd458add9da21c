// MidiRouter: the playback worker and its timing record.
//
// The worker is real-time code. Between its start and its end it allocates
// nothing, logs nothing and waits on nothing but its deadlines (checking the
// stop flag at least every 20 ms) and the output lock for each send.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/midi_router.h"
#include "engine/playback_clock.h"
#include "midi/beat_clock.h"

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
        // One reading of the clock fixes every deadline of this run (until a
        // tempo change moves the rest of them); each wait aims at a time the
        // map computes from the song time, so nothing accumulates over a
        // song. An output that places messages at their time wants them
        // early by its look-ahead; the whole run is moved that much later,
        // so that even the first message is handed over in time and the
        // position stays on what is heard.
        SongSend song;
        RunClock clock;
        {
            std::lock_guard<OutputLock> lock(_out_lock);
            song.lookahead_ns = lookahead_locked();
            const double scale = tempo_scale();
            clock.before = TempoLine{mono_now_ns() + song.lookahead_ns, start_at, scale};
            song.gen = retime_gen_.load(std::memory_order_relaxed);
            // Readers of the position use the worker's map from now on, so
            // what the window shows and what is heard agree exactly. If a
            // pause or stop has already cleared the start time, it stays
            // cleared.
            if (current_song_start_time_.load(std::memory_order_acquire) == provisional_start) {
                run_clock_ = clock;
                run_clock_final_ = true;
                retime_cut_ns_ = RunClock::NO_SWITCH;
                retime_clock_cut_ns_ = RunClock::NO_SWITCH;
                published_clock_.publish(clock);
                current_song_start_time_.store(static_cast<double>(clock.before.anchor_ns) * 1e-9 - start_at / scale,
                                               std::memory_order_release);
            }
        }

        const std::vector<TimedMessage>& events = timeline->events;
        const ParsedMidiFile* file = timeline->file.get();
        std::size_t i = static_cast<std::size_t>(
            std::lower_bound(events.begin(), events.end(), start_at,
                             [](const TimedMessage& tm, double t) { return tm.time < t; }) -
            events.begin());
        // The beat clock's ticks go between the song's messages, by the same
        // map; a tick and a message at one time: the tick first, so that a
        // receiver's beat begins with the note on it.
        const std::vector<double>& ticks = timeline->beat_clock;
        song.due_ns = clock.due_ns(start_at);
        song.send_ns = song.due_ns - song.lookahead_ns;
        std::size_t k = start_clock(ticks, start_at, song);
        bool clock_open = has_clock_port();
        PrecisionWaiter waiter;
        // Messages timed again after a tempo change may already be due for
        // handing over; their lateness counts from the change, not from
        // times the old map never had.
        std::int64_t not_before_ns = 0;
        while (i < events.size()) {
            if (play_stop_event_.load(std::memory_order_acquire)) return;
            // A clock output opened in mid-run takes up the ticks at the
            // next sixteenth; one closed stops costing wake-ups.
            const bool clock_now = has_clock_port();
            if (clock_now && !clock_open) k = beat_clock_resume_index(ticks, events[i].time);
            clock_open = clock_now;
            if (clock_open && k < ticks.size() && ticks[k] <= events[i].time) {
                song.due_ns = clock.due_ns(ticks[k]);
                song.send_ns = std::max(song.due_ns - song.lookahead_ns, not_before_ns);
                if (!waiter.wait_until(song.send_ns, play_stop_event_, retime_gen_, song.gen) ||
                    !send_clock(MidiMessage::realtime(CLOCK_TICK), song)) {
                    if (play_stop_event_.load(std::memory_order_acquire)) return;
                    adopt_retime(song, clock, events, i, ticks, k);
                    not_before_ns = mono_now_ns();
                    continue;
                }
                ++k;
                continue;
            }
            song.due_ns = clock.due_ns(events[i].time);
            const bool last = i + 1 == events.size();
            song.next_time = last ? 0.0 : events[i + 1].time;
            song.next_due_ns = last ? std::numeric_limits<std::int64_t>::max() : clock.due_ns(song.next_time);
            // The look-ahead is the output's latest word (a JACK server may
            // change its period while the song plays).
            song.send_ns = std::max(song.due_ns - song.lookahead_ns, not_before_ns);
            if (!waiter.wait_until(song.send_ns, play_stop_event_, retime_gen_, song.gen)) {
                if (play_stop_event_.load(std::memory_order_acquire)) return;
                adopt_retime(song, clock, events, i, ticks, k);
                not_before_ns = mono_now_ns();
                continue;
            }

            const MidiMessage& msg = events[i].msg;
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
            if (song.retimed) {
                adopt_retime(song, clock, events, i, ticks, k);
                not_before_ns = mono_now_ns();
                continue;
            }
            event_queue_.push_playback(msg);
            ++i;
        }
        // Stop with the song's last message, by whichever map timed it.
        send_clock(MidiMessage::realtime(CLOCK_STOP), song, true);
        finish_run_naturally();
    } catch (...) {
        finish_run_naturally();
    }
}

void MidiRouter::adopt_retime(SongSend& song, RunClock& clock, const std::vector<TimedMessage>& events,
                              std::size_t& index, const std::vector<double>& ticks, std::size_t& tick) noexcept {
    RunClock next;
    std::int64_t cut = RunClock::NO_SWITCH;
    std::int64_t clock_cut = RunClock::NO_SWITCH;
    {
        std::lock_guard<OutputLock> lock(_out_lock);
        next = run_clock_;
        cut = retime_cut_ns_;
        clock_cut = retime_clock_cut_ns_;
        retime_cut_ns_ = RunClock::NO_SWITCH;
        retime_clock_cut_ns_ = RunClock::NO_SWITCH;
        song.gen = retime_gen_.load(std::memory_order_relaxed);
    }
    song.retimed = false;
    // Everything handed over with a due time from the cut on was withdrawn
    // by the change; the rest was delivered. So the run goes on with the
    // first message due at or after the cut by the map it was handed over
    // with (the same computation, so no rounding can disagree), or with the
    // current one if that comes first: it was never handed over.
    const auto first_withdrawn = std::lower_bound(
        events.begin(), events.begin() + static_cast<std::ptrdiff_t>(index), cut,
        [&](const TimedMessage& tm, std::int64_t c) { return clock.due_ns(tm.time) < c; });
    index = static_cast<std::size_t>(first_withdrawn - events.begin());
    // The clock's ticks likewise, from the clock output's own cut.
    const auto first_tick_withdrawn =
        std::lower_bound(ticks.begin(), ticks.begin() + static_cast<std::ptrdiff_t>(std::min(tick, ticks.size())),
                         clock_cut, [&](double t, std::int64_t c) { return clock.due_ns(t) < c; });
    tick = static_cast<std::size_t>(first_tick_withdrawn - ticks.begin());
    clock = next;
}

void MidiRouter::finish_run_naturally() noexcept {
    {
        // Under the output lock, which pause, seek and stop also take to
        // change these fields: either they stopped the run first and nothing
        // changes here, or the natural end is recorded whole before they act.
        std::lock_guard<OutputLock> lock(_out_lock);
        if (play_stop_event_.load(std::memory_order_acquire)) return;
        current_song_start_time_.store(EMPTY_TIME, std::memory_order_release);
        is_paused_.store(false, std::memory_order_release);
        paused_elapsed_.store(0.0, std::memory_order_release);
        natural_ends_.fetch_add(1, std::memory_order_acq_rel);
    }
    if (song_end_fd_ >= 0) {
        // Never blocks: the descriptor is non-blocking and its counter does
        // not fill with one count a song.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(song_end_fd_, &one, sizeof one);
    }
}

void MidiRouter::enable_send_timing(std::size_t capacity) {
    send_lateness_.reset(capacity);
    clock_lateness_.reset(capacity);
}

std::vector<std::int64_t> MidiRouter::send_timing_samples() const { return send_lateness_.samples(); }

std::vector<std::int64_t> MidiRouter::clock_timing_samples() const { return clock_lateness_.samples(); }

SendTimingReport MidiRouter::send_timing_report() const {
    SendTimingReport r;
    const std::vector<std::int64_t> samples = send_lateness_.samples();
    const std::size_t n = samples.size();
    r.events = n;
    if (n == 0) return r;
    std::vector<std::int64_t> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    auto ms = [](std::int64_t ns) { return static_cast<double>(ns) / 1e6; };
    r.lateness_median_ms = ms(sorted[n / 2]);
    const std::size_t p99 = std::min(n - 1, static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(n))) - 1);
    r.lateness_p99_ms = ms(sorted[p99]);
    r.lateness_max_ms = ms(sorted.back());
    r.drift_ms = ms(samples[n - 1]);
    return r;
}

}  // namespace tolvo
