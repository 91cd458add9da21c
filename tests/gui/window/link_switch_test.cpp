// The window's Ableton Link switches: off on a first start, stored the
// moment they change, and back (with Tolvo in the session) after a restart.
#include <sched.h>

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
#include "gui/window/link_bridge.h"
#include "qt_printers.h"
#include "window_test_support.h"

namespace tolvo::test {
namespace {

class WindowLink : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Link announces itself by multicast on every interface: in a
        // namespace of its own it finds no one and no one finds it.
        if (unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up") != 0)
            GTEST_SKIP() << "cannot make a network namespace (unshare: no privilege?)";
    }
};

TEST_F(WindowLink, SwitchesAreStoredAndRestored) {
    MainWindow* w = &make_window();
    QAction* link = w->link_bridge->link_action;
    QAction* follow = w->link_bridge->follow_action;
    ASSERT_NE(link, nullptr);
    ASSERT_NE(follow, nullptr);
    ASSERT_NE(w->sync_menu, nullptr);
    EXPECT_EQ(w->sync_menu->actions(), (QList<QAction*>{link, follow})) << "both in the Sync menu";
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

}  // namespace
}  // namespace tolvo::test
