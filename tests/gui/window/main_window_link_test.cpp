// The window's Ableton Link: the switches (off on a first start, stored the
// moment they change, back after a restart), the player's wait for the
// session's bar, and a Link peer in a namespace of its own hearing the
// loaded song's tempo and the player's start and stop.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <cstdlib>

#include "core/settings.h"
#include "engine/sync/link_session.h"
#include "gui/player/player_controls.h"
#include "gui/player/tempo_control.h"
#include "gui/window/link_bridge.h"
#include "qt_printers.h"
#include "support/link_test_peer.h"
#include "window_test_support.h"

namespace tolvo::test {
namespace {

class WindowLink : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Link announces itself by multicast on every interface: in a
        // namespace of its own it finds no one the test did not put there.
        if (const std::string why = enter_own_network_namespace(); !why.empty()) GTEST_SKIP() << why;
    }
};

TEST_F(WindowLink, SwitchesAreStoredAndRestored) {
    MainWindow* w = &make_window();
    QAction* link = w->link_bridge->link_action;
    QAction* follow = w->link_bridge->follow_action;
    ASSERT_NE(link, nullptr);
    ASSERT_NE(follow, nullptr);
    ASSERT_NE(w->sync_menu, nullptr);
    EXPECT_EQ(w->sync_menu->actions().mid(0, 2), (QList<QAction*>{link, follow})) << "both in the Sync menu";
    EXPECT_EQ(w->sync_menu->title(), QStringLiteral("&Sync"));
    EXPECT_FALSE(link->isChecked()) << "a first start stays out of any session";
    EXPECT_FALSE(follow->isChecked());
    EXPECT_FALSE(follow->isEnabled()) << "follow means nothing without Link";
    EXPECT_FALSE(w->link_bridge->session().enabled());

    link->trigger();
    follow->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(w->link_bridge->session().enabled());
    EXPECT_TRUE(w->link_bridge->session().follow());
    const Settings stored = load_settings(settings_path());
    EXPECT_TRUE(stored.link_enabled) << "stored at once";
    EXPECT_TRUE(stored.link_follow);

    // A restart over the same data folder, as the program starts.
    window.reset();
    router.reset();
    init_process_settings(settings_path());
    w = &make_window();
    link = w->link_bridge->link_action;
    follow = w->link_bridge->follow_action;
    EXPECT_TRUE(link->isChecked());
    EXPECT_TRUE(follow->isChecked());
    EXPECT_TRUE(follow->isEnabled());
    EXPECT_TRUE(w->link_bridge->session().enabled()) << "back in the session without a click";
    EXPECT_TRUE(w->link_bridge->session().follow());

    // Alone in the session a song starts at once.
    EXPECT_EQ(w->link_bridge->start_delay().count(), 0);

    link->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(w->link_bridge->session().enabled());
    EXPECT_FALSE(load_settings(settings_path()).link_enabled);
    EXPECT_TRUE(load_settings(settings_path()).link_follow) << "follow is kept for the next time Link is on";
}

// The player's side of waiting for the session's bar, with the wait given
// by a stand-in for the session.
TEST_F(WindowLink, StartFromZeroWaitsForTheBarAndCanBeCalledOff) {
    using namespace std::chrono;
    MainWindow& w = make_window();
    load_with_button(write_song(steady_song(4)));
    int asked = 0;
    w.player->start_delay = [&asked] {
        ++asked;
        return microseconds(400'000);
    };

    const auto pressed = steady_clock::now();
    w.player->btn_play->click();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(w.player->start_pending());
    QTest::qWait(150);  // display refreshes pass meanwhile
    EXPECT_FALSE(router->is_playing()) << "not before the bar";
    EXPECT_TRUE(w.player->is_playing) << "shown as started while it waits";
    ASSERT_TRUE(QTest::qWaitFor([&] { return router->is_playing(); }, 2000));
    EXPECT_GE(steady_clock::now() - pressed, milliseconds(400));
    EXPECT_FALSE(w.player->start_pending());

    // A paused song resumes at once: only a start from 0 waits.
    w.player->btn_play->click();
    ASSERT_FALSE(router->is_playing());
    w.player->btn_play->click();
    EXPECT_TRUE(router->is_playing());
    EXPECT_EQ(asked, 1);

    struct CallOff {
        const char* how;
        QPushButton* button;
    };
    for (const CallOff& c :
         {CallOff{"Play/Pause", w.player->btn_play}, CallOff{"Stop", w.player->btn_stop}}) {
        SCOPED_TRACE(c.how);
        w.player->btn_stop->click();
        w.player->btn_play->click();
        ASSERT_TRUE(w.player->start_pending());
        c.button->click();
        EXPECT_FALSE(w.player->start_pending());
        QTest::qWait(600);
        EXPECT_FALSE(router->is_playing()) << "a start called off stays off";
        EXPECT_FALSE(w.player->is_playing);
    }
}

// 480 ticks per quarter at 80 bpm, `seconds` long, a note every half second.
Bytes song_at_80_bpm(int seconds) {
    constexpr std::uint32_t half_second = 320;
    std::vector<Bytes> events{ev(0, {0xFF, 0x51, 0x03, 0x0B, 0x71, 0xB0}), ev(0, {0xC0, 0})};
    for (int half = 0; half < seconds * 2; ++half) {
        events.push_back(ev(0, {0x90, 60, 100}));
        events.push_back(ev(half_second, {0x80, 60, 0}));
    }
    return SmfBuilder(0, 480).track(track_of(events)).bytes();
}

TEST_F(WindowLink, PeerHearsTheSongsTempoAndTheStartOnTheBar) {
    using namespace std::chrono_literals;
    LinkTestPeer peer;
    if (const std::string why = connect_peer_by_veth(peer); !why.empty()) GTEST_SKIP() << why;
    MainWindow& w = make_window();
    load_with_button(write_song(song_at_80_bpm(8)));

    w.link_bridge->link_action->trigger();
    peer.send("go");
    ASSERT_TRUE(peer.wait_for("peers", 10s, [](double n) { return n >= 1; })) << peer.transcript();
    ASSERT_TRUE(wait_until([&] { return w.link_bridge->session().peers() >= 1; }, 10000));
    // The peer started at 100 bpm: 80 is the song's, whichever session the
    // two ended up in.
    EXPECT_TRUE(
        wait_until([&] { return std::abs(w.link_bridge->session().session_tempo() - 80.0) < 0.01; }, 3000))
        << w.link_bridge->session().session_tempo();
    peer.skip_said();

    const auto pressed = std::chrono::steady_clock::now();
    w.player->btn_play->click();
    EXPECT_TRUE(peer.wait_for("playing", 1s, [](double v) { return v == 1.0; }))
        << "the start is announced at once\n"
        << peer.transcript();
    // One bar of four beats at 80 bpm is 3 s at most.
    ASSERT_TRUE(wait_until([&] { return router->is_playing(); }, 4000));
    EXPECT_LE(std::chrono::steady_clock::now() - pressed, 3100ms);

    EXPECT_FALSE(peer.said_since("playing 0")) << "the wait for the bar counts as playing\n"
                                               << peer.transcript();

    w.player->btn_stop->click();
    EXPECT_TRUE(peer.wait_for("playing", 1s, [](double v) { return v == 0.0; })) << peer.transcript();
}

// Follow mode: another peer's tempo becomes the speed the song is played
// at (the router's scale and the window's control), and that speed is not
// sent back to the session.
TEST_F(WindowLink, FollowModeTurnsAPeersTempoIntoASpeed) {
    using namespace std::chrono_literals;
    LinkTestPeer peer;
    if (const std::string why = connect_peer_by_veth(peer); !why.empty()) GTEST_SKIP() << why;
    MainWindow& w = make_window();
    load_with_button(write_song(song_at_80_bpm(8)));
    w.link_bridge->link_action->trigger();
    w.link_bridge->follow_action->trigger();
    peer.send("go");
    ASSERT_TRUE(peer.wait_for("peers", 10s, [](double n) { return n >= 1; })) << peer.transcript();
    ASSERT_TRUE(wait_until([&] { return w.link_bridge->session().peers() >= 1; }, 10000));
    QTest::qWait(300);  // the join settles (a follower may take the peer's 100 bpm)
    peer.skip_said();

    struct Case {
        double session_bpm;
        int percent;
    };
    // 80 bpm is the song's: 96 is 120 %, 250 more than the 200 % there are.
    for (const Case& c : {Case{96.0, 120}, Case{250.0, 200}, Case{60.0, 75}}) {
        SCOPED_TRACE(c.session_bpm);
        peer.send("tempo " + std::to_string(c.session_bpm));
        EXPECT_TRUE(wait_until([&] { return router->tempo_percent() == c.percent; }, 1000))
            << "the song plays at " << router->tempo_percent() << " % a second later";
        EXPECT_EQ(w.player->tempo_control->value(), c.percent);
    }
    QTest::qWait(300);
    EXPECT_NEAR(w.link_bridge->session().session_tempo(), 60.0, 0.01) << "the peer's tempo stands";

    // Off, a peer's tempo changes nothing here.
    w.link_bridge->follow_action->trigger();
    peer.send("tempo 120");
    QTest::qWait(400);
    EXPECT_EQ(router->tempo_percent(), 75);
}

}  // namespace
}  // namespace tolvo::test
