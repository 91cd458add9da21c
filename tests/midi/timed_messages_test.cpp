#include "midi/timed_messages.h"

#include <gtest/gtest.h>

#include <memory>

namespace tolvo {
namespace {

MidiEvent ev(std::uint32_t delta, MidiMessage m) { return {delta, m}; }

MidiMessage tempo(int us) {
    MidiMessage m = MidiMessage::meta_message(MetaKind::set_tempo, 0x51);
    m.value = us;
    return m;
}
MidiMessage eot() { return MidiMessage::meta_message(MetaKind::end_of_track, 0x2F); }

std::shared_ptr<ParsedMidiFile> song(int tpb) {
    auto f = std::make_shared<ParsedMidiFile>();
    f->ticks_per_beat = tpb;
    return f;
}

TEST(TimedMessages, TempoOnSecondTrackAppliesFromTheNextDeltaInMergedOrder) {
    auto f = song(480);
    f->tracks.push_back({ev(0, MidiMessage::note_on(0, 60, 100)), ev(960, MidiMessage::note_off(0, 60)), ev(0, eot())});
    f->tracks.push_back({ev(0, tempo(250000)), ev(0, eot())});
    const TimedMessageList list = build_timed_messages(f);

    ASSERT_EQ(list.items.size(), 3u);  // note on, note off, one end of track
    EXPECT_EQ(list.items[0].msg.type, MsgType::note_on);
    EXPECT_DOUBLE_EQ(list.items[0].time, 0.0);
    EXPECT_DOUBLE_EQ(list.items[1].time, 0.5);  // 960 ticks at 250000 us
    EXPECT_TRUE(list.items[2].msg.is_meta_kind(MetaKind::end_of_track));
    EXPECT_DOUBLE_EQ(list.items[2].time, 0.5);
    EXPECT_DOUBLE_EQ(f->total_duration(), 0.5);
}

TEST(TimedMessages, TempoSixHundredThousandAt480Tpb) {
    auto f = song(480);
    f->tracks.push_back({ev(0, tempo(600000)), ev(960, MidiMessage::note_on(1, 64, 90)), ev(0, eot())});
    const TimedMessageList list = build_timed_messages(f);
    ASSERT_EQ(list.items.size(), 2u);
    EXPECT_DOUBLE_EQ(list.items[0].time, 1.2);
}

TEST(TimedMessages, EqualTicksKeepTrackThenFileOrder) {
    auto f = song(96);
    f->tracks.push_back({ev(10, MidiMessage::note_on(0, 1, 1)), ev(0, MidiMessage::note_on(0, 2, 1))});
    f->tracks.push_back({ev(10, MidiMessage::note_on(1, 3, 1)), ev(0, MidiMessage::note_on(1, 4, 1))});
    f->tracks.push_back({ev(5, MidiMessage::note_on(2, 5, 1))});
    const TimedMessageList list = build_timed_messages(f);
    ASSERT_EQ(list.items.size(), 6u);
    const int expected[] = {5, 1, 2, 3, 4};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(list.items[i].msg.note(), expected[i]) << i;
}

// The tracks are merged, not sorted: few tracks and many (past the point
// where the merge keeps a heap) must both give tick order, lower track first
// at equal ticks, file order within a track, and every event once.
TEST(TimedMessages, MergeOrderForFewAndManyTracks) {
    for (const int n_tracks : {3, 40}) {
        SCOPED_TRACE(n_tracks);
        auto f = song(480);
        std::size_t notes = 0;
        for (int ti = 0; ti < n_tracks; ++ti) {
            MidiTrack t;
            // Track ti: notes at ticks ti % 5, then every (ti % 7 + 1) * 10
            // ticks, two notes per tick (keys 2k and 2k+1), some End of
            // Track events in between.
            t.push_back(ev(static_cast<std::uint32_t>(ti % 5), MidiMessage::note_on(0, 0, ti + 1)));
            t.push_back(ev(0, MidiMessage::note_on(0, 1, ti + 1)));
            for (int k = 1; k < 20; ++k) {
                t.push_back(ev(static_cast<std::uint32_t>((ti % 7 + 1) * 10), MidiMessage::note_on(0, 2 * k, ti + 1)));
                if (k == 7) t.push_back(ev(0, eot()));
                t.push_back(ev(0, MidiMessage::note_on(0, 2 * k + 1, ti + 1)));
            }
            t.push_back(ev(5, eot()));
            notes += 40;
            f->tracks.push_back(std::move(t));
        }
        const TimedMessageList list = build_timed_messages(f);
        ASSERT_EQ(list.items.size(), notes + 1);
        for (std::size_t i = 1; i + 1 < list.items.size(); ++i) {
            const TimedMessage& a = list.items[i - 1];
            const TimedMessage& b = list.items[i];
            ASSERT_LE(a.time, b.time) << i;
            if (a.time == b.time) {
                // velocity carries the track number, key the file order
                ASSERT_TRUE(a.msg.data2 < b.msg.data2 || (a.msg.data2 == b.msg.data2 && a.msg.data1 < b.msg.data1))
                    << i;
            }
        }
        EXPECT_TRUE(list.items.back().msg.is_meta_kind(MetaKind::end_of_track));
        EXPECT_NEAR(list.items.back().time, f->total_duration(), 1e-9);
    }
}

TEST(TimedMessages, FinalEndOfTrackSitsAtTheLatestTickOfAnyTrack) {
    auto f = song(480);
    f->tracks.push_back({ev(0, MidiMessage::note_on(0, 60, 100)), ev(480, eot())});
    f->tracks.push_back({ev(1920, eot())});
    const TimedMessageList list = build_timed_messages(f);
    ASSERT_EQ(list.items.size(), 2u);
    EXPECT_DOUBLE_EQ(list.items.back().time, 2.0);
    EXPECT_DOUBLE_EQ(f->total_duration(), 2.0);
}

TEST(TimedMessages, Format2HasNoTotalDuration) {
    auto f = song(480);
    f->format = 2;
    f->tracks.push_back({ev(0, eot())});
    EXPECT_THROW(f->total_duration(), std::runtime_error);
}

// What a song leaves sounding is found once, when the timeline is finished:
// a note-on with velocity 0 ends a note like a note-off, and a note struck
// again after its note-off sounds again.
TEST(TimedMessages, FinishedTimelineKnowsTheNotesHeldAtTheEnd) {
    SongTimeline t;
    const MidiMessage msgs[] = {MidiMessage::note_on(0, 60, 90), MidiMessage::note_off(0, 60),
                                MidiMessage::note_on(1, 64, 90), MidiMessage::note_on(0, 62, 90),
                                MidiMessage::note_on(0, 62, 0),  MidiMessage::note_on(9, 36, 100),
                                MidiMessage::note_on(0, 60, 80)};
    double time = 0.0;
    for (const MidiMessage& m : msgs) t.events.push_back({time += 0.5, m});
    finish_timeline(t);
    ASSERT_EQ(t.held_at_end.size(), 3u);
    const std::pair<int, int> want[] = {{0, 60}, {1, 64}, {9, 36}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(t.held_at_end[i].channel, want[i].first);
        EXPECT_EQ(t.held_at_end[i].note, want[i].second);
    }
    // 3.5 s at 120 bpm: 7 quarters, 168 ticks after the first.
    EXPECT_EQ(t.beat_clock.size(), 169u);
}

}  // namespace
}  // namespace tolvo
