// A control surface on a JACK port drives the router's family volumes with
// fader pickup: after the volume changed elsewhere, fader values are ignored
// until the fader passes through the current value.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "engine/midi_router.h"
#include "engine/playback_clock.h"
#include "support/jack_midi_client.h"

namespace tolvo {
namespace {

using test::JackSurface;

std::string listed_name(const std::vector<std::string>& names, const std::string& part) {
    for (const std::string& n : names)
        if (n.find(part) != std::string::npos) return n;
    return {};
}

class RouterPickupJack : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::jack_server_running()) GTEST_SKIP() << "no JACK server (run through ctest)";
        surface = std::make_unique<JackSurface>("pickup surface", "tolvo-test-pickup");
        const std::string listed = listed_name(MidiRouter::available_inputs(), "pickup surface");
        ASSERT_FALSE(listed.empty());
        router.start(listed, "", false);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    void TearDown() override { router.stop(); }

    // Sends one fader value and waits until the router has handled it (the
    // activity report comes for every controller message, taken or not).
    void fader(int family, int value) {
        const int before = handled;
        surface->send({0xB0, static_cast<std::uint8_t>(family), static_cast<std::uint8_t>(value)});
        const double until = mono_now() + 5.0;
        while (handled == before && mono_now() < until) {
            router.process_events();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_GT(handled, before) << "the router never saw CC" << family << "=" << value;
    }

    MidiRouter router;
    std::unique_ptr<JackSurface> surface;
    int handled = 0;
    QMetaObject::Connection counting =
        QObject::connect(&router, &MidiRouter::nano_activity, [this](const QString&) { ++handled; });
};

TEST_F(RouterPickupJack, UpwardCrossingTakesOver) {
    fader(3, 10);
    EXPECT_EQ(router.family_volume_value(3), 10);  // nothing changed elsewhere yet
    router.set_family_volume(3, 90);                // the on-screen slider
    fader(3, 12);
    fader(3, 40);
    EXPECT_EQ(router.family_volume_value(3), 90);
    EXPECT_EQ(router.fader_waiting_position(3), 40);
    fader(3, 95);  // passed 90 between two messages
    EXPECT_EQ(router.family_volume_value(3), 95);
    EXPECT_EQ(router.fader_waiting_position(3), std::nullopt);
    fader(3, 70);
    EXPECT_EQ(router.family_volume_value(3), 70);
}

TEST_F(RouterPickupJack, DownwardApproachPicksUpWithinTwoSteps) {
    router.set_family_volume(0, 20);
    fader(0, 127);
    fader(0, 60);
    EXPECT_EQ(router.family_volume_value(0), 20);
    fader(0, 22);
    EXPECT_EQ(router.family_volume_value(0), 22);
    // Another family's fader is not affected by family 0's history.
    fader(5, 33);
    EXPECT_EQ(router.family_volume_value(5), 33);
}

TEST_F(RouterPickupJack, WithPickupOffEveryValueActs) {
    router.set_fader_pickup_enabled(false);
    router.set_family_volume(3, 90);
    fader(3, 12);
    EXPECT_EQ(router.family_volume_value(3), 12);
    EXPECT_EQ(router.fader_waiting_position(3), std::nullopt);
}

}  // namespace
}  // namespace tolvo
