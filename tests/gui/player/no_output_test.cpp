// A window without a working output: Play and the band's page say so, the
// clock does not run over silence and continuous play does not walk the set.
#include <httplib.h>

#include <QLabel>

#include "core/setlists.h"
#include "gui/setlists/setlist_flow.h"
#include "gui/window/window_theme.h"
#include "qt_printers.h"
#include "window_test_support.h"

namespace tolvo::test {
namespace {

// The visible label of `window` that reads `text`, or null.
QLabel* shown_label(QWidget& window, const QString& text) {
    for (QLabel* label : window.findChildren<QLabel*>())
        if (label->text() == text && !label->isHidden()) return label;
    return nullptr;
}

class NoOutput : public WindowTest {
protected:
    std::string page() {
        httplib::Client client("127.0.0.1", window->lyric_server()->bound_port());
        auto answer = client.Get("/api/state");
        return answer ? answer->body : std::string();
    }
};

TEST_F(NoOutput, PlayAndThePageSaySoAndTheSetStaysWhereItIs) {
    settings().continuous_play = true;
    Setlist gig("Gig");
    for (int i = 1; i <= 2; ++i)
        gig.songs.emplace_back(write_song(steady_song(1), QStringLiteral("%1.mid").arg(i)).toStdString(), 1.0);
    ASSERT_TRUE(save_setlists({gig}, data_file(QStringLiteral("setlists.xml"))));
    MainWindow& w = make_window(false);  // the virtual output cannot open here
    ASSERT_FALSE(router->has_out_port());

    QLabel* notice = shown_label(w, QStringLiteral("No output"));
    ASSERT_NE(notice, nullptr) << "the player row does not say that nothing is heard";
    // In the theme's problem colour, which is readable on either background.
    EXPECT_TRUE(notice->styleSheet().contains(theme_colors(is_dark(&w), false).status_problem)) << notice->styleSheet().toStdString();
    EXPECT_TRUE(w.player->isAncestorOf(notice));
    EXPECT_NE(page().find("\"no_output\": true"), std::string::npos) << page();

    // The first song with auto-play (a double-click), then Space: neither
    // starts the clock.
    w.setlist_flow->_on_setlist_song_activated(w.setlists[0].songs[0].path, 0, 0, true);
    EXPECT_TRUE(loads_settled());
    EXPECT_FALSE(router->is_playing());
    QTest::keyClick(&w, Qt::Key_Space);
    EXPECT_FALSE(router->is_playing());
    QTest::qWait(1800);  // longer than the song
    EXPECT_FALSE(router->is_playing());
    EXPECT_EQ(router->song_position(), 0.0);
    EXPECT_EQ(router->current_song_path(), w.setlists[0].songs[0].path) << "the set went on in silence";
    EXPECT_EQ(w.player->lbl_setlist_index->text(), QStringLiteral("1/2"));
    EXPECT_FALSE(w.player->is_playing);
    EXPECT_NE(page().find("\"playing\": false"), std::string::npos);

    // An output that works: the waiting song plays at once.
    record_output();
    emit w.devices->router_restarted();
    EXPECT_TRUE(wait_until([&] { return router->is_playing(); }, 1000));
    EXPECT_TRUE(wait_until([&] { return shown_label(w, QStringLiteral("No output")) == nullptr; }, 1000));
    EXPECT_NE(page().find("\"no_output\": false"), std::string::npos) << page();
}

TEST_F(NoOutput, StopTakesTheWaitingPlayBack) {
    MainWindow& w = make_window(false);
    load_with_button(write_song(steady_song(2)));
    QTest::keyClick(&w, Qt::Key_Space);
    QTest::keyClick(&w, Qt::Key_Space);
    w.player->btn_stop->click();
    record_output();
    emit w.devices->router_restarted();
    QTest::qWait(100);
    EXPECT_FALSE(router->is_playing());
}

}  // namespace
}  // namespace tolvo::test
