// MidiRouter: loading songs, the transport (play, seek, pause, stop) and the
// reset messages. The worker itself is in midi_router_worker.cpp.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "core/logging.h"
#include "lyrics/song_preparation.h"
#include "midi/midi_loader.h"
#include "engine/midi_router.h"
#include "engine/playback_clock.h"
#include "lyrics/musical_key.h"
#include "synth/internal_synth_child.h"

namespace tolvo {

namespace {
constexpr double EMPTY_TIME = std::numeric_limits<double>::quiet_NaN();

// General MIDI System On, broadcast to every device (F0 and F7 are added by
// the port).
constexpr std::uint8_t GM_SYSTEM_ON[] = {0x7E, 0x7F, 0x09, 0x01};

MidiMessage cc(int ch, int control, int value) { return MidiMessage::control_change(ch, control, value); }
}  // namespace

// ---- Timeline -------------------------------------------------------------------

TimedMessageList MidiRouter::_build_timed_messages(ParsedMidiFilePtr file) { return build_timed_messages(std::move(file)); }

std::vector<TimedMessage> MidiRouter::build_song_events(const TimedMessageList& list) {
    return playback_events(list);
}

void MidiRouter::_build_song_events(ParsedMidiFilePtr file, const TimedMessageList* list) {
    auto timeline = std::make_shared<SongTimeline>();
    timeline->file = file;
    if (list) {
        timeline->tempos = list->tempos;
        timeline->events = build_song_events(*list);
    } else {
        TimedMessageList built = build_timed_messages(file);
        timeline->tempos = built.tempos;
        timeline->events = build_song_events(built);
    }
    if (!timeline->events.empty()) {
        current_song_length_.store(std::max(song_length(), timeline->events.back().time));
    }
    finish_timeline(*timeline);
    {
        std::lock_guard<std::mutex> lock(lyric_mutex_);
        song_tempos_ = std::shared_ptr<const std::vector<TempoPoint>>(timeline, &timeline->tempos);
    }
    // A worker that is still running keeps its own reference to the old one.
    song_events_ = std::move(timeline);
}

// ---- Loading ----------------------------------------------------------------------

std::shared_ptr<PreparedSong> MidiRouter::prepare_song_file(const std::string& path) {
    PlaybackSong prepared = prepare_song_for_playback(path, process_log_sink(), LOAD_MIDI_DEBUG);
    // Chords are a convenience for the band; the song still plays.
    if (!prepared.chord_error.empty()) log_debug("[LYRICS] Chord extraction failed: " + prepared.chord_error);
    auto song = std::make_shared<PreparedSong>();
    song->path = path;
    song->timeline = std::move(prepared.timeline);
    song->length = prepared.length;
    song->lyrics = std::move(prepared.lyrics);
    song->chords = std::move(prepared.chords);
    song->key_signature = prepared.key_signature;
    song->chord_key = song->key_signature.value_or(best_key_for_chords(*song->chords));
    // The line cursor's sort is done here too, so that installing costs
    // the GUI thread no more than a swap.
    song->lyrics_engine.load(song->lyrics->lines);
    return song;
}

std::shared_ptr<const SongTimeline> MidiRouter::publish_song(PreparedSong&& song) {
    // The previous song's detection must not outlive it.
    stop_chord_detection();
    close_timing_record();  // the song that is being replaced
    // The line cursor was built with the song; the lock only covers the
    // swap, so the lyrics server never waits for a sort.
    LyricsEngine engine = std::move(song.lyrics_engine);
    {
        std::lock_guard<std::mutex> lock(lyric_mutex_);
        lyrics_ = song.lyrics;
        chords_original_ = song.chords;
        chords_ = song.chords;
        chord_key_ = song.chord_key;
        chords_detected_ = false;
        std::swap(lyrics_engine_, engine);
        current_song_path_ = song.path;
        song_tempos_ = std::shared_ptr<const std::vector<TempoPoint>>(song.timeline, &song.timeline->tempos);
    }
    const bool detect = song.chords->empty();
    ParsedMidiFilePtr file = song.timeline->file;
    std::shared_ptr<const SongTimeline> replaced = std::exchange(song_events_, std::move(song.timeline));
    current_song_length_.store(song.length, std::memory_order_release);
    publish_transposed_chords();
    // Most songs name no chords: find them in the notes, off this thread.
    if (detect) start_chord_detection(std::move(file), song.key_signature, song.chords);
    return replaced;
}

void MidiRouter::load_midi_song(const std::string& path) {
    // Everything that can fail happens before anything of the old song is
    // replaced: a failure leaves the old song whole (timeline, lyrics,
    // chords and path together).
    std::shared_ptr<PreparedSong> song = prepare_song_file(path);
    install_song(std::move(*song));
}

std::shared_ptr<const SongTimeline> MidiRouter::install_song(PreparedSong&& song) {
    // The timeline must never be replaced under a running worker. A song
    // interrupted this way is left paused where it was.
    if (play_thread_.joinable()) {
        if (is_playing()) {
            const double pos = std::max(0.0, song_position());
            std::lock_guard<OutputLock> lock(_out_lock);
            halt_run_locked(mono_now_ns());
            current_song_start_time_.store(EMPTY_TIME, std::memory_order_release);
            paused_elapsed_.store(pos, std::memory_order_release);
            is_paused_.store(true, std::memory_order_release);
        }
        end_worker();
    }
    _hard_channel_reset();

    // Cleared before the chords are published untransposed, so a reader
    // never pairs the new chords with the old transpose.
    transpose_.store(0, std::memory_order_relaxed);
    const std::string path = song.path;
    tempo_percent_.store(100, std::memory_order_relaxed);
    const std::size_t n_events = song.timeline->events.size();
    const double length = song.length;
    std::shared_ptr<const SongTimeline> replaced = publish_song(std::move(song));

    reset_channel_active_state();
    forget_song_mix();
    current_song_start_time_.store(EMPTY_TIME, std::memory_order_release);
    paused_elapsed_.store(0.0, std::memory_order_release);
    is_paused_.store(false, std::memory_order_release);
    _apply_transpose_to_chords();
    if (LOAD_MIDI_DEBUG)
        log_debug("[MIDI] Loaded " + path + ": " + std::to_string(n_events) + " events, " + std::to_string(length) +
                  " s");
    return replaced;
}

void MidiRouter::unload_song() {
    if (play_thread_.joinable()) {
        {
            std::lock_guard<OutputLock> lock(_out_lock);
            halt_run_locked(mono_now_ns());
            current_song_start_time_.store(EMPTY_TIME, std::memory_order_release);
        }
        end_worker();
    }
    stop_chord_detection();
    close_timing_record();
    LyricsEngine empty;
    {
        std::lock_guard<std::mutex> lock(lyric_mutex_);
        lyrics_.reset();
        chords_original_.reset();
        chords_.reset();
        chords_detected_ = false;
        std::swap(lyrics_engine_, empty);
        current_song_path_.clear();
        song_tempos_.reset();
    }
    song_events_.reset();
    current_song_length_.store(0.0, std::memory_order_release);
    current_song_start_time_.store(EMPTY_TIME, std::memory_order_release);
    paused_elapsed_.store(0.0, std::memory_order_release);
    is_paused_.store(false, std::memory_order_release);
}

void MidiRouter::play_midi_file(const std::string& path) {
    load_midi_song(path);
    play_from(0.0);
}

// ---- Transport ----------------------------------------------------------------------

void MidiRouter::play_from(double start_at) {
    if ((!song_events_ || song_events_->events.empty())) {
        const std::string path = current_song_path();
        if (!path.empty()) {
            try {
                std::shared_ptr<PreparedSong> song = prepare_song_file(path);
                publish_song(std::move(*song));
            } catch (const std::exception& e) {
                log_debug("[MIDI] Could not prepare " + path + " for playback: " + e.what());
                return;
            }
        }
    }
    if (!song_events_ || song_events_->events.empty()) return;

    end_worker();
    play_stop_event_.store(false, std::memory_order_release);

    const double length = song_length();
    if (!std::isfinite(start_at) || start_at < 0.0) start_at = 0.0;
    if (length > 0.0 && start_at > length) start_at = length;

    // A new run may start before the line the lyric cursor already passed.
    reset_lyric_cursor();
    paused_elapsed_.store(start_at, std::memory_order_release);
    is_paused_.store(false, std::memory_order_release);
    // Provisional until the worker reads the clock itself and publishes the
    // base its deadlines are computed from.
    const std::int64_t now_ns = mono_now_ns();
    const double provisional = static_cast<double>(now_ns) * 1e-9 - start_at;
    {
        std::lock_guard<OutputLock> lock(_out_lock);
        unsent_due_ns_ = std::numeric_limits<std::int64_t>::max();
        run_clock_ = RunClock{};
        run_clock_.before = TempoLine{now_ns, start_at, tempo_scale()};
        run_clock_final_ = false;
        retime_cut_ns_ = RunClock::NO_SWITCH;
        published_clock_.publish(run_clock_);
    }
    current_song_start_time_.store(provisional, std::memory_order_release);
    worker_running_.store(true, std::memory_order_release);
    play_thread_ = std::thread(&MidiRouter::playback_worker, this, song_events_, start_at, provisional);
}

void MidiRouter::end_worker() {
    if (!play_thread_.joinable()) return;
    {
        std::lock_guard<OutputLock> lock(_out_lock);
        halt_run_locked(mono_now_ns());
    }
    play_thread_.join();
}

bool MidiRouter::wait_for_worker(double timeout_s) {
    const double until = mono_now() + timeout_s;
    while (worker_running_.load(std::memory_order_acquire)) {
        if (mono_now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (play_thread_.joinable()) play_thread_.join();
    return true;
}

void MidiRouter::send_channel_cleanup(const MidiMessage* msgs, std::size_t count) {
    for (int ch = 0; ch < 16; ++ch) {
        for (std::size_t i = 0; i < count; ++i) {
            MidiMessage m = msgs[i];
            m.channel = static_cast<std::uint8_t>(ch);
            // A port that refuses one message of a channel gets none of the
            // rest of that channel's clean-up.
            if (!_send_direct(m)) break;
        }
    }
}

void MidiRouter::seek(double position) {
    const double length = song_length();
    if (!std::isfinite(position) || position < 0.0) position = 0.0;
    if (length > 0.0 && position > length) position = length;
    {
        // Under the output lock: once this block ends the worker can send
        // nothing more, and its end-of-song bookkeeping cannot overwrite
        // this state.
        std::lock_guard<OutputLock> lock(_out_lock);
        paused_elapsed_.store(position, std::memory_order_release);
        halt_run_locked(mono_now_ns());
        current_song_start_time_.store(EMPTY_TIME, std::memory_order_release);
        is_paused_.store(true, std::memory_order_release);
    }
    reset_lyric_cursor();
    const MidiMessage cleanup[] = {MidiMessage::pitchwheel(0, 0), cc(0, 1, 0), cc(0, 64, 0), cc(0, 120, 0),
                                   cc(0, 123, 0)};
    send_channel_cleanup(cleanup, std::size(cleanup));
}

void MidiRouter::pause_playback() {
    {
        // The position is read under the output lock too: every event the
        // worker sent lies at or before it, every later one is left for the
        // resumed run, so nothing is lost or sent twice.
        std::lock_guard<OutputLock> lock(_out_lock);
        const double start = current_song_start_time_.load(std::memory_order_acquire);
        if (std::isnan(start)) return;
        // An output that places messages in time may already have committed
        // some due a little after now: the song resumes after the last of
        // them, so none is heard twice. A worker running late may not have
        // handed over every message due before now: the song resumes with
        // the first it had not, at that message's own time (one computed
        // back from the clock might miss it by a rounding).
        const std::int64_t cut_ns = halt_run_locked(mono_now_ns());
        const double position = cut_ns < unsent_due_ns_ ? run_clock_.position_at(cut_ns) : unsent_time_;
        paused_elapsed_.store(std::max(0.0, position), std::memory_order_release);
        current_song_start_time_.store(EMPTY_TIME, std::memory_order_release);
        is_paused_.store(true, std::memory_order_release);
    }
    const MidiMessage cleanup[] = {MidiMessage::pitchwheel(0, 0), cc(0, 1, 0), cc(0, 64, 0)};
    send_channel_cleanup(cleanup, std::size(cleanup));
}

void MidiRouter::stop_playback() {
    {
        std::lock_guard<OutputLock> lock(_out_lock);
        halt_run_locked(mono_now_ns());
        current_song_start_time_.store(EMPTY_TIME, std::memory_order_release);
        is_paused_.store(true, std::memory_order_release);
        paused_elapsed_.store(0.0, std::memory_order_release);
    }
    // Waiting for the worker to end (at most one wait step) rather than for
    // a fixed time: after this no note of the song can follow the panic.
    end_worker();
    reset_lyric_cursor();
    panic();
    const MidiMessage cleanup[] = {cc(0, 64, 0), cc(0, 1, 0), MidiMessage::pitchwheel(0, 0), cc(0, 121, 0),
                                   cc(0, 120, 0), cc(0, 123, 0)};
    send_channel_cleanup(cleanup, std::size(cleanup));
    panic();
}

void MidiRouter::panic() {
    if (synth_child_) synth_child_->send_panic();
    if (!has_out_port()) return;
    for (int ch = 0; ch < 16; ++ch) {
        _send_direct(cc(ch, 120, 0));
        _send_direct(cc(ch, 123, 0));
    }
}

void MidiRouter::set_transpose_for_new_song(int semitones) {
    {
        std::lock_guard<OutputLock> lock(_out_lock);
        transpose_.store(semitones, std::memory_order_relaxed);
    }
    try {
        _apply_transpose_to_chords();
    } catch (...) {
    }
}

void MidiRouter::ring_out() {
    // The internal synthesizer gets the same messages through its port; its
    // own panic would silence the tails too.
    if (!has_out_port()) return;
    // The notes the song itself left on, found when it was prepared.
    if (song_events_)
        for (const HeldNote& held : song_events_->held_at_end)
            _send_to_output(MidiMessage::note_off(held.channel, held.note), true);  // transposed as they were sent
    for (int ch = 0; ch < 16; ++ch) _send_direct(cc(ch, 123, 0));
}

void MidiRouter::_send_gm_reset() {
    MidiMessage m;
    m.type = MsgType::sysex;
    m.payload_size = sizeof(GM_SYSTEM_ON);
    _send_direct(m, GM_SYSTEM_ON, sizeof(GM_SYSTEM_ON));
}

void MidiRouter::_hard_channel_reset() {
    if (!has_out_port()) return;
    _send_gm_reset();
    const MidiMessage reset[] = {cc(0, 121, 0), cc(0, 7, 100),  cc(0, 10, 64),
                                 cc(0, 0, 0),   cc(0, 32, 0),   MidiMessage::program_change(0, 0),
                                 MidiMessage::pitchwheel(0, 0), cc(0, 1, 0)};
    send_channel_cleanup(reset, std::size(reset));
}

void MidiRouter::_handle_song_finished() {
    current_song_start_time_.store(EMPTY_TIME, std::memory_order_release);
    is_paused_.store(false, std::memory_order_release);
    paused_elapsed_.store(0.0, std::memory_order_release);
    close_timing_record();
    emit song_finished();
}

}  // namespace tolvo
