// LinkSession against another Link peer: the peer (link_test_peer) runs in
// a process and network namespace of its own, joined to this test's own
// namespace by a veth pair that carries Link's multicast discovery. Where
// namespaces cannot be made (no privilege, no veth), the cases skip.

#include "engine/sync/link_session.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <ableton/Link.hpp>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/link_test_peer.h"

namespace tolvo {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::chrono::microseconds link_now() { return ableton::link::platform::Clock{}.micros(); }

void pump_for(std::chrono::milliseconds span) {
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(2ms);
    }
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > end) return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

bool near(double a, double b) { return std::abs(a - b) < 0.01; }

class LinkSessionNetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "link_session_test";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
    }

    bool own_namespace() {
        skip_reason_ = test::enter_own_network_namespace();
        return skip_reason_.empty();
    }

    // The peer in its namespace, joined to ours by a veth pair.
    bool peer_on_veth() {
        peer_.emplace();
        skip_reason_ = test::connect_peer_by_veth(*peer_);
        return skip_reason_.empty();
    }

    // Both sides in one session.
    void connect_peer() {
        session_.set_enabled(true);
        peer_->send("go");
        ASSERT_TRUE(peer_->wait_for("peers", 10s, [](double n) { return n >= 1; }))
            << "the peer never saw Tolvo over the veth pair";
        ASSERT_TRUE(pump_until([this] { return session_.peers() >= 1; }, 10s)) << "Tolvo never saw the peer";
        // Whatever settling the join brings (one session taking the other's
        // timeline) is over before a case looks at what changes.
        pump_for(300ms);
        peer_->skip_said();
    }

    std::string skip_reason_;
    std::optional<test::LinkTestPeer> peer_;
    LinkSession session_;
};

#define SKIP_UNLESS(cond)                          \
    do {                                           \
        if (!(cond)) GTEST_SKIP() << skip_reason_; \
    } while (0)

TEST_F(LinkSessionNetTest, PeerSeesTolvosTempoAndStartStop) {
    SKIP_UNLESS(own_namespace());
    SKIP_UNLESS(peer_on_veth());
    session_.publish(123.0, false);
    ASSERT_NO_FATAL_FAILURE(connect_peer());
    // Whichever session the two ended up in, it runs at Tolvo's tempo: a
    // leader says its tempo again on joining.
    EXPECT_TRUE(pump_until([this] { return near(session_.session_tempo(), 123.0); }, 3s))
        << "session tempo " << session_.session_tempo();

    struct Step {
        double bpm;
        bool playing;
        const char* peer_sees;
    };
    const Step steps[] = {
        {137.5, false, "tempo"}, {137.5, true, "playing"}, {90.0, true, "tempo"}, {90.0, false, "playing"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.bpm) + (step.playing ? " playing" : " stopped"));
        session_.publish(step.bpm, step.playing);
        const double want = std::string(step.peer_sees) == "tempo" ? step.bpm : (step.playing ? 1.0 : 0.0);
        const auto seen = peer_->wait_for(step.peer_sees, 1s, [want](double v) { return near(v, want); });
        EXPECT_TRUE(seen) << "the peer did not see it within 1 s";
    }

    // Leaving is seen too.
    session_.set_enabled(false);
    EXPECT_TRUE(peer_->wait_for("peers", 5s, [](double n) { return n == 0; }));
    EXPECT_EQ(session_.peers(), 0u);
}

TEST_F(LinkSessionNetTest, SongFromZeroWaitsForTheSessionsNextBar) {
    SKIP_UNLESS(own_namespace());
    SKIP_UNLESS(peer_on_veth());
    session_.publish(120.0, false);
    ASSERT_NO_FATAL_FAILURE(connect_peer());

    const auto before = link_now();
    const std::chrono::microseconds delay = session_.request_start();
    const auto after = link_now();
    // At most one bar of four beats at 120 bpm away.
    EXPECT_GT(delay.count(), 0);
    EXPECT_LE(delay.count(), 2'000'000 + (after - before).count());
    // The peer's own timeline puts a downbeat there.
    peer_->send("phase " + std::to_string((before + delay).count()));
    const auto phase = peer_->wait_for("phase", 2s);
    ASSERT_TRUE(phase);
    const double off_bar = std::min(*phase, 4.0 - *phase);
    EXPECT_LT(off_bar, 0.02) << "phase " << *phase;
    // The start is announced at once, not when the bar comes.
    EXPECT_TRUE(peer_->wait_for("playing", 1s, [](double v) { return v == 1.0; })) << peer_->transcript();
    // Announced already: the start itself does not send it again, a stop does.
    session_.publish(120.0, true);
    session_.publish(120.0, false);
    EXPECT_TRUE(peer_->wait_for("playing", 1s, [](double v) { return v == 0.0; }));
}

TEST_F(LinkSessionNetTest, AloneASongStartsAtOnce) {
    SKIP_UNLESS(own_namespace());
    EXPECT_EQ(session_.request_start().count(), 0) << "off";
    session_.set_enabled(true);
    pump_for(500ms);
    EXPECT_EQ(session_.peers(), 0u);
    EXPECT_EQ(session_.request_start().count(), 0) << "on, without peers";
}

TEST_F(LinkSessionNetTest, FollowModeHearsAnotherPeersTempo) {
    SKIP_UNLESS(own_namespace());
    SKIP_UNLESS(peer_on_veth());
    session_.set_follow(true);
    session_.publish(120.0, false);
    ASSERT_NO_FATAL_FAILURE(connect_peer());
    std::vector<double> heard;
    QObject::connect(&session_, &LinkSession::peer_tempo_changed,
                     [&heard](double bpm) { heard.push_back(bpm); });

    peer_->send("tempo 97.5");
    ASSERT_TRUE(pump_until([&] { return !heard.empty(); }, 1s)) << "no tempo heard within 1 s";
    EXPECT_NEAR(heard.back(), 97.5, 0.01);
    heard.clear();

    // Following rounds to whole percent (97.2 for a song at 120): that
    // tempo is Tolvo's now, and it must not overwrite the one the peer set.
    session_.adopt_tempo(97.2);
    session_.publish(97.2, false);
    pump_for(600ms);
    EXPECT_FALSE(peer_->said_since("tempo 97.2")) << "the follower's rounding went back to the session";
    EXPECT_NEAR(session_.session_tempo(), 97.5, 0.01);
    // Tolvo's own echoes are never reported as another peer's.
    EXPECT_TRUE(heard.empty());

    // A tempo of Tolvo's own that is no follower's still goes out.
    session_.publish(150.0, false);
    EXPECT_TRUE(peer_->wait_for("tempo", 1s, [](double v) { return near(v, 150.0); }));
    pump_for(200ms);
    EXPECT_TRUE(heard.empty());
}

TEST_F(LinkSessionNetTest, WithoutFollowModeAnotherPeersTempoIsNotFollowed) {
    SKIP_UNLESS(own_namespace());
    SKIP_UNLESS(peer_on_veth());
    session_.publish(120.0, false);
    ASSERT_NO_FATAL_FAILURE(connect_peer());
    int heard = 0;
    QObject::connect(&session_, &LinkSession::peer_tempo_changed, [&heard](double) { ++heard; });
    peer_->send("tempo 97.5");
    EXPECT_TRUE(pump_until([this] { return near(session_.session_tempo(), 97.5); }, 1s));
    pump_for(200ms);
    EXPECT_EQ(heard, 0);
}

}  // namespace
}  // namespace tolvo
