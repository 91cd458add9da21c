// The ring between the sending thread and the JACK process callback: records
// of any length survive the wrap at the end of the buffer, a record left in
// place holds back only the reclaiming of space, and a full ring refuses
// instead of overwriting. A second thread checks the hand-over itself.

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

#include "engine/ports/midi_event_ring.h"

namespace tolvo {
namespace {

using Kind = MidiEventRing::Kind;
using Bytes = std::vector<std::uint8_t>;

bool push(MidiEventRing& ring, Kind kind, std::int64_t due, const Bytes& b) {
    const MidiEventRing::Segment s{b.data(), b.size()};
    return ring.push(kind, due, &s, 1);
}

struct Seen {
    Kind kind;
    std::int64_t due;
    Bytes bytes;
};

// Takes every record that `take` accepts, marking it done.
std::vector<Seen> take(MidiEventRing& ring, const std::function<bool(const MidiEventRing::Record&)>& accept) {
    std::vector<Seen> out;
    ring.scan(ring.snapshot(), [&](MidiEventRing::Record& r) {
        if (!accept(r)) return;
        out.push_back({r.kind(), r.due_ns(), Bytes(r.data(), r.data() + r.size())});
        r.mark_done();
    });
    ring.reclaim();
    return out;
}
std::vector<Seen> take_all(MidiEventRing& ring) {
    return take(ring, [](const MidiEventRing::Record&) { return true; });
}

TEST(MidiEventRing, SegmentsJoinIntoOneRecordAndKindAndTimeSurvive) {
    MidiEventRing ring(256);
    const std::uint8_t start = 0xF0, end = 0xF7;
    const Bytes body{0x7E, 0x7F, 0x09, 0x01};
    const MidiEventRing::Segment parts[] = {{&start, 1}, {body.data(), body.size()}, {&end, 1}};
    ASSERT_TRUE(ring.push(Kind::scheduled, 123456789, parts, 3));
    ASSERT_TRUE(push(ring, Kind::immediate, 0, {0xB0, 123, 0}));
    const std::vector<Seen> got = take_all(ring);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, Kind::scheduled);
    EXPECT_EQ(got[0].due, 123456789);
    EXPECT_EQ(got[0].bytes, (Bytes{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
    EXPECT_EQ(got[1].kind, Kind::immediate);
    EXPECT_EQ(got[1].bytes, (Bytes{0xB0, 123, 0}));
}

TEST(MidiEventRing, RecordsOfEveryLengthSurviveManyWrapsInOrder) {
    // 1000 bytes of ring, records of 1 to 300 bytes: the end of the buffer
    // is crossed at every possible distance.
    MidiEventRing ring(1000);
    std::uint8_t next = 0;
    std::size_t sent = 0, received = 0;
    for (std::size_t round = 0; round < 2000; ++round) {
        Bytes b(1 + (round * 37) % 300);
        for (auto& x : b) x = next++;
        ASSERT_TRUE(push(ring, Kind::scheduled, static_cast<std::int64_t>(round), b)) << "round " << round;
        ++sent;
        for (const Seen& s : take_all(ring)) {
            EXPECT_EQ(s.due, static_cast<std::int64_t>(received));
            EXPECT_EQ(s.bytes.size(), 1 + (received * 37) % 300);
            ++received;
        }
    }
    EXPECT_EQ(sent, received);
}

TEST(MidiEventRing, AFullRingRefusesAndTakesAgainOnceSpaceIsReclaimed) {
    MidiEventRing ring(128);  // four records of up to 16 bytes
    const Bytes note{0x90, 60, 100};
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(push(ring, Kind::scheduled, i, note));
    EXPECT_FALSE(push(ring, Kind::immediate, 0, note));
    Bytes huge(200);
    EXPECT_FALSE(push(ring, Kind::immediate, 0, huge)) << "larger than the ring";
    EXPECT_EQ(take_all(ring).size(), 4u);
    EXPECT_TRUE(push(ring, Kind::immediate, 0, note));
}

TEST(MidiEventRing, ARecordLeftInPlaceHoldsBackOnlyTheSpaceBehindIt) {
    MidiEventRing ring(128);
    ASSERT_TRUE(push(ring, Kind::scheduled, 1000, {0x90, 60, 100}));  // due later
    ASSERT_TRUE(push(ring, Kind::immediate, 0, {0xB0, 7, 90}));
    ASSERT_TRUE(push(ring, Kind::immediate, 0, {0xB0, 7, 80}));
    // The immediate ones go out past the waiting note, once each.
    auto immediates = [](const MidiEventRing::Record& r) { return r.kind() == Kind::immediate; };
    EXPECT_EQ(take(ring, immediates).size(), 2u);
    EXPECT_TRUE(take(ring, immediates).empty());
    // Their space stays taken while the note waits in front of it.
    ASSERT_TRUE(push(ring, Kind::immediate, 0, {0xB0, 7, 70}));
    EXPECT_FALSE(push(ring, Kind::immediate, 0, {0xB0, 7, 60}));
    const std::vector<Seen> rest = take_all(ring);
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0].bytes, (Bytes{0x90, 60, 100}));
    EXPECT_EQ(rest[1].bytes, (Bytes{0xB0, 7, 70}));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(push(ring, Kind::immediate, 0, {0xB0, 7, 1}));
}

TEST(MidiEventRing, ProducerAndConsumerThreadsHandOverEveryRecordIntact) {
    MidiEventRing ring(4096);
    constexpr std::uint32_t N = 50000;
    std::atomic<bool> done{false};
    std::uint32_t expected = 0;
    bool intact = true;
    std::thread consumer([&] {
        while (!done.load(std::memory_order_acquire) || expected < N) {
            ring.scan(ring.snapshot(), [&](MidiEventRing::Record& r) {
                // Each record repeats its own number in every byte it has.
                const std::size_t size = 1 + expected % 40;
                if (r.size() != size || r.due_ns() != expected) intact = false;
                for (std::size_t i = 0; i < r.size(); ++i)
                    if (r.data()[i] != static_cast<std::uint8_t>(expected)) intact = false;
                r.mark_done();
                ++expected;
            });
            ring.reclaim();
        }
    });
    for (std::uint32_t i = 0; i < N;) {
        const Bytes b(1 + i % 40, static_cast<std::uint8_t>(i));
        if (push(ring, Kind::scheduled, i, b)) {
            ++i;
        } else {
            std::this_thread::yield();
        }
    }
    done.store(true, std::memory_order_release);
    consumer.join();
    EXPECT_EQ(expected, N);
    EXPECT_TRUE(intact);
}

}  // namespace
}  // namespace tolvo
