// MidiRouter: construction, the output path, the event pump and shared state.

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/logging.h"
#include "engine/midi_router.h"
#include "engine/playback_clock.h"
#include "engine/ports/rtmidi_backend.h"
#include "engine/ports/rtmidi_input_port.h"
#include "synth/internal_synth_child.h"

namespace tolvo {

namespace {
constexpr double EMPTY_TIME = std::numeric_limits<double>::quiet_NaN();
// Housekeeping (error reports, the synthesizer child's health) runs every
// this many pumps: twice a second at the window's 10 ms pump.
constexpr unsigned HOUSEKEEPING_EVERY = 50;
}  // namespace

MidiRouter::MidiRouter(QObject* parent)
    : QObject(parent), worker_priority_(DEFAULT_WORKER_PRIORITY), current_song_start_time_(EMPTY_TIME) {
    for (auto& v : family_volume_) v.store(127);
    for (auto& a : channel_active_) a.store(true);
    song_end_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

MidiRouter::~MidiRouter() {
    stop_chord_detection();
    end_worker();
    stop();
    if (song_end_fd_ >= 0) ::close(song_end_fd_);
}

// ---- Output path --------------------------------------------------------------

bool MidiRouter::send_locked(const MidiMessage& msg, bool transpose, const std::uint8_t* payload,
                             std::size_t payload_size, SongSend* song) noexcept {
    std::lock_guard<OutputLock> lock(_out_lock);
    if (!out_port_) return false;
    MidiMessage out = msg;
    if (transpose && (out.type == MsgType::note_on || out.type == MsgType::note_off) && out.channel != 9) {
        int note = out.data1 + transpose_.load(std::memory_order_relaxed);
        // Pushed past the range, a note still sounds at the edge rather than
        // vanishing: a silent gap on stage is worse than a wrong octave.
        if (note < 0) note = 0;
        if (note > 127) note = 127;
        out.data1 = static_cast<std::uint8_t>(note);
    }
    if (!song) {
        const bool ok = out_port_->send(out, payload, payload_size);
        if (!ok) failed_sends_.fetch_add(1, std::memory_order_relaxed);
        return ok;
    }
    // The worker's sends: a run that pause, seek or stop has ended (they
    // set the flag under this lock) sends nothing more.
    if (play_stop_event_.load(std::memory_order_acquire)) return false;
    // A message timed by a map a tempo change has replaced is not sent: the
    // worker times it again by the new one.
    if (song->gen != retime_gen_.load(std::memory_order_relaxed)) {
        song->retimed = true;
        return false;
    }
    const std::int64_t lateness_ns = mono_now_ns() - song->send_ns;
    timing_health_.record(lateness_ns);
    send_lateness_.add(lateness_ns);
    const bool ok = out_port_->send_at(out, payload, payload_size, song->due_ns);
    if (!ok) failed_sends_.fetch_add(1, std::memory_order_relaxed);
    unsent_due_ns_ = song->next_due_ns;
    unsent_time_ = song->next_time;
    song->lookahead_ns = lookahead_locked();
    return ok;
}

bool MidiRouter::output_path(const MidiMessage& msg, bool bypass_mute, const std::uint8_t* payload,
                             std::size_t payload_size, SongSend* song) noexcept {
    if (!bypass_mute && _should_mute_message(msg)) return false;
    return send_locked(msg, true, payload, payload_size, song);
}

std::int64_t MidiRouter::halt_run_locked(std::int64_t from_ns) noexcept {
    play_stop_event_.store(true, std::memory_order_release);
    halt_clock_locked(from_ns);
    return out_port_ ? out_port_->drop_scheduled(from_ns) : from_ns;
}

std::int64_t MidiRouter::output_lookahead_ns() const noexcept {
    std::lock_guard<OutputLock> lock(_out_lock);
    return lookahead_locked();
}

bool MidiRouter::_send_to_output(const MidiMessage& msg, bool bypass_mute, const std::uint8_t* payload,
                                 std::size_t payload_size) noexcept {
    return output_path(msg, bypass_mute, payload, payload_size, nullptr);
}

bool MidiRouter::send_mix(const MidiMessage& msg) noexcept {
    const bool ok = _send_direct(msg);
    if (!is_playing()) return ok;
    // An output that places messages in time holds the song's messages up
    // to its look-ahead before they are due, while the send above goes out
    // at once: a volume of the song handed over just before would arrive
    // after it and undo the mix. A second copy, due one look-ahead from
    // now, follows everything already handed over. (Only a copy: a pause or
    // a transpose forgets what is scheduled, the first one stays.)
    std::lock_guard<OutputLock> lock(_out_lock);
    if (!out_port_ || out_port_->lookahead_ns() <= 0) return ok;
    out_port_->send_at(msg, nullptr, 0, mono_now_ns() + out_port_->lookahead_ns());
    return ok;
}

bool MidiRouter::_send_direct(const MidiMessage& msg, const std::uint8_t* payload, std::size_t payload_size) noexcept {
    return send_locked(msg, false, payload, payload_size, nullptr);
}

void MidiRouter::replace_out_port(std::unique_ptr<OutputPort> port, std::vector<WatchedPort> watched) {
    {
        std::lock_guard<OutputLock> lock(_out_lock);
        out_port_.swap(port);
        has_out_port_.store(out_port_ != nullptr, std::memory_order_release);
    }
    watched_ports_ = std::move(watched);
    update_output_working();
    // Closing can take a while (a JACK client says goodbye to its server);
    // once swapped out nobody else can reach the old port, so it is closed
    // outside the lock and the worker's next send is not held up.
    if (port) port->close();
}

void MidiRouter::set_out_port(std::unique_ptr<OutputPort> port) {
    outputs_.clear();
    replace_out_port(std::move(port), {});
}

bool MidiRouter::has_out_port() const {
    // Lock-free: the pump asks this for every played message and must not
    // contend with the worker for the output lock just to find out.
    return has_out_port_.load(std::memory_order_acquire);
}

std::string MidiRouter::out_port_name() const {
    std::lock_guard<OutputLock> lock(_out_lock);
    return out_port_ ? out_port_->name() : std::string();
}

// ---- Controller input -----------------------------------------------------------

void MidiRouter::_nano_callback(const MidiMessage& msg) noexcept { event_queue_.push_nano(msg); }

void MidiRouter::nano_input_handler(void* self, const std::uint8_t* bytes, std::size_t size) noexcept {
    MidiMessage msg;
    // System messages (clock, sense, SysEx) carry nothing the controller map
    // uses; only channel messages are queued.
    if (decode_channel_message(bytes, size, msg)) static_cast<MidiRouter*>(self)->_nano_callback(msg);
}

// ---- Event pump -------------------------------------------------------------------

void MidiRouter::process_events() {
    if (song_end_fd_ >= 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(song_end_fd_, &count, sizeof count);  // ready for the next end
    }
    bool changed = false;
    event_queue_.drain([&](const RouterEvent& ev) {
        if (ev.source == EventSource::qmidi_playback && ev.seq < stale_playback_before_) return;
        try {
            const bool r = ev.source == EventSource::nano ? _handle_nano_message(ev.msg)
                                                          : _handle_qmidi_message(ev.msg);
            changed = changed || r;
        } catch (const std::exception& e) {
            log_debug(std::string("[MIDI] Event handler failed: ") + e.what());
        }
    });

    // The worker's count of runs it finished by itself decides: a stop
    // followed by a load in one GUI step also goes from playing to "not
    // playing, not paused" between two pumps and is no end, while a song
    // shorter than a pump interval ends without a pump ever seeing it play.
    const std::uint64_t ends = natural_ends_.load(std::memory_order_acquire);
    if (!is_playing() && !is_paused() && ends != seen_natural_ends_) _handle_song_finished();
    seen_natural_ends_ = ends;

    if (++pump_count_ % HOUSEKEEPING_EVERY == 0) housekeeping();
    if (changed) emit state_changed();
}

void MidiRouter::housekeeping() {
    // The worker and the input thread may not log; what they counted is
    // reported here, once per new occurrence.
    const std::uint64_t drops = event_queue_.dropped_nano() + event_queue_.dropped_playback();
    if (drops != reported_drops_) {
        log_debug("[MIDI] Event queue full: " + std::to_string(drops - reported_drops_) +
                  " message(s) not shown in the mixer");
        reported_drops_ = drops;
    }
    // Outputs first: when none works any more, playback pauses, and the
    // failed sends are no news that playback goes on.
    check_outputs();
    const bool every_output_failed =
        !outputs_.empty() &&
        std::all_of(outputs_.begin(), outputs_.end(), [](const OutputStatus& o) { return o.failed; });
    const std::uint64_t failed = failed_sends_.load(std::memory_order_relaxed);
    if (failed != reported_failed_sends_ && reported_failed_sends_ == 0 && !every_output_failed) {
        log_debug("[MIDI] Sending to the output failed; playback goes on (further failures are not logged)");
    }
    reported_failed_sends_ = failed;
    std::string text;
    if (nano_in_ && nano_in_->errors().take_first_unreported(text))
        log_debug("[MIDI] Controller input '" + nano_in_->name() + "' reported: " + text);
}

// ---- Shared state -------------------------------------------------------------------

std::optional<double> MidiRouter::current_song_start_time() const noexcept {
    const double t = current_song_start_time_.load(std::memory_order_acquire);
    if (std::isnan(t)) return std::nullopt;
    return t;
}

bool MidiRouter::is_playing() const noexcept {
    return !std::isnan(current_song_start_time_.load(std::memory_order_acquire));
}

double MidiRouter::song_position() const noexcept {
    const double start = current_song_start_time_.load(std::memory_order_acquire);
    if (!std::isnan(start)) {
        RunClock clock;
        if (published_clock_.read(clock)) return clock.position_at(mono_now_ns());
        return mono_now() - start;
    }
    return paused_elapsed_.load(std::memory_order_acquire);
}

int MidiRouter::family_volume_value(int family) const noexcept {
    if (family < 0 || family > 7) return 0;
    return family_volume_[static_cast<std::size_t>(family)].load(std::memory_order_relaxed);
}

bool MidiRouter::channel_active(int channel) const noexcept {
    if (channel < 0 || channel > 15) return true;
    return channel_active_[static_cast<std::size_t>(channel)].load(std::memory_order_relaxed);
}

void MidiRouter::clear_position() noexcept {
    current_song_start_time_.store(EMPTY_TIME, std::memory_order_release);
    paused_elapsed_.store(0.0, std::memory_order_release);
}

}  // namespace tolvo
