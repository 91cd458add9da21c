// Soft takeover: which fader messages take control, as tables of moves.

#include <gtest/gtest.h>

#include <vector>

#include "engine/fader_pickup.h"

namespace tolvo {
namespace {

// One fader message: the value sent and whether on_fader should report that this message took
// control.
struct Move {
    int value;
    bool takes;
};

struct PickupCase {
    const char* name;
    bool enabled;
    bool released;  // the value changed elsewhere before the moves
    int current;    // the family's value while the fader moves
    std::vector<Move> moves;
};

class FaderPickupCases : public ::testing::TestWithParam<PickupCase> {};

// Moves run in order on one FaderPickup because it keeps state between calls: with current 100,
// the moves 97 then 104 take control on 104 since the fader passed 100 between them, and once it
// has control, 90 acts too.
TEST_P(FaderPickupCases, TakesControlOnlyWhereExpected) {
    const PickupCase& c = GetParam();
    FaderPickup pickup;
    pickup.set_enabled(c.enabled);
    // Only a released fader has to pick up; without release the fader starts with control, as the
    // first case shows.
    if (c.released) pickup.release(2);
    for (std::size_t i = 0; i < c.moves.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "move " << i << " to " << c.moves[i].value);
        EXPECT_EQ(pickup.on_fader(2, c.moves[i].value, c.current), c.moves[i].takes);
    }
}

// Control comes within two steps of the family value or on crossing it; a first message has no
// earlier position, so 127 against 64 is no crossing.
INSTANTIATE_TEST_SUITE_P(
    Moves, FaderPickupCases,
    ::testing::Values(
        PickupCase{"AtStartTheFaderHasControl", true, false, 100, {{10, true}, {11, true}}},
        PickupCase{"BelowStaysIgnoredUntilItCrossesUpward", true, true, 100,
                   {{10, false}, {50, false}, {97, false}, {104, true}, {90, true}}},
        PickupCase{"AboveStaysIgnoredUntilItCrossesDownward", true, true, 20,
                   {{120, false}, {60, false}, {5, true}, {6, true}}},
        PickupCase{"WithinTwoStepsPicksUp", true, true, 64, {{40, false}, {62, true}}},
        PickupCase{"ThreeStepsAwayDoesNotButPassingThroughDoes", true, true, 64, {{67, false}, {68, false}, {61, true}}},
        PickupCase{"FirstMessageFarAwayDoesNotCount", true, true, 64, {{127, false}, {127, false}}},
        PickupCase{"ExactValuePicksUp", true, true, 64, {{64, true}}},
        PickupCase{"OffEveryMessageActs", false, true, 100, {{10, true}, {50, true}}}),
    [](const ::testing::TestParamInfo<PickupCase>& info) { return std::string(info.param.name); });

// waiting_position gives the last value only after a release and a move, and clears once the fader
// takes control (101 crosses 100 coming from 30).
TEST(FaderPickup, WaitingPositionShownOnlyWhileReleased) {
    FaderPickup pickup;
    EXPECT_EQ(pickup.waiting_position(0), std::nullopt);
    pickup.release(0);
    EXPECT_EQ(pickup.waiting_position(0), std::nullopt);  // position not known yet
    pickup.on_fader(0, 30, 100);
    EXPECT_EQ(pickup.waiting_position(0), 30);
    pickup.on_fader(0, 101, 100);
    EXPECT_EQ(pickup.waiting_position(0), std::nullopt);
    // Each fader on its own; out-of-range faders are refused.
    pickup.release(1);
    pickup.on_fader(1, 0, 90);
    EXPECT_EQ(pickup.waiting_position(1), 0);
    EXPECT_EQ(pickup.waiting_position(0), std::nullopt);
    // Indexes 8 and -1 are out of range and report no control.
    EXPECT_FALSE(pickup.on_fader(8, 5, 5));
    EXPECT_FALSE(pickup.on_fader(-1, 5, 5));
}

// While off, release does nothing, and turning pickup on again leaves fader 4 with control: 5 acts
// though the value is 100.
TEST(FaderPickup, TurningPickupOnAgainGivesEveryFaderControl) {
    FaderPickup pickup;
    pickup.release(4);
    pickup.on_fader(4, 0, 100);
    pickup.set_enabled(false);
    pickup.release(4);  // ignored while off
    EXPECT_TRUE(pickup.on_fader(4, 3, 100));
    pickup.set_enabled(true);
    EXPECT_TRUE(pickup.on_fader(4, 5, 100));
}

}  // namespace
}  // namespace tolvo
