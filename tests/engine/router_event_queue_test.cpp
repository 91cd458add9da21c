/*
 * Tests the router's event queue: a fixed-size single-producer single-consumer ring, and a queue
 * that takes events from a playback source and a surface source and drains both together, oldest
 * first, into a callback. The tests check order across wrap-around, that a full ring refuses and
 * counts what it drops, that entries pushed during a drain wait for the next drain, and that two
 * producer threads pushing at once lose nothing.
 */
#include "engine/event_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tolvo {
namespace {

TEST(SpscRing, KeepsOrderAcrossWrapAndRefusesWhenFull) {
    SpscRing<int, 4> ring;
    int next_in = 0, next_out = 0;
    // Several laps around the storage, filling it completely each time.
    for (int lap = 0; lap < 5; ++lap) {
        while (ring.push(next_in)) ++next_in;
        EXPECT_EQ(ring.size(), 4u);
        // front returns null once the ring is empty, which ends the lap.
        while (const int* v = ring.front()) {
            EXPECT_EQ(*v, next_out++);
            ring.pop();
        }
    }
    EXPECT_EQ(next_in, 20);
    EXPECT_EQ(next_out, 20);
}

TEST(RouterEventQueue, DrainsBothSourcesOldestFirst) {
    RouterEventQueue q;
    q.push_playback(MidiMessage::note_on(0, 60, 1));
    q.push_nano(MidiMessage::control_change(0, 1, 2));
    q.push_playback(MidiMessage::note_on(0, 61, 3));
    q.push_nano(MidiMessage::control_change(0, 2, 4));

    std::vector<int> order;
    std::vector<EventSource> sources;
    // drain returns how many events it handled, 4 here.
    EXPECT_EQ(q.drain([&](const RouterEvent& ev) {
        order.push_back(ev.msg.data2);
        sources.push_back(ev.source);
    }),
              4u);
    // Pushes alternated between the sources, and the drain gives them back in push order, so order
    // holds across sources, not only within each.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(sources[0], EventSource::qmidi_playback);
    EXPECT_EQ(sources[1], EventSource::nano);
    EXPECT_EQ(q.size(), 0u);
}

TEST(RouterEventQueue, EntriesAddedDuringADrainWaitForTheNext) {
    RouterEventQueue q;
    q.push_nano(MidiMessage::control_change(0, 1, 1));
    std::size_t seen = 0;
    q.drain([&](const RouterEvent&) {
        ++seen;
        q.push_nano(MidiMessage::control_change(0, 1, 2));  // as the input thread might
    });
    // The push made inside the callback is not seen by this drain: seen stays 1 and the new entry
    // is still queued.
    EXPECT_EQ(seen, 1u);
    EXPECT_EQ(q.size(), 1u);
}

TEST(RouterEventQueue, FullRingDropsAndCounts) {
    RouterEventQueue q;
    const std::size_t extra = 5;
    // Of NANO_CAPACITY + 5 pushes, the last five are refused and counted against the surface, none
    // against playback, and a drain yields exactly the capacity.
    for (std::size_t i = 0; i < RouterEventQueue::NANO_CAPACITY + extra; ++i) q.push_nano(MidiMessage::control_change(0, 1, 1));
    EXPECT_EQ(q.dropped_nano(), extra);
    EXPECT_EQ(q.dropped_playback(), 0u);
    EXPECT_EQ(q.drain([](const RouterEvent&) {}), RouterEventQueue::NANO_CAPACITY);
}

TEST(RouterEventQueue, TwoProducerThreadsLoseNothingAndKeepEachOrder) {
    RouterEventQueue q;
    constexpr int N = 100000;
    std::atomic<bool> done_a{false}, done_b{false};
    std::thread a([&] {
        for (int i = 0; i < N;) {
            MidiMessage m = MidiMessage::note_on(0, 0, 0);
            m.value = i;
            // A refused push does not advance i, so each producer retries until all N values are
            // in, even when the consumer falls behind.
            if (q.push_playback(m)) ++i;
        }
        done_a = true;
    });
    std::thread b([&] {
        for (int i = 0; i < N;) {
            MidiMessage m = MidiMessage::control_change(0, 0, 0);
            m.value = i;
            if (q.push_nano(m)) ++i;
        }
        done_b = true;
    });
    int next_play = 0, next_nano = 0;
    bool in_order = true;
    // Drains until both producers are done and the queue is empty, tracking the next expected
    // value per source; any gap or reorder clears in_order.
    while (!(done_a && done_b) || q.size() > 0) {
        q.drain([&](const RouterEvent& ev) {
            int& next = ev.source == EventSource::nano ? next_nano : next_play;
            if (ev.msg.value != next) in_order = false;
            next = ev.msg.value + 1;
        });
    }
    a.join();
    b.join();
    EXPECT_TRUE(in_order);
    EXPECT_EQ(next_play, N);
    EXPECT_EQ(next_nano, N);
}

}  // namespace
}  // namespace tolvo
