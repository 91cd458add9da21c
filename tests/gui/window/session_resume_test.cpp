// The window started twice over one data folder: after a quit, and after a
// crash (the first window runs in a child process killed with SIGKILL), it
// comes back on the setlist song it played, at its place, not playing, with
// the family levels and the song's mutes as they were.
#include <QCoreApplication>
#include <QLabel>
#include <QProcess>
#include <cstdio>

#include "core/session.h"
#include "core/setlists.h"
#include "gui/player/channel_table.h"
#include "gui/player/family_sliders.h"
#include "gui/player/pickup_slider.h"
#include "gui/setlists/setlist_flow.h"
#include "qt_printers.h"
#include "window_test_support.h"

namespace tolvo::test {
namespace {

constexpr int BASS = 1;
constexpr int MUTED_CHANNEL = 2;
constexpr const char* CHILD_DIR_VARIABLE = "TOLVO_TEST_SESSION_CHILD_DIR";

class SessionResume : public WindowTest {
protected:
    void write_gig() {
        Setlist gig("Friday gig");
        for (int i = 1; i <= 3; ++i)
            gig.songs.emplace_back(write_song(steady_song(30), QStringLiteral("%1.mid").arg(i)).toStdString(), 30.0);
        ASSERT_TRUE(save_setlists({Setlist("Warm-up"), gig}, data_file(QStringLiteral("setlists.xml"))));
    }

    // The performer's evening so far: the second song of the gig playing
    // for a while, the bass down to 40, channel 3 off for this song.
    void play_second_song(MainWindow& w) {
        w.setlist_flow->_select_setlist_and_song(1, 1);
        w.setlist_flow->_on_setlist_song_activated(w.setlists[1].songs[1].path, 1, 1, true);
        EXPECT_TRUE(loads_settled());
        ASSERT_TRUE(router->is_playing());
        w.familyTable->family_sliders[BASS]->setValue(40);
        w.table->_on_channel_cell_clicked(MUTED_CHANNEL, 0);
        ASSERT_EQ(w.table->channel_mode[MUTED_CHANNEL], ChannelTable::off_this_song);
        ASSERT_TRUE(wait_until([&] { return router->song_position() > 6.5; }, 10000));
    }

    void expect_back_on_second_song(MainWindow& w, double from, double to) {
        EXPECT_EQ(router->current_song_path(), w.setlists[1].songs[1].path);
        EXPECT_FALSE(router->is_playing()) << "came back playing";
        EXPECT_GE(router->paused_elapsed(), from);
        EXPECT_LE(router->paused_elapsed(), to);
        EXPECT_EQ(w.player->lbl_song_title->text(), QStringLiteral("2.mid"));
        EXPECT_EQ(w.player->lbl_setlist_index->text(), QStringLiteral("2/3"));
        EXPECT_EQ(w.player->lbl_next_track->text(), QStringLiteral("Next: 3.mid"));
        bool line = false;
        for (QLabel* label : w.findChildren<QLabel*>())
            if (label->text() == QStringLiteral("Resumed at song 2 of Friday gig")) line = true;
        EXPECT_TRUE(line) << "no line says where the window came back";
        EXPECT_EQ(router->family_volume_value(BASS), 40);
        w.update_table();
        EXPECT_EQ(w.familyTable->family_sliders[BASS]->value(), 40);
        EXPECT_EQ(w.table->channel_mode[MUTED_CHANNEL], ChannelTable::off_this_song);
        EXPECT_FALSE(router->channel_active(MUTED_CHANNEL));

        // Play goes on from there, with the song's mix.
        w.player->btn_play->click();
        EXPECT_TRUE(router->is_playing());
        EXPECT_GE(router->song_position(), from);
    }
};

TEST_F(SessionResume, AfterAQuitTheWindowComesBackWhereItWas) {
    write_gig();
    play_second_song(make_window());
    window->close();
    window.reset();
    router.reset();

    MainWindow& w = make_window();
    expect_back_on_second_song(w, 6.0, 8.0);
}

TEST_F(SessionResume, AfterACrashTheWindowComesBackWhereItWas) {
    write_gig();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(CHILD_DIR_VARIABLE), data_.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SessionResume.DISABLED_FirstWindowPlaysUntilKilled"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray out;
    ASSERT_TRUE(wait_until(
        [&] {
            out += child.readAllStandardOutput();
            return out.contains("SESSION-CHILD-READY") || child.state() == QProcess::NotRunning;
        },
        60000));
    ASSERT_TRUE(out.contains("SESSION-CHILD-READY")) << out.toStdString();
    child.kill();  // SIGKILL: nothing of the program's own shutdown runs
    ASSERT_TRUE(child.waitForFinished(10000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);

    MainWindow& w = make_window();
    // The position of a playing song is stored every few seconds.
    expect_back_on_second_song(w, 6.5 - 5.0 - 1.0, 8.5);
}

// Run only by the crash case above, in its child process.
TEST_F(SessionResume, DISABLED_FirstWindowPlaysUntilKilled) {
    const QByteArray dir = qgetenv(CHILD_DIR_VARIABLE);
    if (dir.isEmpty()) GTEST_SKIP() << "runs as the crash case's child only";
    qputenv("TOLVO_DATA_DIR", dir);
    play_second_song(make_window());
    QTest::qWait(1000);  // the last changes held still and were written
    std::printf("SESSION-CHILD-READY\n");
    std::fflush(stdout);
    QTest::qWait(60000);
    ADD_FAILURE() << "never killed";
}

}  // namespace
}  // namespace tolvo::test
