// The song tempo Tolvo publishes to a Link session, and the speed it takes
// to follow a session's tempo.

#include "engine/sync/song_tempo.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tolvo {
namespace {

MidiEvent tempo_event(std::uint32_t delta, std::int32_t us_per_quarter) {
    MidiEvent e;
    e.delta = delta;
    e.msg = MidiMessage::meta_message(MetaKind::set_tempo, 0x51);
    e.msg.value = us_per_quarter;
    return e;
}

MidiEvent note_event(std::uint32_t delta) { return {delta, MidiMessage::note_on(0, 60, 100)}; }

struct MapCase {
    std::string name;
    int division;
    std::vector<MidiTrack> tracks;
    std::vector<std::pair<double, double>> seconds_bpm;  // bpm_at(seconds) == bpm
};

void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

class SongTempoMapTest : public ::testing::TestWithParam<MapCase> {};

TEST_P(SongTempoMapTest, TempoAtPositions) {
    const MapCase& c = GetParam();
    ParsedMidiFile file;
    file.ticks_per_beat = c.division;
    file.tracks = c.tracks;
    const SongTempoMap map(file);
    for (const auto& [seconds, bpm] : c.seconds_bpm) {
        SCOPED_TRACE("at " + std::to_string(seconds) + " s");
        EXPECT_NEAR(map.bpm_at(seconds), bpm, 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SongTempoMapTest,
    ::testing::Values(
        MapCase{"NoTempoEventIs120", 480, {{note_event(0), note_event(960)}}, {{0.0, 120.0}, {100.0, 120.0}}},
        // 90 bpm from tick 0, then 150 bpm after two beats (2 × 2/3 s).
        MapCase{"ChangeAfterTwoBeats",
                480,
                {{tempo_event(0, 666667), tempo_event(960, 400000)}},
                {{0.0, 60e6 / 666667}, {1.33, 60e6 / 666667}, {1.3334, 150.0}, {50.0, 150.0}}},
        // The conductor change sits in the second track; 120 bpm holds
        // until it, one beat in at 0.5 s.
        MapCase{"ChangeInAnotherTrack",
                96,
                {{note_event(0)}, {tempo_event(96, 1000000)}},
                {{0.49, 120.0}, {0.5, 60.0}}},
        // Two changes at one tick: the file's last wins.
        MapCase{"LastOfOneTickWins",
                480,
                {{tempo_event(0, 400000)}, {tempo_event(0, 600000)}},
                {{0.0, 100.0}, {10.0, 100.0}}},
        // A tempo of 0 cannot time anything and is passed over.
        MapCase{"ZeroTempoSkipped",
                480,
                {{tempo_event(0, 0), tempo_event(480, 1000000)}},
                {{0.0, 120.0}, {0.5, 60.0}}},
        // A division of 0 times as 480 ticks per beat, as playback does.
        MapCase{"DivisionZero", 0, {{tempo_event(480, 1000000)}}, {{0.49, 120.0}, {0.5, 60.0}}}),
    [](const ::testing::TestParamInfo<MapCase>& info) { return info.param.name; });

TEST(SongTempoMap, EmptyMapKnowsNoTempo) { EXPECT_EQ(SongTempoMap().bpm_at(3.0), 0.0); }

TEST(FollowPercent, RoundsAndClamps) {
    struct Case {
        double session, song;
        int percent;
    };
    const Case cases[] = {
        {120, 120, 100}, {97.5, 120, 81}, {132, 120, 110},   {130.5, 120, 109}, {20, 120, 25},
        {999, 120, 200}, {0, 120, 100},   {120, 0, 100},     {-5, 120, 100},    {240, 120, 200},
        {30, 120, 25},   {29.4, 120, 25}, {239.9, 120, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.session) + " over " + std::to_string(c.song));
        EXPECT_EQ(follow_percent(c.session, c.song), c.percent);
    }
}

}  // namespace
}  // namespace tolvo
