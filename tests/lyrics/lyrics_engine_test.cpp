#include "lyrics/lyrics_engine.h"

#include <gtest/gtest.h>

namespace tolvo {
namespace {

LyricsEngine engine_with_three_lines() {
    LyricsEngine e;
    // Given out of order: load sorts, equal times keep their order.
    e.load({{20.0, "third"}, {10.0, "first"}, {15.0, "second"}, {20.0, "third b"}});
    return e;
}

TEST(LyricsEngine, EmptyEngineGivesEmptyTexts) {
    LyricsEngine e;
    EXPECT_EQ(e.get_current(5.0), "");
    EXPECT_EQ(e.get_next(), "");
    EXPECT_EQ(e.get_next_time(), std::nullopt);
    e.load({});
    EXPECT_EQ(e.get_current(0.0), "");
}

TEST(LyricsEngine, CursorFollowsElapsedTime) {
    LyricsEngine e = engine_with_three_lines();
    struct Step {
        double elapsed;
        const char* current;
        const char* next;
        std::optional<double> next_time;
    };
    const Step steps[] = {
        {0.0, "first", "second", 15.0},     // before the first line: the first line
        {14.999, "first", "second", 15.0},  // just before the second line
        {15.0, "second", "third", 20.0},    // at its time exactly
        {25.0, "third b", "", std::nullopt},  // equal times: the cursor moves past both
        {1.0, "third b", "", std::nullopt},   // never backwards without reset
    };
    for (const Step& s : steps) {
        EXPECT_EQ(e.get_current(s.elapsed), s.current) << s.elapsed;
        EXPECT_EQ(e.get_next(), s.next) << s.elapsed;
        EXPECT_EQ(e.get_next_time(), s.next_time) << s.elapsed;
    }
    e.reset();
    EXPECT_EQ(e.get_current(1.0), "first");
}

TEST(LyricsEngine, LoadRewindsTheCursor) {
    LyricsEngine e = engine_with_three_lines();
    e.get_current(100.0);
    e.load({{1.0, "new"}, {2.0, "song"}});
    EXPECT_EQ(e.index, 0u);
    EXPECT_EQ(e.get_next(), "song");
}

TEST(LyricsEngine, CursorSetPastTheEndStaysInside) {
    LyricsEngine e = engine_with_three_lines();
    e.index = 99;
    EXPECT_EQ(e.get_next(), "");
    EXPECT_EQ(e.get_next_time(), std::nullopt);
    EXPECT_EQ(e.get_current(0.0), "third b");
}

}  // namespace
}  // namespace tolvo
