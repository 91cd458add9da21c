/*
 * Implements the record ring: push() writes a 16-byte header and the concatenated segments at the
 * producer's head and publishes them with a release store of head_, and reclaim() moves tail_ past
 * the leading run of done or padding records. head_ and tail_ are running byte counts that only
 * grow; at() maps them into the buffer modulo capacity_, so head_ - tail_ is always the number of
 * bytes in use.
 */
#include "engine/ports/midi_event_ring.h"

#include <cstring>

namespace tolvo {

namespace {

// Record layout: size (4 bytes), kind (1), done (1), two spare bytes, due
// time (8), then the message. Every record starts on a 16-byte boundary, so
// the space left before the end of the buffer always holds a header.
constexpr std::size_t SIZE_AT = 0;
constexpr std::size_t KIND_AT = 4;
constexpr std::size_t DONE_AT = 5;
constexpr std::size_t DUE_AT = 8;

// Rounds up to a multiple of 16: 17 becomes 32, and 16 stays 16.
constexpr std::size_t round16(std::size_t n) noexcept { return (n + 15) & ~std::size_t(15); }

std::uint32_t read_size(const std::uint8_t* h) noexcept {
    std::uint32_t s;
    std::memcpy(&s, h + SIZE_AT, sizeof s);
    return s;
}

void write_header(std::uint8_t* h, std::uint32_t size, MidiEventRing::Kind kind, bool done,
                  std::int64_t due) noexcept {
    std::memcpy(h + SIZE_AT, &size, sizeof size);
    h[KIND_AT] = static_cast<std::uint8_t>(kind);
    h[DONE_AT] = done ? 1 : 0;
    h[6] = h[7] = 0;
    std::memcpy(h + DUE_AT, &due, sizeof due);
}

}  // namespace

MidiEventRing::Kind MidiEventRing::Record::kind() const noexcept { return static_cast<Kind>(header_[KIND_AT]); }

std::int64_t MidiEventRing::Record::due_ns() const noexcept {
    std::int64_t d;
    std::memcpy(&d, header_ + DUE_AT, sizeof d);
    return d;
}

const std::uint8_t* MidiEventRing::Record::data() const noexcept { return header_ + HEADER; }

std::size_t MidiEventRing::Record::size() const noexcept { return read_size(header_); }

void MidiEventRing::Record::mark_done() noexcept { header_[DONE_AT] = 1; }

MidiEventRing::MidiEventRing(std::size_t capacity)
    : capacity_(round16(capacity < 64 ? 64 : capacity)), buffer_(new std::uint8_t[capacity_]) {
    std::memset(buffer_.get(), 0, capacity_);
}

// A 3-byte message takes 16 + 16 = 32 bytes.
std::size_t MidiEventRing::footprint_of(const std::uint8_t* header) noexcept {
    return HEADER + round16(read_size(header));
}

// Padding records count as done, so scan() skips them and reclaim() passes over them.
bool MidiEventRing::is_done(const std::uint8_t* header) noexcept {
    return header[DONE_AT] != 0 || static_cast<Kind>(header[KIND_AT]) == Kind::padding;
}

bool MidiEventRing::push(Kind kind, std::int64_t due_ns, const Segment* segments, std::size_t count) noexcept {
    std::size_t size = 0;
    for (std::size_t i = 0; i < count; ++i) size += segments[i].size;
    const std::size_t need = HEADER + round16(size);
    // A message larger than the whole ring could never fit, however far the consumer catches up.
    if (need > capacity_) return false;

    std::uint64_t head = head_.load(std::memory_order_relaxed);
    const std::uint64_t tail = tail_.load(std::memory_order_acquire);
    const std::size_t to_end = capacity_ - static_cast<std::size_t>(head % capacity_);
    // A record is never split: one that would cross the end starts again at
    // the beginning, behind a padding record the consumer skips.
    const std::size_t pad = to_end < need ? to_end : 0;
    // With capacity 64, head 48 and tail 16: to_end is 16 and need is 32, so pad is 16; 32 in use
    // plus 16 plus 32 is 80, which is more than 64, so the push fails.
    if (head - tail + pad + need > capacity_) return false;
    if (pad) {
        // The padding's size leaves out its own header, so footprint_of() gives back exactly pad
        // and the consumer lands at the wrapped record.
        write_header(at(head), static_cast<std::uint32_t>(pad - HEADER), Kind::padding, true, 0);
        head += pad;
    }
    std::uint8_t* h = at(head);
    write_header(h, static_cast<std::uint32_t>(size), kind, false, due_ns);
    std::uint8_t* out = h + HEADER;
    for (std::size_t i = 0; i < count; ++i) {
        if (segments[i].size) std::memcpy(out, segments[i].data, segments[i].size);
        out += segments[i].size;
    }
    // The release store makes the header and bytes visible to a consumer that reads head_ through
    // snapshot().
    head_.store(head + need, std::memory_order_release);
    return true;
}

void MidiEventRing::reclaim() noexcept {
    std::uint64_t pos = tail_.load(std::memory_order_relaxed);
    const std::uint64_t end = head_.load(std::memory_order_acquire);
    while (pos < end) {
        const std::uint8_t* h = at(pos);
        // Done records behind an unfinished one stay unreclaimed until that one is marked done.
        if (!is_done(h)) break;
        pos += footprint_of(h);
    }
    tail_.store(pos, std::memory_order_release);
}

}  // namespace tolvo
