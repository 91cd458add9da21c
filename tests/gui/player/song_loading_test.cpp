// Songs are prepared off the GUI thread on the real window: the event loop
// keeps turning while a big song loads (with the loading bar past half a
// second), a load superseded by another never installs, the next song of
// a setlist is prepared while the current one plays and taken at the
// change, and a next song changed on disk is prepared again.
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <cstdio>

#include "gui/player/song_loader.h"
#include "qt_printers.h"
#include "setlist_test_support.h"

namespace tolvo::test {
namespace {

// Long enough that a debug build with sanitizers takes seconds to prepare
// it: a load on the GUI thread would stall it for all of that.
constexpr std::size_t BIG_SONG_EVENTS = 10'000'000;
// The event loop still stands still at times while the loader allocates
// and touches hundreds of MB (the GUI thread then waits in the kernel to
// map memory of its own; the benchmark measures it against the stage goal).
// What this test holds is that the load itself no longer runs on the GUI
// thread, which would stall it for the whole load: the longest stall stays
// under this share of the load's time.
constexpr double LONGEST_STALL_SHARE = 0.5;

// Notes on two channels with running status, one tick apart.
Bytes big_song(std::size_t events) {
    Bytes t{0x00, 0x90, 60, 100};
    t.reserve(events * 4 + 16);
    for (std::size_t i = 1; i < events; ++i) {
        const std::uint8_t note = static_cast<std::uint8_t>(48 + i % 24);
        t.insert(t.end(), {0x01, note, static_cast<std::uint8_t>(i % 2 ? 0 : 90)});
    }
    const Bytes end{0x00, 0xFF, 0x2F, 0x00};
    t.insert(t.end(), end.begin(), end.end());
    return SmfBuilder(0, 480).track(t).bytes();
}

class SongLoadingTest : public SetlistWindowTest {
protected:
    SongLoader& loader() { return window->player->song_loader(); }
    SetlistFlow& flow() { return *window->setlist_flow; }
    // Runs the event loop until `done` holds, noting the longest time the
    // loop stood still between two turns of a 5 ms timer.
    qint64 longest_stall_until(const std::function<bool()>& done, int timeout_ms) {
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0, longest = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
            if (!window->player->bar_loading->isHidden()) bar_seen = true;
        });
        tick.start();
        EXPECT_TRUE(wait_until(done, timeout_ms));
        return std::max(longest, clock.elapsed() - last);
    }
    bool bar_seen = false;
};

TEST_F(SongLoadingTest, TheWindowKeepsTurningWhileABigSongLoads) {
    Setlist gig("Gig");
    gig.songs.emplace_back(write_song(steady_song(10), QStringLiteral("small.mid")).toStdString(), 10.25);
    const QString big = write_song(big_song(BIG_SONG_EVENTS), QStringLiteral("big.mid"));
    gig.songs.emplace_back(big.toStdString(), 1000.0);
    store({gig});
    MainWindow& w = make_window();
    flow()._on_setlist_song_activated(gig.songs[0].path, 0, 0, false);
    ASSERT_TRUE(loads_settled());

    QElapsedTimer took;
    took.start();
    flow()._on_setlist_song_activated(big.toStdString(), 0, 1, false);
    EXPECT_TRUE(loader().loading());
    const qint64 stall = longest_stall_until([&] { return !loader().loading(); }, 120000);
    const qint64 load_ms = took.elapsed();
    RecordProperty("longest_stall_ms", static_cast<int>(stall));
    RecordProperty("load_ms", static_cast<int>(load_ms));
    std::printf("longest stall %lld ms while the song loaded in %lld ms\n", static_cast<long long>(stall),
                static_cast<long long>(load_ms));
    EXPECT_LT(static_cast<double>(stall), LONGEST_STALL_SHARE * static_cast<double>(load_ms));
    ASSERT_GT(load_ms, 2 * SongLoader::BUSY_NOTICE_MS) << "the song is too small to show the loading bar";
    EXPECT_TRUE(bar_seen) << "the loading bar shows past half a second";
    EXPECT_TRUE(w.player->bar_loading->isHidden());
    EXPECT_EQ(router->current_song_path(), big.toStdString());
    EXPECT_EQ(w.player->lbl_song_title->text(), QStringLiteral("big.mid"));
    EXPECT_EQ(w.player->lbl_setlist_index->text(), QStringLiteral("2/2"));
}

// A load asked for while another is prepared wins, whichever way it is
// asked for; the older result never reaches the router.
TEST_F(SongLoadingTest, ASupersededLoadNeverInstalls) {
    struct Case {
        const char* name;
        bool by_dialog;  // the Load MIDI dialog, else the setlist
    };
    for (const Case& c : {Case{"BySetlist", false}, Case{"ByLoadDialog", true}}) {
        SCOPED_TRACE(c.name);
        window.reset();
        Setlist gig("Gig");
        const QString big = write_song(big_song(BIG_SONG_EVENTS / 5), QStringLiteral("big.mid"));
        const QString small = write_song(steady_song(10), QStringLiteral("small.mid"));
        gig.songs.emplace_back(big.toStdString(), 300.0);
        gig.songs.emplace_back(small.toStdString(), 10.25);
        store({gig});
        MainWindow& w = make_window();

        flow()._on_setlist_song_activated(big.toStdString(), 0, 0, false);
        if (c.by_dialog) {
            dialogs->files.push_back(small);
            w.player->btn_load->click();
        } else {
            flow()._on_setlist_song_activated(small.toStdString(), 0, 1, false);
        }
        ASSERT_TRUE(loads_settled());
        EXPECT_FALSE(flow().loading());
        // The big song's preparing has ended and its report was handled.
        loader().wait_idle();
        QTest::qWait(50);
        EXPECT_EQ(router->current_song_path(), small.toStdString());
        EXPECT_EQ(w.player->lbl_song_title->text(), QStringLiteral("small.mid"));
    }
}

// The next song is prepared while the current one plays: the change at
// the song's end installs it at once, inside the end's handling. A next
// song rewritten on disk since is prepared again, and what plays is the
// new file.
TEST_F(SongLoadingTest, TheNextSongIsPreparedWhileTheCurrentOnePlays) {
    for (const bool rewritten : {false, true}) {
        SCOPED_TRACE(rewritten ? "Rewritten" : "Unchanged");
        window.reset();
        settings().continuous_play = true;
        Setlist gig("Gig");
        const QString first = write_song(steady_song(10), QStringLiteral("1.mid"));
        const QString next = write_song(big_song(BIG_SONG_EVENTS / 10), QStringLiteral("2.mid"));
        gig.songs.emplace_back(first.toStdString(), 10.25);
        gig.songs.emplace_back(next.toStdString(), 1000.0);
        store({gig});
        MainWindow& w = make_window();
        flow()._on_setlist_song_activated(first.toStdString(), 0, 0, true);
        ASSERT_TRUE(loads_settled());
        ASSERT_TRUE(router->is_playing());
        EXPECT_EQ(loader().prefetched_path(), next.toStdString());
        ASSERT_TRUE(wait_until([&] { return loader().prefetch_ready(); }, 60000));
        if (rewritten) write_song(steady_song(3), QStringLiteral("2.mid"));

        flow()._on_song_finished();
        if (!rewritten) {
            EXPECT_FALSE(loader().loading()) << "the prepared song was taken";
            EXPECT_EQ(router->current_song_path(), next.toStdString());
            EXPECT_TRUE(router->is_playing());
        } else {
            EXPECT_TRUE(loader().loading()) << "the changed file is read again";
            ASSERT_TRUE(loads_settled());
            EXPECT_EQ(router->current_song_path(), next.toStdString());
            EXPECT_NEAR(router->song_length(), 3.25, 0.01) << "the file as it is now";
        }
        EXPECT_EQ(w.player->lbl_setlist_index->text(), QStringLiteral("2/2"));
    }
}

// A next song that will not play is found while the song before it plays:
// it is marked at once, the song after it is prepared instead, and the end
// of the current song goes straight on to that one.
TEST_F(SongLoadingTest, ANextSongThatWillNotPlayIsMarkedAndTheOneAfterItPrepared) {
    settings().continuous_play = true;
    Setlist gig("Gig");
    const QString first = write_song(steady_song(10), QStringLiteral("1.mid"));
    const QString damaged = write_song(Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0}, QStringLiteral("2.mid"));
    const QString after = write_song(big_song(BIG_SONG_EVENTS / 10), QStringLiteral("3.mid"));
    gig.songs.emplace_back(first.toStdString(), 10.25);
    gig.songs.emplace_back(damaged.toStdString(), 3.0);
    gig.songs.emplace_back(after.toStdString(), 1000.0);
    store({gig});
    MainWindow& w = make_window();
    flow()._on_setlist_song_activated(first.toStdString(), 0, 0, true);
    ASSERT_TRUE(loads_settled());
    ASSERT_TRUE(router->is_playing());
    ASSERT_TRUE(wait_until([&] { return loader().prefetched_path() == after.toStdString(); }, 20000));
    EXPECT_FALSE(w.setlists[0].songs[1].load_error.empty()) << "marked before the set gets there";
    ASSERT_TRUE(wait_until([&] { return loader().prefetch_ready(); }, 60000));
    EXPECT_TRUE(router->is_playing()) << "the first song plays on meanwhile";

    flow()._on_song_finished();
    EXPECT_FALSE(loader().loading()) << "the failed song is known and the one after it ready";
    EXPECT_EQ(router->current_song_path(), after.toStdString());
    EXPECT_TRUE(router->is_playing());
    EXPECT_EQ(w.player->lbl_setlist_index->text(), QStringLiteral("3/3"));
}

}  // namespace
}  // namespace tolvo::test
