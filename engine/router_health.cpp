// MidiRouter: noticing outputs that died, and the playback worker's
// real-time priority for the outputs of a start. Thread: GUI.

#include <algorithm>

#include "core/logging.h"
#include "engine/midi_router.h"
#include "engine/playback_clock.h"
#include "engine/ports/jack_server_watch.h"
#include "engine/ports/rtmidi_backend.h"
#include "engine/ports/output_health.h"
#include "synth/internal_synth_child.h"

namespace tolvo {

void MidiRouter::mark_output_failed(const std::string& name, const std::string& why) {
    for (OutputStatus& o : outputs_) {
        if (o.name != name || o.failed) continue;
        o.failed = true;
        log_debug("[MIDI] Output '" + name + "' failed: " + why + "; choose it again to reopen it");
    }
}

void MidiRouter::update_output_working() {
    const bool all_failed = !outputs_.empty() && std::all_of(outputs_.begin(), outputs_.end(),
                                                             [](const OutputStatus& o) { return o.failed; });
    output_working_.store(has_out_port() && !all_failed, std::memory_order_release);
}

void MidiRouter::check_outputs() {
    const auto failed_count = [this] {
        return static_cast<std::size_t>(
            std::count_if(outputs_.begin(), outputs_.end(), [](const OutputStatus& o) { return o.failed; }));
    };
    const auto before = failed_count();

    std::string status;
    if (synth_child_ && synth_child_watched_ && synth_child_->has_exited(&status)) {
        synth_child_watched_ = false;
        log_debug("[MIDI] Internal synthesizer process ended unexpectedly (" + status +
                  "); it is started afresh with the next device start");
        mark_output_failed(INTERNAL_TSF_NAME, "the synthesizer process ended");
    }

    bool look_for_vanished = false;
    std::string text;
    for (WatchedPort& w : watched_ports_) {
        if (!w.port) continue;
        if (w.port->server_gone()) {
            mark_output_failed(w.name, "the JACK server has gone");
            continue;
        }
        // RtMidi reports a send that could not be delivered (a server that
        // no longer takes messages fills the port's buffer) this way.
        if (w.port->errors().take_first_unreported(text)) mark_output_failed(w.name, text);
        // A full buffer loses messages but the port still works: told, not
        // marked failed.
        const std::uint64_t drops = w.port->dropped();
        if (drops != w.reported_drops) {
            log_debug("[MIDI] Output '" + w.name + "' dropped " + std::to_string(drops - w.reported_drops) +
                      " message(s): its buffer was full or a message too large");
            w.reported_drops = drops;
        }
        if (w.system) look_for_vanished = true;
    }
    if (look_for_vanished) {
        // The other program's port can go without a word to us: JACK just
        // drops the connection. Its absence from the list tells.
        std::string error;
        const std::vector<std::string> listed = list_rtmidi_ports(PortDirection::output, error);
        if (error.empty()) {
            for (const WatchedPort& w : watched_ports_)
                if (w.system && std::find(listed.begin(), listed.end(), w.name) == listed.end())
                    mark_output_failed(w.name, "the port is gone");
        }
    }

    const auto now_failed = failed_count();
    if (now_failed == before) return;
    update_output_working();
    if (now_failed == outputs_.size() && is_playing()) {
        // Nothing can be heard anymore; a running clock and a lit Play
        // button would tell the performer otherwise.
        pause_playback();
        log_debug("[MIDI] No output works anymore; playback paused");
    }
    emit outputs_changed();
    emit state_changed();
}

void MidiRouter::choose_worker_priority() {
    int priority = DEFAULT_WORKER_PRIORITY;
    if (has_out_port() && rtmidi_uses_jack()) {
        // Every message of ours reaches the server through a JACK client's
        // process thread; a worker above those threads could hold up the
        // very cycle that delivers its messages. One step below them is
        // still above every ordinary thread; with a server that does not
        // run in real time, the lowest real-time priority is.
        const int jack = jack_client_thread_priority();
        priority = std::max(1, jack - 1);
    }
    worker_priority_.store(priority, std::memory_order_relaxed);
}

}  // namespace tolvo
