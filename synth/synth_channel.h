#pragma once
// The wire format between the program and its synthesizer child.
//
// Two one-way byte streams (local stream sockets):
//  - commands, parent -> child: fixed-size CommandRecord frames;
//  - statuses, child -> parent: a StatusHeader followed by its text.
// Both ends are the same executable, so records travel in native layout.
// The child's standard output and error are separate streams: nothing it
// prints can end up in a status.
//
// Encoding functions never allocate and may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "midi/midi_message.h"

namespace tolvo {

enum class CommandKind : std::uint8_t { msg = 1, audio = 2, panic = 3, close = 4 };

// Which parts of an "audio" command are present. A missing part of the map
// is a cleared bit, so the child can apply its own defaults.
enum AudioField : std::uint16_t {
    AUDIO_GAIN = 1u << 0,
    AUDIO_REVERB = 1u << 1,  // the "reverb" key (possibly an empty map)
    AUDIO_ROOM = 1u << 2,
    AUDIO_DAMPING = 1u << 3,
    AUDIO_WIDTH = 1u << 4,
    AUDIO_REVERB_LEVEL = 1u << 5,
    AUDIO_CHORUS = 1u << 6,  // the "chorus" key (possibly an empty map)
    AUDIO_NR = 1u << 7,
    AUDIO_CHORUS_LEVEL = 1u << 8,
    AUDIO_SPEED = 1u << 9,
    AUDIO_DEPTH = 1u << 10,
    AUDIO_TYPE = 1u << 11,
};

// Slots of CommandRecord::audio.
enum AudioSlot { SLOT_GAIN, SLOT_ROOM, SLOT_DAMPING, SLOT_WIDTH, SLOT_REVERB_LEVEL,
                 SLOT_NR, SLOT_CHORUS_LEVEL, SLOT_SPEED, SLOT_DEPTH, SLOT_TYPE, AUDIO_SLOTS };

// SysEx data longer than this travels as its length only: the child logs
// the length and ignores the content, so the cut loses nothing it uses.
constexpr std::size_t SYSEX_INLINE_MAX = 80;

struct CommandRecord {
    CommandKind kind = CommandKind::panic;
    std::uint8_t msg_type = 0;  // MsgType of a "msg"
    std::uint8_t channel = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::uint8_t sysex_inline = 0;   // SysEx bytes carried in `sysex`
    std::uint16_t audio_fields = 0;  // AudioField bits of an "audio"
    std::int32_t value = 0;          // pitch and other wide values
    std::uint32_t sysex_size = 0;    // full SysEx length
    union {
        double audio[AUDIO_SLOTS];
        std::uint8_t sysex[SYSEX_INLINE_MAX];
    };
    CommandRecord() : audio{} {}
};
static_assert(sizeof(CommandRecord) == 96, "command frame size is part of the wire format");

// The second element of an "audio" command. Unset optionals are missing keys.
struct AudioCommand {
    std::optional<double> gain;
    bool reverb = false;  // "reverb" key present
    std::optional<double> room, damping, width, reverb_level;
    bool chorus = false;  // "chorus" key present
    // nr and type are integers; they travel as doubles like every value, and
    // the child checks that each is a usable number before converting.
    std::optional<double> nr, chorus_level, speed, depth, type;
};

CommandRecord encode_msg(const MidiMessage& msg, const std::uint8_t* payload, std::size_t payload_size) noexcept;
CommandRecord encode_audio(const AudioCommand& audio) noexcept;
CommandRecord encode_simple(CommandKind kind) noexcept;  // "panic", "close"
AudioCommand decode_audio(const CommandRecord& rec) noexcept;

// Turns a "msg" back into a message; false when the fields do not form a
// valid MIDI message (unknown kind, channel or data out of range).
bool decode_msg(const CommandRecord& rec, MidiMessage& out) noexcept;

// --- Statuses ---

enum class StatusKind : std::uint8_t { ready = 1, error = 2 };

struct StatusHeader {
    StatusKind kind;
    std::uint8_t reserved;
    std::uint16_t text_size;
};

constexpr std::size_t STATUS_TEXT_MAX = 4000;

// Writes one status to `fd` (blocking; the child's only writer). False when
// the channel is broken.
bool write_status(int fd, StatusKind kind, const std::string& text) noexcept;

enum class StatusRead { ok, timeout, closed, invalid };
// Reads one status from `fd`, waiting until `deadline_ms` (monotonic clock,
// milliseconds as returned by monotonic_ms()).
StatusRead read_status(int fd, std::int64_t deadline_ms, StatusKind& kind, std::string& text);

std::int64_t monotonic_ms() noexcept;
std::int64_t monotonic_ns() noexcept;

// Writes all of [data, data+size) to a blocking descriptor without raising
// SIGPIPE; false when the peer has gone.
bool write_all(int fd, const void* data, std::size_t size) noexcept;

}  // namespace tolvo
