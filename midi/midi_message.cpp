/*
 * Builds MidiMessage values through factory functions that mask the channel to 4 bits and data
 * bytes to 7. It encodes a message into the one to three bytes it takes on a MIDI line, and
 * decodes channel messages back through the same factories, so decoded and built messages look
 * alike. Pitch bend is held as a signed value centred on 0 and Song Position as a count of
 * sixteenths, and both are clamped to 14 bits when built.
 */
#include "midi/midi_message.h"

namespace tolvo {

namespace {
// Masks rather than checks: channel 17 becomes 1 and note 200 becomes 72.
MidiMessage channel_msg(MsgType t, int ch, int d1, int d2) noexcept {
    MidiMessage m;
    m.type = t;
    m.channel = static_cast<std::uint8_t>(ch & 0x0F);
    m.data1 = static_cast<std::uint8_t>(d1 & 0x7F);
    m.data2 = static_cast<std::uint8_t>(d2 & 0x7F);
    return m;
}
}  // namespace

MidiMessage MidiMessage::note_on(int ch, int note, int vel) noexcept {
    return channel_msg(MsgType::note_on, ch, note, vel);
}
MidiMessage MidiMessage::note_off(int ch, int note, int vel) noexcept {
    return channel_msg(MsgType::note_off, ch, note, vel);
}
MidiMessage MidiMessage::control_change(int ch, int control, int value) noexcept {
    return channel_msg(MsgType::control_change, ch, control, value);
}
MidiMessage MidiMessage::program_change(int ch, int program) noexcept {
    return channel_msg(MsgType::program_change, ch, program, 0);
}
MidiMessage MidiMessage::aftertouch(int ch, int value) noexcept {
    return channel_msg(MsgType::aftertouch, ch, value, 0);
}
MidiMessage MidiMessage::polytouch(int ch, int note, int value) noexcept {
    return channel_msg(MsgType::polytouch, ch, note, value);
}
MidiMessage MidiMessage::pitchwheel(int ch, int pitch) noexcept {
    // The data bytes stay 0; the bend lives in value, clamped to the signed 14-bit range.
    MidiMessage m = channel_msg(MsgType::pitchwheel, ch, 0, 0);
    if (pitch < -8192) pitch = -8192;
    if (pitch > 8191) pitch = 8191;
    m.value = pitch;
    return m;
}
MidiMessage MidiMessage::meta_message(MetaKind kind, std::uint8_t type_byte) noexcept {
    MidiMessage m;
    m.type = MsgType::meta;
    m.meta_kind = kind;
    m.meta_type = type_byte;
    return m;
}

MidiMessage MidiMessage::realtime(std::uint8_t status) noexcept {
    MidiMessage m;
    m.type = MsgType::system;
    m.data1 = status;
    return m;
}
MidiMessage MidiMessage::song_position(int sixteenths) noexcept {
    MidiMessage m;
    m.type = MsgType::system;
    m.data1 = SONG_POSITION;
    // Clamped to 0..0x3FFF, the most that two 7-bit data bytes can carry.
    m.value = sixteenths < 0 ? 0 : (sixteenths > 0x3FFF ? 0x3FFF : sixteenths);
    return m;
}

std::size_t encode_short_message(const MidiMessage& msg, std::uint8_t out[3]) noexcept {
    const std::uint8_t ch = msg.channel & 0x0F;
    switch (msg.type) {
        case MsgType::system:
            out[0] = msg.data1;
            // The count goes out low 7 bits first: 200 sixteenths gives 72, then 1.
            if (msg.data1 == SONG_POSITION) {
                out[1] = static_cast<std::uint8_t>(msg.value & 0x7F);
                out[2] = static_cast<std::uint8_t>((msg.value >> 7) & 0x7F);
                return 3;
            }
            // Only the real-time bytes have no data; anything else would go
            // out as a status byte its receiver waits to complete.
            return msg.data1 >= 0xF8 ? 1 : 0;
        // The four kinds with two data bytes set only the status here and share the tail below.
        case MsgType::note_off: out[0] = 0x80 | ch; break;
        case MsgType::note_on: out[0] = 0x90 | ch; break;
        case MsgType::polytouch: out[0] = 0xA0 | ch; break;
        case MsgType::control_change: out[0] = 0xB0 | ch; break;
        case MsgType::program_change:
            out[0] = 0xC0 | ch;
            out[1] = msg.data1 & 0x7F;
            return 2;
        case MsgType::aftertouch:
            out[0] = 0xD0 | ch;
            out[1] = msg.data1 & 0x7F;
            return 2;
        case MsgType::pitchwheel: {
            // Recentred to the unsigned wire form: a bend of 0 gives 8192, sent as 0 and 64.
            const int v = msg.value + 8192;
            out[0] = 0xE0 | ch;
            out[1] = static_cast<std::uint8_t>(v & 0x7F);
            out[2] = static_cast<std::uint8_t>((v >> 7) & 0x7F);
            return 3;
        }
        // Sysex and meta messages have no short form; a return of 0 means there is nothing to
        // send.
        default: return 0;
    }
    out[1] = msg.data1 & 0x7F;
    out[2] = msg.data2 & 0x7F;
    return 3;
}

bool decode_channel_message(const std::uint8_t* data, std::size_t size, MidiMessage& out) noexcept {
    if (size < 1) return false;
    const std::uint8_t status = data[0];
    // A data byte (running status) or a system byte is not a channel message and is refused.
    if (status < 0x80 || status >= 0xF0) return false;
    const int ch = status & 0x0F;
    const int kind = status & 0xF0;
    // Program change and aftertouch take one data byte; every other kind takes two.
    const std::size_t need = (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
    if (size < need) return false;
    // A data byte with its top bit set would be a new status, so the message is incomplete.
    for (std::size_t i = 1; i < need; ++i)
        if (data[i] & 0x80) return false;
    switch (kind) {
        case 0x80: out = MidiMessage::note_off(ch, data[1], data[2]); break;
        case 0x90: out = MidiMessage::note_on(ch, data[1], data[2]); break;
        case 0xA0: out = MidiMessage::polytouch(ch, data[1], data[2]); break;
        case 0xB0: out = MidiMessage::control_change(ch, data[1], data[2]); break;
        case 0xC0: out = MidiMessage::program_change(ch, data[1]); break;
        case 0xD0: out = MidiMessage::aftertouch(ch, data[1]); break;
        // For 0xE0 the two 7-bit bytes are joined low first and recentred: bytes 0 and 64 give a
        // bend of 0.
        default: out = MidiMessage::pitchwheel(ch, (data[1] | (data[2] << 7)) - 8192); break;
    }
    return true;
}

const char* type_name(MsgType t) noexcept {
    switch (t) {
        case MsgType::note_off: return "note_off";
        case MsgType::note_on: return "note_on";
        case MsgType::polytouch: return "polytouch";
        case MsgType::control_change: return "control_change";
        case MsgType::program_change: return "program_change";
        case MsgType::aftertouch: return "aftertouch";
        case MsgType::pitchwheel: return "pitchwheel";
        case MsgType::sysex: return "sysex";
        case MsgType::meta: return "meta";
        case MsgType::system: return "system";
    }
    // Reached only for a value outside the enumerators.
    return "unknown";
}

}  // namespace tolvo
