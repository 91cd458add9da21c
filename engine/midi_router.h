#pragma once
// MidiRouter: the one object every MIDI message of the program passes
// through. It opens the ports, plays songs on a worker thread, applies the
// live mix (family volumes, mutes, transpose, normalization), maps the
// control surface, and holds the loaded song's lyrics and chords.
//
// Threads:
// - GUI thread: every public operation unless noted, the event pump
//   (process_events) and every signal.
// - Controller-input thread (RtMidi): only _nano_callback, which queues.
// - Playback worker: sends through the output path under the output lock,
//   queues what it sent, and clears the playing state at the natural end.
// - Chord detection worker (one per loaded song without chord events): reads
//   only its own song, publishes the chords it found under the lyric lock.
// - Lyrics server thread: only lyric_view, get_syllables_for_line,
//   get_active_syllable_at, the lyric/chord getters, current_song_path and
//   the lock-free getters marked "Thread: any".
//
// Locks: `_out_lock` (one send, one change of the output, or the worker's
// end-of-song state change) and the lyric lock (a copy, a replacement or a
// cursor move). Never both at once; nothing waits while holding either.
//
// Outputs that place messages in time (JACK) take the song's messages a
// look-ahead early: the worker's run is moved later by that look-ahead, so
// the position stays on what is heard, and pause, seek, stop, transpose and
// a replaced run make the output drop what it holds for later (under
// `_out_lock`, before their clean-up is sent).
//
// Tempo: song positions, seek, lengths and lyric times stay in song seconds
// (the file's own tempo map) everywhere in the router; what is shown is
// converted to real seconds with the scale (to_real_seconds). A run's map
// from song time to the clock (tempo_clock.h) is guarded by `_out_lock`; a
// live change ends it a moment ahead, after everything the output already
// holds, and the worker adopts the new map when `retime_gen_` moves.
//
// Implementation is spread by area: router_core.cpp (output path,
// pump, shared state), router_ports.cpp (listing, start, stop),
// router_playback.cpp and router_worker.cpp (songs and the
// worker), router_mixing.cpp, router_control.cpp (control surface),
// router_lyrics.cpp, router_health.cpp (outputs that die, the worker's
// priority), router_timing.cpp (the song's timing record),
// router_chord_detection.cpp, router_tempo.cpp and router_beat_clock.cpp (the
// beat clock output).
//
// Beat clock: a port of its own (never one of the song's outputs, so that
// withdrawing the song's held messages at a transpose never takes ticks
// with it), fed by the worker with the song's clock ticks between its
// messages, timed by the same map; Start, Continue with Song Position and
// Stop follow the transport. Guarded by `_out_lock` like the song's output.

#include <QObject>
#include <QString>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lyrics/lyrics_engine.h"
#include "lyrics/song_lyrics.h"
#include "engine/event_queue.h"
#include "engine/fader_pickup.h"
#include "engine/lateness_record.h"
#include "engine/tempo_clock.h"
#include "engine/timing_health.h"
#include "midi/output_port.h"
#include "engine/ports/output_lock.h"
#include "midi/timed_messages.h"
#include "engine/prepared_song.h"

namespace tolvo {

class InternalSynthAudioProxy;
class InternalSynthChild;
class OutputHealth;
class RtMidiInputPort;

// The pseudo output under which the internal synthesizer is offered.
inline constexpr const char* INTERNAL_TSF_NAME = "Tolvo Internal GM (FluidSynth)";

#if defined(_WIN32)
inline constexpr bool is_windows = true;
#else
inline constexpr bool is_windows = false;
#endif

// Build-time switches for diagnostic lines; off in every build we ship.
inline constexpr bool LOAD_MIDI_DEBUG = false;
inline constexpr bool DEBUG_MIDI = false;
inline constexpr bool DEBUG_LYRICS = false;

// What the router knows about one MIDI channel. Thread: GUI only.
struct ChannelRecord {
    std::optional<int> program;
    std::optional<int> volume;           // raw controller 7 from the song
    std::optional<int> volume_adjusted;  // controller 7 as last sent by the mix
    std::optional<int> expression;       // raw controller 11 from the song
    std::optional<int> family;           // 0..7, or -1 for a program outside 0..127
    std::optional<double> last_activity; // mono_now() seconds
};

// A consistent snapshot for the lyrics server, taken under the lyric lock.
struct LyricView {
    std::shared_ptr<const SongLyrics> lyrics;
    std::shared_ptr<const std::vector<ChordSpan>> chords;
    bool chords_detected = false;  // the chords were found in the notes
    std::string song_path;
    std::string current_line;
    std::string next_line;
    std::optional<double> next_line_time;  // when next_line begins
};

// One output the last start opened, and whether the router has since found
// it dead (its synthesizer process ended, its port reported an error or
// vanished, or the JACK server it was on went away).
struct OutputStatus {
    std::string name;
    bool failed = false;
};

// How late the worker's sends were against their scheduled times.
struct SendTimingReport {
    std::size_t events = 0;
    double lateness_median_ms = 0.0;
    double lateness_p99_ms = 0.0;
    double lateness_max_ms = 0.0;
    double drift_ms = 0.0;  // lateness of the last event sent
};

class MidiRouter : public QObject {
    Q_OBJECT

public:
    explicit MidiRouter(QObject* parent = nullptr);
    ~MidiRouter() override;

    // ---- Ports, output path and event pump ---------------------------------

    // Port names as the MIDI system lists them. When no MIDI system works the
    // lists are empty and the reason is logged. Thread: any.
    static std::vector<std::string> available_inputs();
    static std::vector<std::string> available_outputs();

    // Opens the controller input and the outputs. `nano_name` empty or one of
    // the no-controller words means none; `output_name` is one name, a
    // bracketed list literal of names, or empty. The song's channel records
    // survive and the new output receives the mix state (send_mix_state).
    void start(const std::string& nano_name, const std::vector<std::string>& output_names,
               bool use_virtual_output = false);
    void start(const std::string& nano_name, const std::string& output_name, bool use_virtual_output = false);
    // Panic, then closes everything start opened and ends the synthesizer child.
    void stop();

    // One pump: hands queued messages to their handlers, detects the natural
    // end of a song, emits state_changed when a handler reported a change.
    void process_events();
    // Readable once the worker has ended a song by itself (or -1 where it
    // cannot be made): a pump woken by it starts what follows the song at
    // once rather than at its next tick.
    int song_end_fd() const noexcept { return song_end_fd_; }

    // The output path: mute filter (unless bypassed), transposition, send.
    // `payload` carries the SysEx bytes of a sysex message. Thread: GUI or
    // worker. Returns whether a port took the message.
    bool _send_to_output(const MidiMessage& msg, bool bypass_mute = false, const std::uint8_t* payload = nullptr,
                         std::size_t payload_size = 0) noexcept;
    // The direct send: unchanged, unfiltered, still under the output lock.
    bool _send_direct(const MidiMessage& msg, const std::uint8_t* payload = nullptr,
                      std::size_t payload_size = 0) noexcept;
    // Receive path of the controller input. Thread: the input thread.
    void _nano_callback(const MidiMessage& msg) noexcept;

    // Puts `port` in place of the current output (closing the old one). For
    // tools and tests that bring their own output.
    void set_out_port(std::unique_ptr<OutputPort> port);
    bool has_out_port() const;
    std::string out_port_name() const;

    // The outputs of the last start, in sending order. An output found dead
    // stays marked until the next start; when none works anymore a playing
    // song is paused where it was. Thread: GUI.
    const std::vector<OutputStatus>& output_status() const noexcept { return outputs_; }
    // Whether an output is open that the router has not found dead: false
    // without any output, and once every output of the last start failed.
    // Thread: any.
    bool has_working_output() const noexcept { return output_working_.load(std::memory_order_acquire); }
    // The real-time priority the next playback worker asks for: below the
    // JACK threads when the outputs go through JACK. Thread: any.
    int worker_priority() const noexcept { return worker_priority_.load(std::memory_order_relaxed); }

    // ---- Song playback ------------------------------------------------------

    // Loads a song and prepares lyrics, chords and the timeline; resets the
    // output; does not play. Throws (MidiLoadError or std::runtime_error) when
    // the song cannot be loaded; the previous song then stays loaded.
    void load_midi_song(const std::string& path);
    // The slow half of a load: reads, parses and prepares the song. Throws
    // as load_midi_song does. Thread: any; touches no router state.
    static std::shared_ptr<PreparedSong> prepare_song_file(const std::string& path);
    // The quick half: ends a run, resets the output and swaps the song in,
    // not playing. Returns the timeline it replaced, which the caller may
    // let go of on another thread (a big song's memory takes a while to
    // give back).
    std::shared_ptr<const SongTimeline> install_song(PreparedSong&& song);
    // Ends any run and forgets the loaded song (timeline, lyrics, chords,
    // path), as before the first load: a song that failed to load in a set
    // must not leave the one before it ready to play in its place.
    void unload_song();
    void play_midi_file(const std::string& path);
    void play_from(double start_at = 0.0);
    void seek(double position);
    void pause_playback();
    void stop_playback();
    void panic();
    // The soft end of a song that ended by itself: a note-off for every note
    // the song left sounding, then All Notes Off on every channel. No All
    // Sound Off, so release and reverb tails ring out; stop, panic and
    // transpose keep their hard clean-up.
    void ring_out();
    void _send_gm_reset();
    void _hard_channel_reset();
    static TimedMessageList _build_timed_messages(ParsedMidiFilePtr file);
    // Replaces song_events from the song (with its timed list when given) and
    // raises the song length to the last event's time.
    void _build_song_events(ParsedMidiFilePtr file, const TimedMessageList* list = nullptr);
    void _handle_song_finished();

    // The timeline filter, as a pure function: meta events, GM and GM2
    // System On, and drum-channel bank selects are left out.
    static std::vector<TimedMessage> build_song_events(const TimedMessageList& list);

    std::shared_ptr<const SongTimeline> song_events() const { return song_events_; }

    // Records how late each send of the worker leaves, for up to `capacity`
    // sends of the next runs (0 switches recording off). Call while no
    // worker runs; read the report after the worker has ended.
    void enable_send_timing(std::size_t capacity);
    SendTimingReport send_timing_report() const;
    // The recorded lateness of each send, in nanoseconds, in sending order;
    // of the song's messages, and of the beat clock's.
    std::vector<std::int64_t> send_timing_samples() const;
    std::vector<std::int64_t> clock_timing_samples() const;

    // How long the song's last messages are still to be heard when the
    // worker has ended by itself: an output that places messages in time
    // takes them this early. Thread: GUI.
    double output_lookahead_s() const noexcept { return static_cast<double>(output_lookahead_ns()) * 1e-9; }

    // Waits for a running worker to end by itself (true), or gives up after
    // `timeout_s` seconds (false). For tools and tests. Thread: GUI.
    bool wait_for_worker(double timeout_s);

    // ---- Live mixing ----------------------------------------------------------

    void set_family_volume(int family, double value);
    void set_transpose(int semitones);
    // The fixed transpose of a song just loaded, before it plays: nothing of
    // it sounds yet, so no note is ended (the previous song's tails ring on).
    void set_transpose_for_new_song(int semitones);
    void set_channel_active(int channel, bool active);
    void reset_channel_active_state();
    void set_normalize_enabled(bool enabled);
    void _recompute_normalization();
    void _adjust_volume_by_family(int channel);
    bool _should_mute_message(const MidiMessage& msg) const noexcept;
    bool _handle_qmidi_message(const MidiMessage& msg);

    static int _map_program_to_family(int program);
    static std::string _gm_name_for_pc(int program);

    // ---- Tempo -------------------------------------------------------------------

    // The tempo scale in percent, clamped to 25..200 (100: the file's own
    // tempo map). While a song plays the change takes effect a moment ahead,
    // after the messages the output already holds, with the song position
    // continuous: no note is lost, repeated or left hanging. Thread: GUI.
    void set_tempo_percent(int percent);
    // The fixed tempo of a song just loaded, before it plays (a load resets
    // the scale to 100 like the transpose to 0). Thread: GUI.
    void set_tempo_for_new_song(int percent);
    // Thread: any.
    int tempo_percent() const noexcept { return tempo_percent_.load(std::memory_order_relaxed); }
    double tempo_scale() const noexcept { return tempo_scale_of(tempo_percent()); }
    // Song seconds as heard at the current scale, and back. Thread: any.
    double to_real_seconds(double song_seconds) const noexcept { return song_seconds / tempo_scale(); }
    double to_song_seconds(double real_seconds) const noexcept { return real_seconds * tempo_scale(); }
    // The song's tempo at the current position times the scale, in beats
    // per minute; 0 without a song. Thread: any (lyric lock).
    double current_bpm() const;

    // ---- Beat clock -------------------------------------------------------------

    // The output that gets the MIDI beat clock: a listed output, the own
    // virtual output VIRTUAL_CLOCK_OUTPUT_NAME, or empty for none. Opened at
    // once and again at every start (a device change, a JACK server back).
    // A song playing when it opens gets the ticks from the next sixteenth
    // on; Start or Continue come with its next run. Thread: GUI.
    void set_clock_output(const std::string& name);
    const std::string& clock_output() const noexcept { return clock_output_name_; }
    // Whether a clock output is open. Thread: any.
    bool has_clock_port() const noexcept { return has_clock_port_.load(std::memory_order_acquire); }
    // Puts `port` in as the clock output (null: none) until the next start
    // or stop, for tools and tests that bring their own. Thread: GUI.
    void set_clock_port(std::unique_ptr<OutputPort> port);

    // ---- Control surface ------------------------------------------------------

    bool _handle_nano_message(const MidiMessage& msg);

    // Soft takeover of the surface's family faders (on by default).
    void set_fader_pickup_enabled(bool enabled) noexcept { fader_pickup_.set_enabled(enabled); }
    bool fader_pickup_enabled() const noexcept { return fader_pickup_.enabled(); }
    // Where a family's fader stands while it has not yet picked up the
    // family's volume; empty while it has control.
    std::optional<int> fader_waiting_position(int family) const noexcept {
        return fader_pickup_.waiting_position(family);
    }

    // ---- Timing health ---------------------------------------------------------

    // How late the current song's messages left the worker. Thread: any.
    TimingSummary timing_health() const noexcept { return timing_health_.summary(); }

    // ---- Lyrics and chords ----------------------------------------------------

    // Extracts the lyrics of `file` (from `list` when given) and publishes
    // them, replacing the current song's.
    void load_lyrics_from_mid(ParsedMidiFilePtr file, const TimedMessageList* list = nullptr);
    // Extracts the chords and publishes them with the current transpose.
    void _extract_chords_from_mid(ParsedMidiFilePtr file, const TimedMessageList* list = nullptr);
    void _apply_transpose_to_chords();
    static std::string _transpose_note_name(const std::string& note, int semitones);
    static std::string _transpose_chord_label(const std::string& label, int semitones);

    // Thread: any (lyric lock).
    LyricView lyric_view(double elapsed);
    std::vector<LyricSegment> get_syllables_for_line(int line_index) const;
    std::optional<LyricSegment> get_active_syllable_at(double t) const;
    std::shared_ptr<const SongLyrics> lyrics() const;
    std::shared_ptr<const std::vector<ChordSpan>> chords() const;
    std::shared_ptr<const std::vector<ChordSpan>> chords_original() const;
    // Whether the current chords were found in the notes (the song names
    // none), and the key the chords are spelled in.
    bool chords_detected() const;
    MusicalKey chord_key() const;
    // Waits until the chord detection started by the last load has ended
    // (true), or gives up after `timeout_s` seconds. For tools and tests.
    bool wait_for_chord_detection(double timeout_s);
    std::string current_song_path() const;
    void set_current_song_path(const std::string& path);

    // ---- Shared playback state: lock-free, Thread: any ----------------------

    // While playing, where the run's map has the song now (in song
    // seconds); else paused_elapsed.
    double song_position() const noexcept;
    bool is_playing() const noexcept;
    bool is_paused() const noexcept { return is_paused_.load(std::memory_order_acquire); }
    double song_length() const noexcept { return current_song_length_.load(std::memory_order_acquire); }
    double paused_elapsed() const noexcept { return paused_elapsed_.load(std::memory_order_acquire); }
    std::optional<double> current_song_start_time() const noexcept;
    int transpose_value() const noexcept { return transpose_.load(std::memory_order_relaxed); }
    int family_volume_value(int family) const noexcept;
    bool channel_active(int channel) const noexcept;
    // Forgets the position of a song that is not playing: start time empty,
    // paused_elapsed 0. Thread: GUI.
    void clear_position() noexcept;

    // ---- Mixing state: Thread: GUI ------------------------------------------

    std::array<ChannelRecord, 16> channel_state{};
    int family_volume_cc_start = 0;
    bool normalize_enabled = false;
    double normalize_factor = 1.0;

    // The internal synthesizer's audio settings while a child runs, else null.
    InternalSynthAudioProxy* internal_synth = nullptr;
    InternalSynthChild* synth_child() const noexcept { return synth_child_.get(); }
    // Why the last start of the internal synthesizer failed; empty when it
    // started or was not wanted.
    const std::string& synth_start_error() const noexcept { return synth_start_error_; }
    // What the performer should know about the last start that is no
    // failure: the stored SoundFont was missing and the default stood in.
    const std::string& synth_start_notice() const noexcept { return synth_start_notice_; }

    RouterEventQueue& event_queue() noexcept { return event_queue_; }

signals:
    void state_changed();
    void song_finished();
    void control_action(const QString& action);
    void nano_activity(const QString& text);
    // The router found an output dead (output_status says which).
    void outputs_changed();

private:
    struct WatchedPort {
        std::string name;
        OutputHealth* port;  // owned by out_port_; asked only on the GUI thread
        bool system;         // a port of another program, which may vanish
        std::uint64_t reported_drops = 0;
    };
    // The worker's timing of one song message: when it was meant to leave
    // (its lateness is measured against that) and when it is due at the
    // output. The output's current look-ahead is handed back in lookahead_ns.
    struct SongSend {
        std::int64_t send_ns = 0;
        std::int64_t due_ns = 0;
        std::int64_t next_due_ns = 0;  // of the message after this one (INT64_MAX: none)
        double next_time = 0.0;        // its time in the song
        std::int64_t lookahead_ns = 0;
        std::uint32_t gen = 0;         // the tempo change the worker's map follows
        bool retimed = false;          // the send was refused: a newer change is pending
    };

    static void nano_input_handler(void* self, const std::uint8_t* bytes, std::size_t size) noexcept;
    // The output path; `song` is set for the worker's messages only.
    bool output_path(const MidiMessage& msg, bool bypass_mute, const std::uint8_t* payload,
                     std::size_t payload_size, SongSend* song) noexcept;
    // Transposes (when asked) and sends, under the output lock: a transpose
    // change, made under the same lock, then falls cleanly between two sends.
    bool send_locked(const MidiMessage& msg, bool transpose, const std::uint8_t* payload, std::size_t payload_size,
                     SongSend* song) noexcept;
    // Ends the worker's run: it sends nothing more, and the output forgets
    // the song messages it was handed early and has not delivered yet (due
    // from `from_ns` on). Returns the due time from which on nothing of the
    // run was delivered. With _out_lock held.
    std::int64_t halt_run_locked(std::int64_t from_ns) noexcept;
    // The mix's volume and mute sends: at once, and while a song plays
    // also behind the song messages already handed to the output, so that
    // none of them overrides the mix. Thread: GUI.
    bool send_mix(const MidiMessage& msg) noexcept;
    // How early the output wants the song's messages. Thread: worker or GUI.
    std::int64_t output_lookahead_ns() const noexcept;
    void replace_out_port(std::unique_ptr<OutputPort> port, std::vector<WatchedPort> watched);
    void start_internal_synth(std::unique_ptr<OutputPort>& internal_port);
    void open_controller(const std::string& nano_name);
    void housekeeping();
    // Finds outputs that died since the last look (router_health.cpp).
    void check_outputs();
    void mark_output_failed(const std::string& name, const std::string& why);
    void update_output_working();
    void choose_worker_priority();

    // Returns the timeline it replaced, for the caller to let go of.
    std::shared_ptr<const SongTimeline> publish_song(PreparedSong&& song);
    void end_worker();
    void playback_worker(std::shared_ptr<const SongTimeline> timeline, double start_at, double provisional_start);
    // The worker takes the map of a tempo change and the index to go on
    // from (router_worker.cpp).
    void adopt_retime(SongSend& song, RunClock& clock, const std::vector<TimedMessage>& events,
                      std::size_t& index, const std::vector<double>& ticks, std::size_t& tick) noexcept;
    // How far ahead of now a live tempo change takes effect. With _out_lock held.
    std::int64_t retime_guard_ns() const noexcept;
    // How early the worker hands messages over: the longer of the song's
    // output's and the clock output's look-ahead. With _out_lock held.
    std::int64_t lookahead_locked() const noexcept;
    // The worker's clock messages (router_beat_clock.cpp): sent to the clock
    // output at song->due_ns unless the run has ended or, unless `any_map`,
    // a tempo change has replaced the map it was timed by. True when it
    // was not refused (also when no clock output is open).
    bool send_clock(const MidiMessage& msg, SongSend& song, bool any_map = false) noexcept;
    // What the clock output gets when a run starts at `start_at`: Start
    // from the top, else Song Position and Continue. Returns the first
    // tick of the run.
    std::size_t start_clock(const std::vector<double>& ticks, double start_at, SongSend& song) noexcept;
    // The clock's part of ending a run (with _out_lock held): its held
    // ticks from `from_ns` on are dropped and, when a song was playing,
    // Stop follows at once.
    void halt_clock_locked(std::int64_t from_ns) noexcept;
    void replace_clock_port(std::unique_ptr<OutputPort> port);
    void open_clock_output();
    void finish_run_naturally() noexcept;
    void send_channel_cleanup(const MidiMessage* msgs, std::size_t count);
    void apply_family_volume(int family, int value);
    // Writes the song's timing figures to the log once, then starts a new record.
    void close_timing_record();
    // Sends what the mix knows of each channel (program, mixed volume,
    // expression, mutes) to the output, as for an output opened in mid-song.
    // Thread: GUI.
    void send_mix_state();
    // Clears what the mix learned from the previous song (channel records,
    // normalization factor, played messages not yet handled). Thread: GUI.
    void forget_song_mix();
    void reset_lyric_cursor();
    // Chord detection for a song without chord events: one worker thread per
    // song, started by publish_song and cancelled by the next one.
    void start_chord_detection(ParsedMidiFilePtr file, std::optional<MusicalKey> key_signature,
                               std::shared_ptr<const std::vector<ChordSpan>> replaces);
    void stop_chord_detection();
    void chord_detection_worker(ParsedMidiFilePtr file, std::optional<MusicalKey> key_signature,
                                std::shared_ptr<const std::vector<ChordSpan>> replaces,
                                std::shared_ptr<std::atomic<bool>> cancel);
    // Rebuilds `chords_` from the original list, the key and the transpose.
    // Thread: GUI or the chord detection worker.
    void publish_transposed_chords();

    // Ports and the synthesizer child.
    std::unique_ptr<RtMidiInputPort> nano_in_;
    std::unique_ptr<OutputPort> out_port_;      // guarded by _out_lock
    std::unique_ptr<OutputPort> clock_port_;    // guarded by _out_lock
    std::atomic<bool> has_clock_port_{false};   // clock_port_ != null
    std::string clock_output_name_;             // GUI thread
    std::atomic<bool> has_out_port_{false};     // out_port_ != null, for readers that need no lock
    std::vector<WatchedPort> watched_ports_;    // RtMidi ports inside out_port_; GUI thread
    std::unique_ptr<InternalSynthChild> synth_child_;
    bool synth_child_watched_ = false;
    std::vector<OutputStatus> outputs_;         // GUI thread
    std::atomic<bool> output_working_{false};   // written on the GUI thread, read anywhere
    std::atomic<int> worker_priority_;
    std::string synth_start_error_;
    std::string synth_start_notice_;
    mutable OutputLock _out_lock;
    RouterEventQueue event_queue_;

    // Mixing state shared with the worker and the lyrics server.
    std::array<std::atomic<int>, 8> family_volume_;
    std::array<std::atomic<bool>, 16> channel_active_;
    std::atomic<int> transpose_{0};

    // Song and playback.
    std::shared_ptr<const SongTimeline> song_events_;  // replaced only while no worker runs
    std::atomic<double> current_song_length_{0.0};
    std::atomic<double> current_song_start_time_;      // NaN while not playing
    std::atomic<double> paused_elapsed_{0.0};
    std::atomic<bool> is_paused_{false};
    std::atomic<bool> play_stop_event_{false};
    // Due time of the first message the running worker has not handed to
    // the output yet; a pause resumes there at the latest. Guarded by _out_lock.
    std::int64_t unsent_due_ns_ = std::numeric_limits<std::int64_t>::max();
    double unsent_time_ = 0.0;  // that message's time in the song
    // The tempo scale; written under _out_lock. The running run's map (its
    // start is provisional until the worker sets its own), and the earliest
    // cut of changes the worker has not adopted yet: guarded by _out_lock.
    std::atomic<int> tempo_percent_{100};
    RunClock run_clock_;
    bool run_clock_final_ = false;
    std::int64_t retime_cut_ns_ = RunClock::NO_SWITCH;
    std::int64_t retime_clock_cut_ns_ = RunClock::NO_SWITCH;  // the same for the clock output
    std::atomic<std::uint32_t> retime_gen_{0};
    PublishedClock published_clock_;  // run_clock_ for the lock-free position readers
    std::atomic<bool> worker_running_{false};
    std::thread play_thread_;
    std::atomic<std::uint64_t> natural_ends_{0};  // runs the worker finished by itself
    int song_end_fd_ = -1;                        // an eventfd the worker counts natural ends on
    std::uint64_t seen_natural_ends_ = 0;
    std::uint64_t stale_playback_before_ = 0;  // played messages of an earlier song; GUI thread

    // Send timing capture of the song's messages and of the clock's
    // (written by the worker only, read after it ended).
    LatenessRecord send_lateness_;
    LatenessRecord clock_lateness_;

    // The current song's timing record, bumped by the worker.
    TimingHealth timing_health_;

    FaderPickup fader_pickup_;

    // Counters the worker bumps and the pump reports.
    std::atomic<std::uint64_t> failed_sends_{0};
    std::uint64_t reported_failed_sends_ = 0;
    std::uint64_t reported_drops_ = 0;
    unsigned pump_count_ = 0;

    // Lyrics and chords, guarded by lyric_mutex_.
    mutable std::mutex lyric_mutex_;
    std::shared_ptr<const SongLyrics> lyrics_;
    std::shared_ptr<const std::vector<ChordSpan>> chords_original_;
    std::shared_ptr<const std::vector<ChordSpan>> chords_;
    MusicalKey chord_key_;
    bool chords_detected_ = false;
    LyricsEngine lyrics_engine_;
    std::string current_song_path_;
    std::shared_ptr<const std::vector<TempoPoint>> song_tempos_;  // the loaded song's Set Tempo list

    // The chord detection worker (GUI thread starts, cancels and joins it).
    std::thread chord_thread_;
    std::shared_ptr<std::atomic<bool>> chord_cancel_;
    std::atomic<bool> chord_detection_running_{false};
};

}  // namespace tolvo
