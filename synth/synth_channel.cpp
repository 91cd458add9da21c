/*
 * Packs MIDI messages, audio settings and bare commands into fixed CommandRecord frames, unpacks
 * them again, and frames status messages on a socket. Audio values sit in numbered slots beside a
 * bitmask of which ones are present, so absent optionals survive the round trip. write_all and
 * read_exact loop until the whole buffer has moved and retry after interruptions. read_status
 * calls read_exact twice, for the header and then the text, against a monotonic deadline.
 */
#include "synth/synth_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <ctime>

namespace tolvo {
namespace {

#if defined(MSG_NOSIGNAL)
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
#else
constexpr int SEND_FLAGS = 0;  // macOS: the socket carries SO_NOSIGPIPE instead
#endif

// The presence bit is set only when the optional holds a value; otherwise the slot keeps its zero.
void put(CommandRecord& r, std::uint16_t bit, AudioSlot slot, const std::optional<double>& v) {
    if (!v) return;
    r.audio_fields |= bit;
    r.audio[slot] = *v;
}

// A cleared bit becomes nullopt, whatever the slot holds.
std::optional<double> get(const CommandRecord& r, std::uint16_t bit, AudioSlot slot) {
    if (!(r.audio_fields & bit)) return std::nullopt;
    return r.audio[slot];
}

}  // namespace

CommandRecord encode_msg(const MidiMessage& msg, const std::uint8_t* payload, std::size_t payload_size) noexcept {
    CommandRecord r;
    r.kind = CommandKind::msg;
    r.msg_type = static_cast<std::uint8_t>(msg.type);
    r.channel = msg.channel;
    r.data1 = msg.data1;
    r.data2 = msg.data2;
    r.value = msg.value;
    if (msg.type == MsgType::sysex) {
        // sysex_size keeps the full length even when fewer bytes are copied; for example a
        // 200-byte payload records size 200 and sysex_inline 80, and a null payload copies
        // nothing.
        r.sysex_size = static_cast<std::uint32_t>(payload_size);
        const std::size_t n = payload ? (payload_size < SYSEX_INLINE_MAX ? payload_size : SYSEX_INLINE_MAX) : 0;
        if (n) std::memcpy(r.sysex, payload, n);
        r.sysex_inline = static_cast<std::uint8_t>(n);
    }
    return r;
}

CommandRecord encode_audio(const AudioCommand& a) noexcept {
    CommandRecord r;
    r.kind = CommandKind::audio;
    put(r, AUDIO_GAIN, SLOT_GAIN, a.gain);
    if (a.reverb) {
        // The key bit is set even when all four reverb values are absent, so the child still sees
        // the key.
        r.audio_fields |= AUDIO_REVERB;
        put(r, AUDIO_ROOM, SLOT_ROOM, a.room);
        put(r, AUDIO_DAMPING, SLOT_DAMPING, a.damping);
        put(r, AUDIO_WIDTH, SLOT_WIDTH, a.width);
        put(r, AUDIO_REVERB_LEVEL, SLOT_REVERB_LEVEL, a.reverb_level);
    }
    if (a.chorus) {
        r.audio_fields |= AUDIO_CHORUS;
        put(r, AUDIO_NR, SLOT_NR, a.nr);
        put(r, AUDIO_CHORUS_LEVEL, SLOT_CHORUS_LEVEL, a.chorus_level);
        put(r, AUDIO_SPEED, SLOT_SPEED, a.speed);
        put(r, AUDIO_DEPTH, SLOT_DEPTH, a.depth);
        put(r, AUDIO_TYPE, SLOT_TYPE, a.type);
    }
    return r;
}

AudioCommand decode_audio(const CommandRecord& r) noexcept {
    AudioCommand a;
    a.gain = get(r, AUDIO_GAIN, SLOT_GAIN);
    // Field bits are read whether or not their key bit is set.
    a.reverb = r.audio_fields & AUDIO_REVERB;
    a.room = get(r, AUDIO_ROOM, SLOT_ROOM);
    a.damping = get(r, AUDIO_DAMPING, SLOT_DAMPING);
    a.width = get(r, AUDIO_WIDTH, SLOT_WIDTH);
    a.reverb_level = get(r, AUDIO_REVERB_LEVEL, SLOT_REVERB_LEVEL);
    a.chorus = r.audio_fields & AUDIO_CHORUS;
    a.nr = get(r, AUDIO_NR, SLOT_NR);
    a.chorus_level = get(r, AUDIO_CHORUS_LEVEL, SLOT_CHORUS_LEVEL);
    a.speed = get(r, AUDIO_SPEED, SLOT_SPEED);
    a.depth = get(r, AUDIO_DEPTH, SLOT_DEPTH);
    a.type = get(r, AUDIO_TYPE, SLOT_TYPE);
    return a;
}

CommandRecord encode_simple(CommandKind kind) noexcept {
    CommandRecord r;
    r.kind = kind;
    return r;
}

bool decode_msg(const CommandRecord& r, MidiMessage& out) noexcept {
    // Values above meta, the highest accepted MsgType, are rejected before the cast.
    if (r.kind != CommandKind::msg || r.msg_type > static_cast<std::uint8_t>(MsgType::meta)) return false;
    MidiMessage m;
    m.type = static_cast<MsgType>(r.msg_type);
    m.channel = r.channel;
    m.data1 = r.data1;
    m.data2 = r.data2;
    m.value = r.value;
    if (m.type == MsgType::sysex) {
        // Only the length is restored here; the inline SysEx bytes are not copied into the
        // message.
        m.payload_size = r.sysex_size;
    } else if (m.has_channel()) {
        if (m.channel > 15 || m.data1 > 127 || m.data2 > 127) return false;
        // Pitch must fit the 14-bit signed range: 8191 passes and 8192 is rejected.
        if (m.type == MsgType::pitchwheel && (m.value < -8192 || m.value > 8191)) return false;
    }
    out = m;
    return true;
}

std::int64_t monotonic_ns() noexcept {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // A 64-bit nanosecond count covers roughly 292 years of uptime before it overflows.
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::int64_t monotonic_ms() noexcept { return monotonic_ns() / 1000000; }

bool write_all(int fd, const void* data, std::size_t size) noexcept {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, p, size, SEND_FLAGS);
        if (n < 0) {
            if (errno == EINTR) continue;
            // When the socket is full, poll waits up to 100 ms for room and the send is retried;
            // the poll result is not checked, so the loop continues until send succeeds or fails
            // with another error.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd pfd{fd, POLLOUT, 0};
                ::poll(&pfd, 1, 100);
                continue;
            }
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool write_status(int fd, StatusKind kind, const std::string& text) noexcept {
    // Longer text is cut to STATUS_TEXT_MAX, which also fits the 16-bit text_size field.
    const std::size_t n = text.size() < STATUS_TEXT_MAX ? text.size() : STATUS_TEXT_MAX;
    // Header and text share one stack buffer, so a single write_all sends the whole status.
    std::uint8_t frame[sizeof(StatusHeader) + STATUS_TEXT_MAX];
    const StatusHeader h{kind, 0, static_cast<std::uint16_t>(n)};
    std::memcpy(frame, &h, sizeof h);
    std::memcpy(frame + sizeof h, text.data(), n);
    return write_all(fd, frame, sizeof h + n);
}

namespace {

// Reads exactly `size` bytes before the deadline.
StatusRead read_exact(int fd, void* data, std::size_t size, std::int64_t deadline_ms) {
    auto* p = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        // The remaining time is recomputed on each pass, so a series of partial reads still stops
        // at the original deadline.
        const std::int64_t left = deadline_ms - monotonic_ms();
        if (left <= 0) return StatusRead::timeout;
        pollfd pfd{fd, POLLIN, 0};
        const int rc = ::poll(&pfd, 1, static_cast<int>(left));
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) return StatusRead::closed;
        if (rc == 0) return StatusRead::timeout;
        const ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        // A zero-byte recv means the peer closed; any other error is reported as closed too.
        if (n <= 0) return StatusRead::closed;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return StatusRead::ok;
}

}  // namespace

StatusRead read_status(int fd, std::int64_t deadline_ms, StatusKind& kind, std::string& text) {
    StatusHeader h{};
    StatusRead rc = read_exact(fd, &h, sizeof h, deadline_ms);
    if (rc != StatusRead::ok) return rc;
    // An unknown kind or an oversized length means the bytes are not a status frame, so no text is
    // read.
    if ((h.kind != StatusKind::ready && h.kind != StatusKind::error) || h.text_size > STATUS_TEXT_MAX)
        return StatusRead::invalid;
    std::string t(h.text_size, '\0');
    // The text follows its header at once; a short grace keeps a status that
    // straddles the deadline whole.
    rc = read_exact(fd, t.data(), t.size(), std::max(deadline_ms, monotonic_ms() + 200));
    // A timeout while reading the text means a header arrived without its body, so it is reported
    // as invalid rather than as timeout.
    if (rc != StatusRead::ok) return rc == StatusRead::timeout ? StatusRead::invalid : rc;
    kind = h.kind;
    text = std::move(t);
    return StatusRead::ok;
}

}  // namespace tolvo
