#pragma once
// The one MIDI message model of the program. Kept small and trivially
// copyable: a parsed song holds millions of these, the playback worker copies
// them onto the event queue, and nothing here may allocate.
//
// Payload bytes (SysEx data, meta text, raw meta data) live in the owning
// ParsedMidiFile's payload arena; a message only carries their offset and
// length. Use ParsedMidiFile::payload(msg) to read them.

#include <cstddef>
#include <cstdint>

namespace tolvo {

enum class MsgType : std::uint8_t {
    note_off,
    note_on,
    polytouch,       // Polyphonic Key Pressure: data1 note, data2 value
    control_change,  // data1 control, data2 value
    program_change,  // data1 program
    aftertouch,      // Channel Pressure: data1 value
    pitchwheel,      // value: signed -8192..+8191
    sysex,           // payload: data without F0/F7 framing
    meta,            // meta_type; see MetaKind for the named kinds
    system,          // data1 status byte (F8 clock, FA start, FB continue, FC stop,
                     // F2 song position with `value` in sixteenths); never in a song
};

// The beat clock's system messages (data1 of MsgType::system).
inline constexpr std::uint8_t CLOCK_TICK = 0xF8;
inline constexpr std::uint8_t CLOCK_START = 0xFA;
inline constexpr std::uint8_t CLOCK_CONTINUE = 0xFB;
inline constexpr std::uint8_t CLOCK_STOP = 0xFC;
inline constexpr std::uint8_t SONG_POSITION = 0xF2;

// The meta kinds the program names. A meta event whose kind is `raw` keeps
// its type byte in `meta_type` and its unparsed bytes in the payload.
enum class MetaKind : std::uint8_t {
    raw,
    end_of_track,     // 0x2F
    set_tempo,        // 0x51, value = microseconds per quarter note
    track_name,       // 0x03, payload = Latin-1 text
    marker,           // 0x06, payload = Latin-1 text
    time_signature,   // 0x58, value packs numerator|denominator|clocks|32nds
    key_signature,    // 0x59, value = key index 0..29 or -1 (no key)
    text,             // 0x01
    copyright,        // 0x02
    instrument_name,  // 0x04
    lyrics,           // 0x05
    cue_marker,       // 0x07
    device_name,      // 0x09
    sequence_number,  // 0x00, value = number
    channel_prefix,   // 0x20, value = channel
    midi_port,        // 0x21, value = port
    smpte_offset,     // 0x54, payload = 5 bytes
    sequencer_specific,  // 0x7F, payload = data
};

struct MidiMessage {
    MsgType type = MsgType::meta;
    std::uint8_t channel = 0;     // 0..15 for channel messages
    std::uint8_t data1 = 0;       // note / control / program / pressure
    std::uint8_t data2 = 0;       // velocity / value
    MetaKind meta_kind = MetaKind::raw;
    std::uint8_t meta_type = 0;   // meta type byte (meta messages only)
    std::uint16_t reserved = 0;
    std::int32_t value = 0;       // pitch, tempo, packed time/key signature
    std::uint32_t payload_offset = 0;
    std::uint32_t payload_size = 0;

    bool is_meta() const noexcept { return type == MsgType::meta; }
    bool has_channel() const noexcept {
        return type != MsgType::meta && type != MsgType::sysex && type != MsgType::system;
    }
    bool is_meta_kind(MetaKind k) const noexcept { return is_meta() && meta_kind == k; }

    // Field names as the rest of the program speaks of them.
    int note() const noexcept { return data1; }
    int velocity() const noexcept { return data2; }
    int control() const noexcept { return data1; }
    int program() const noexcept { return data1; }
    int pitch() const noexcept { return value; }
    int tempo() const noexcept { return value; }

    static MidiMessage note_on(int ch, int note, int vel) noexcept;
    static MidiMessage note_off(int ch, int note, int vel = 0) noexcept;
    static MidiMessage control_change(int ch, int control, int value) noexcept;
    static MidiMessage program_change(int ch, int program) noexcept;
    static MidiMessage pitchwheel(int ch, int pitch) noexcept;
    static MidiMessage aftertouch(int ch, int value) noexcept;
    static MidiMessage polytouch(int ch, int note, int value) noexcept;
    static MidiMessage meta_message(MetaKind kind, std::uint8_t type_byte) noexcept;
    // A one-byte real-time message (F8, FA, FB, FC).
    static MidiMessage realtime(std::uint8_t status) noexcept;
    // Song Position Pointer: `sixteenths` since the song's start, 0..16383.
    static MidiMessage song_position(int sixteenths) noexcept;
};

static_assert(sizeof(MidiMessage) == 20, "MidiMessage layout changed: check memory budget");

// Time signature packing in MidiMessage::value.
inline std::int32_t pack_time_signature(int num, int denom_exp, int clocks, int n32) noexcept {
    return (num & 0xFF) | ((denom_exp & 0xFF) << 8) | ((clocks & 0xFF) << 16) |
           ((n32 & 0xFF) << 24);
}

// Encodes a channel or system message as wire bytes (status + data). Returns
// the number of bytes written (0 for meta and sysex, which have no short form).
std::size_t encode_short_message(const MidiMessage& msg, std::uint8_t out[3]) noexcept;

// Decodes a 1..3 byte channel message from the wire. Returns false for
// anything that is not a complete channel voice message.
bool decode_channel_message(const std::uint8_t* data, std::size_t size, MidiMessage& out) noexcept;

const char* type_name(MsgType t) noexcept;  // "note_on", "pitchwheel", ...

// Data bytes that follow a system common status inside a track: MTC quarter
// frame (F1) and song select (F3) one, song position (F2) two; tune request
// (F6) and the undefined F4/F5 none.
constexpr int system_common_data_bytes(unsigned status) noexcept {
    return status == 0xF2 ? 2 : (status == 0xF1 || status == 0xF3) ? 1 : 0;
}

}  // namespace tolvo
