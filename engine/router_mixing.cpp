// MidiRouter: the live mix. Family and melody volumes, drum-based
// normalization, channel mutes, transpose, and the bookkeeping of every
// played message. Thread: GUI, except _should_mute_message (also the worker).

#include <cmath>

#include "core/families.h"
#include "engine/midi_router.h"
#include "engine/playback_clock.h"

namespace tolvo {

namespace {

// Rounds halves to the even neighbour (62.5 -> 62, 63.5 -> 64), the rule the
// volume formulas are stated in; the default floating-point rounding mode
// does exactly that.
int round_even(double x) { return static_cast<int>(std::nearbyint(x)); }

int clamp127(int v) { return v < 0 ? 0 : (v > 127 ? 127 : v); }

// Used when a channel is unmuted before its song sent these controllers:
// the hard channel reset's volume and the General MIDI expression default.
constexpr int DEFAULT_VOLUME = 100;
constexpr int DEFAULT_EXPRESSION = 127;

}  // namespace

int MidiRouter::_map_program_to_family(int program) { return map_program_to_family(program); }
std::string MidiRouter::_gm_name_for_pc(int program) { return gm_name_for_pc(program); }

bool MidiRouter::_should_mute_message(const MidiMessage& msg) const noexcept {
    if (!msg.has_channel() || msg.channel > 15) return false;
    if (channel_active_[msg.channel].load(std::memory_order_relaxed)) return false;
    switch (msg.type) {
        case MsgType::note_on: return msg.velocity() > 0;
        case MsgType::note_off: return false;
        case MsgType::control_change: {
            // Sustain off and the all-off controllers must reach a muted
            // channel, or notes it already sounds would never end.
            const int c = msg.control();
            return !(c == 64 || c == 120 || c == 121 || c == 123);
        }
        default: return false;
    }
}

void MidiRouter::_adjust_volume_by_family(int channel) {
    if (channel < 0 || channel > 15) return;
    ChannelRecord& rec = channel_state[static_cast<std::size_t>(channel)];
    if (!rec.volume) return;
    int v = *rec.volume;
    if (normalize_enabled && normalize_factor != 1.0) v = clamp127(round_even(v * normalize_factor));
    if (rec.family && *rec.family >= 0 && *rec.family <= 7)
        v = round_even(static_cast<double>(v) * family_volume_value(*rec.family) / 127.0);
    if (channel == MELODY_CHANNEL)
        v = round_even(static_cast<double>(v) * (family_volume_value(MELODY_FAMILY_INDEX) / 127.0));
    v = clamp127(v);
    rec.volume_adjusted = v;
    send_mix(MidiMessage::control_change(channel, 7, v));
}

void MidiRouter::_recompute_normalization() {
    double factor = 1.0;
    if (normalize_enabled) {
        const std::optional<int>& drums = channel_state[9].volume;
        if (drums && *drums > 0) {
            factor = 127.0 / *drums;
            if (factor < 0.5) factor = 0.5;
            if (factor > 4.0) factor = 4.0;
        }
    }
    normalize_factor = factor;
    for (int ch = 0; ch < 16; ++ch)
        if (channel_state[static_cast<std::size_t>(ch)].volume) _adjust_volume_by_family(ch);
}

void MidiRouter::set_normalize_enabled(bool enabled) {
    normalize_enabled = enabled;
    _recompute_normalization();
}

void MidiRouter::set_family_volume(int family, double value) {
    if (family < 0 || family > 7) return;
    int v = std::isfinite(value) ? static_cast<int>(std::trunc(std::fmax(-1.0, std::fmin(value, 128.0)))) : 0;
    v = clamp127(v);
    // A change from anywhere but the fader leaves the fader behind; an echo
    // of the value the family already has changes nothing.
    if (v != family_volume_value(family)) fader_pickup_.release(family);
    apply_family_volume(family, v);
}

void MidiRouter::apply_family_volume(int family, int v) {
    family_volume_[static_cast<std::size_t>(family)].store(v, std::memory_order_relaxed);
    for (int ch = 0; ch < 16; ++ch) {
        const ChannelRecord& rec = channel_state[static_cast<std::size_t>(ch)];
        if (rec.family && *rec.family == family) {
            _adjust_volume_by_family(ch);
        } else if (family == MELODY_FAMILY_INDEX && ch == MELODY_CHANNEL) {
            _adjust_volume_by_family(ch);
        }
    }
    emit state_changed();
}

void MidiRouter::set_transpose(int semitones) {
    // A note-off sent after the change would carry another note number than
    // its note-on, so every sounding note is ended. The new value is stored
    // first, under the output lock that every send transposes under: a note
    // sent afterwards already has the new pitch (and so will its note-off).
    // Notes of the old pitch that the output holds for later are forgotten,
    // so none of them sounds after the panic.
    {
        std::lock_guard<OutputLock> lock(_out_lock);
        transpose_.store(semitones, std::memory_order_relaxed);
        if (out_port_) out_port_->drop_scheduled(mono_now_ns());
    }
    try {
        panic();
    } catch (...) {
    }
    try {
        _apply_transpose_to_chords();
    } catch (...) {
    }
}

void MidiRouter::set_channel_active(int channel, bool active) {
    if (channel < 0 || channel > 15) return;
    const auto ch = static_cast<std::size_t>(channel);
    channel_active_[ch].store(active, std::memory_order_relaxed);
    ChannelRecord& rec = channel_state[ch];
    if (!active) {
        // A volume of the song arriving after these zeros would unmute it.
        send_mix(MidiMessage::control_change(channel, 7, 0));
        send_mix(MidiMessage::control_change(channel, 11, 0));
        rec.volume_adjusted = 0;
        return;
    }
    if (rec.volume) {
        _adjust_volume_by_family(channel);
    } else {
        // Muted before the song set a volume: without a value to go back to,
        // the channel would stay at the mute's 0 until the song happens to
        // send one. Restore the level the hard reset gave it, through the mix.
        rec.volume = DEFAULT_VOLUME;
        _adjust_volume_by_family(channel);
        rec.volume.reset();
    }
    _send_to_output(MidiMessage::control_change(channel, 11, rec.expression.value_or(DEFAULT_EXPRESSION)), true);
}

void MidiRouter::send_mix_state() {
    if (!has_out_port()) return;
    // A freshly opened output knows nothing of the song: without its
    // programs it plays every part as a piano, and without the mixed levels
    // it plays them as the file wrote them. Muted channels get the mute's
    // zeros, so their sounding notes stay silent there too.
    for (int ch = 0; ch < 16; ++ch) {
        const ChannelRecord& rec = channel_state[static_cast<std::size_t>(ch)];
        if (rec.program) _send_direct(MidiMessage::program_change(ch, *rec.program));
        if (!channel_active(ch)) {
            _send_direct(MidiMessage::control_change(ch, 7, 0));
            _send_direct(MidiMessage::control_change(ch, 11, 0));
            continue;
        }
        if (rec.volume) _adjust_volume_by_family(ch);
        if (rec.expression) _send_direct(MidiMessage::control_change(ch, 11, *rec.expression));
    }
}

void MidiRouter::forget_song_mix() {
    // Messages the previous song's worker sent but the pump has not handled
    // yet would record its volumes again (and send them mixed) after the
    // reset. The worker has ended, so all of them are older than this.
    stale_playback_before_ = event_queue_.next_seq();
    // The hard reset gave every channel its default level again; what the
    // previous song set must not come back through an unmute or the drum
    // normalization. Activity is kept so that rows fade out as they were.
    for (ChannelRecord& rec : channel_state) {
        rec.program.reset();
        rec.volume.reset();
        rec.volume_adjusted.reset();
        rec.expression.reset();
        rec.family.reset();
    }
    normalize_factor = 1.0;
}

void MidiRouter::reset_channel_active_state() {
    for (auto& a : channel_active_) a.store(true, std::memory_order_relaxed);
}

bool MidiRouter::_handle_qmidi_message(const MidiMessage& msg) {
    if (!has_out_port()) return false;
    // A muted channel's controllers are not recorded, so unmuting returns to
    // the values from before the mute.
    if (_should_mute_message(msg)) return false;
    if (msg.is_meta() || !msg.has_channel() || msg.channel > 15) return false;
    ChannelRecord& rec = channel_state[msg.channel];
    if (msg.type == MsgType::control_change && msg.control() == 7) {
        rec.volume = msg.data2;
        if (normalize_enabled && msg.channel == 9) {
            _recompute_normalization();
        } else {
            _adjust_volume_by_family(msg.channel);
        }
        return true;
    }
    if (msg.type == MsgType::control_change && msg.control() == 11) {
        rec.expression = msg.data2;
        return true;
    }
    if (msg.type == MsgType::program_change) {
        rec.program = msg.program();
        rec.family = msg.channel == 9 ? 0 : _map_program_to_family(msg.program());
    }
    rec.last_activity = mono_now();
    return true;
}

}  // namespace tolvo
