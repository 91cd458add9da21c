// MidiRouter: the beat clock output. The worker sends the song's clock
// ticks between its messages (router_worker.cpp); here are the port and the
// transport messages around a run.

#include <algorithm>
#include <cmath>

#include "core/logging.h"
#include "core/tolvo_core.h"
#include "engine/midi_router.h"
#include "engine/playback_clock.h"
#include "engine/ports/output_ports.h"
#include "midi/beat_clock.h"

namespace tolvo {

void MidiRouter::set_clock_output(const std::string& name) {
    clock_output_name_ = name == INTERNAL_TSF_NAME ? std::string() : name;
    if (name == INTERNAL_TSF_NAME) log_debug("[MIDI] The internal synthesizer takes no beat clock");
    open_clock_output();
}

void MidiRouter::open_clock_output() {
    std::unique_ptr<OutputPort> port;
    const std::string& name = clock_output_name_;
    if (!name.empty()) {
        std::string error;
        OpenedOutput opened = name == VIRTUAL_CLOCK_OUTPUT_NAME ? open_virtual_output(name, error)
                                                                : open_system_output(name, error);
        if (opened.port) {
            log_debug("[MIDI] Clock output: " + name);
            port = std::move(opened.port);
        } else {
            log_debug("[MIDI] Could not open clock output '" + name + "': " + error);
        }
    }
    replace_clock_port(std::move(port));
}

void MidiRouter::set_clock_port(std::unique_ptr<OutputPort> port) {
    // Not a choice to open again: it lasts until the next start.
    clock_output_name_.clear();
    replace_clock_port(std::move(port));
}

void MidiRouter::replace_clock_port(std::unique_ptr<OutputPort> port) {
    {
        std::lock_guard<OutputLock> lock(_out_lock);
        // A receiver following the old port must not keep running on.
        halt_clock_locked(mono_now_ns());
        clock_port_.swap(port);
        has_clock_port_.store(clock_port_ != nullptr, std::memory_order_release);
    }
    // Closed outside the lock, as the song's output is.
    if (port) port->close();
}

std::int64_t MidiRouter::lookahead_locked() const noexcept {
    const std::int64_t song = out_port_ ? out_port_->lookahead_ns() : 0;
    const std::int64_t clock = clock_port_ ? clock_port_->lookahead_ns() : 0;
    return std::max(song, clock);
}

bool MidiRouter::send_clock(const MidiMessage& msg, SongSend& song, bool any_map) noexcept {
    std::lock_guard<OutputLock> lock(_out_lock);
    if (play_stop_event_.load(std::memory_order_acquire)) return false;
    if (!any_map && song.gen != retime_gen_.load(std::memory_order_relaxed)) {
        song.retimed = true;
        return false;
    }
    if (clock_port_) {
        clock_lateness_.add(mono_now_ns() - song.send_ns);
        clock_port_->send_at(msg, nullptr, 0, song.due_ns);
    }
    song.lookahead_ns = lookahead_locked();
    return true;
}

std::size_t MidiRouter::start_clock(const std::vector<double>& ticks, double start_at, SongSend& song) noexcept {
    const std::size_t first = beat_clock_resume_index(ticks, start_at);
    if (!has_clock_port()) return first;
    // From the top the receiver starts with the first tick; anywhere else
    // it is told where the next sixteenth lies, and the ticks take up there.
    if (start_at <= 0.0) {
        send_clock(MidiMessage::realtime(CLOCK_START), song, true);
    } else {
        send_clock(MidiMessage::song_position(static_cast<int>(first / CLOCK_TICKS_PER_SIXTEENTH)), song, true);
        send_clock(MidiMessage::realtime(CLOCK_CONTINUE), song, true);
    }
    return first;
}

void MidiRouter::halt_clock_locked(std::int64_t from_ns) noexcept {
    if (!clock_port_) return;
    clock_port_->drop_scheduled(from_ns);
    if (!std::isnan(current_song_start_time_.load(std::memory_order_acquire)))
        clock_port_->send(MidiMessage::realtime(CLOCK_STOP), nullptr, 0);
}

}  // namespace tolvo
