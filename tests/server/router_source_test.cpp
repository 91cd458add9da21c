// The server over the real router: the snapshot adapter and the headless
// window stand-in, with a real karaoke song loaded.
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdlib>

#include "server/lyric_server.h"
#include "server/player_lyric_host.h"
#include "server/router_state_source.h"
#include "tests/server/fixtures.h"
#include "engine/midi_router.h"
#include "engine/playback_clock.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace tolvo {
namespace {

// The fixture owns a real MidiRouter and a PlayerLyricHost built on it with a two-song list.
// router is declared first, so it is constructed before host and destroyed after it.
class RouterServerTest : public ::testing::Test {
protected:
    // One QCoreApplication serves the whole process and is created only if none exists yet. argc
    // and argv are static because Qt needs them to stay valid for the application's lifetime.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "server_router_test";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
    }

    // TOLVO_SOURCE_DIR roots the song files in the source tree; without it the path is relative to
    // the working directory.
    static std::string song(const char* name) {
        const char* root = std::getenv("TOLVO_SOURCE_DIR");
        return std::string(root != nullptr ? root : ".") + "/tests/browser/data/" + name;
    }

    MidiRouter router;
    PlayerLyricHost host{router, {song("viewer_karaoke.kar"), song("viewer_second.kar")}, {}};
};

TEST_F(RouterServerTest, SnapshotOfALoadedSong) {
    // Index 0 is the first entry of the host's song list, viewer_karaoke.kar.
    ASSERT_TRUE(host.load(0));
    const double before = mono_now();
    const LyricSnapshot s = host.state_source()->snapshot();
    // Stamped on the playback clock, so that a page can tell how old the
    // position it receives is.
    EXPECT_GE(s.built_at, before);
    EXPECT_LE(s.built_at, mono_now());
    EXPECT_EQ(s.song_path, song("viewer_karaoke.kar"));
    EXPECT_FALSE(s.playing);
    EXPECT_DOUBLE_EQ(s.total, 40.0);
    EXPECT_EQ(s.current_line, "Hello world");
    EXPECT_EQ(s.next_line, "How are you");
    EXPECT_EQ(s.next_line_time, 2.5);
    ASSERT_TRUE(s.lyrics);
    EXPECT_EQ(s.lyrics->lines.size(), 18u);
    ASSERT_TRUE(s.chords);
    EXPECT_EQ(s.chords->size(), 26u);
    EXPECT_EQ(host.label_texts().song_title, "viewer_karaoke");
    EXPECT_EQ(host.label_texts().next_track, "Next: viewer_second");

    // The JSON gives only the file name as title, while song_path in the snapshot is the full
    // path.
    const QJsonObject o = test::parse_object(lyric_state_json(s));
    EXPECT_EQ(o["title"].toString(), "viewer_karaoke.kar");
    EXPECT_EQ(o["chords"].toArray().size(), 7);
    EXPECT_EQ(o["lines"].toArray()[3].toArray()[0].toObject()["text"].toString(), "<b>");
}

TEST_F(RouterServerTest, RemoteCommandsReachTheRouter) {
    ASSERT_TRUE(host.load(0));
    // Port 0 lets the system pick a free port, read back through bound_port(). The lambda supplies
    // "tok" as the token requests must carry.
    LyricServer server("127.0.0.1", 0, [] { return std::string("tok"); });
    server.start(&host);
    httplib::Client client("127.0.0.1", server.bound_port());
    // Each request must answer 200. sendPostedEvents then runs events queued for this thread, so
    // router and host changes are visible before the checks that follow.
    const auto command = [&](const std::string& target) {
        auto res = client.Get(target.c_str());
        EXPECT_TRUE(res && res->status == 200) << target;
        QCoreApplication::sendPostedEvents();
    };

    command("/api/control?cmd=trans_up&token=tok");
    EXPECT_EQ(router.transpose_value(), 1);
    EXPECT_EQ(host.shown_transpose(), 1);
    auto res = client.Get("/api/lyrics");
    ASSERT_TRUE(res);
    const QJsonObject o = test::parse_object(res->body);
    EXPECT_EQ(o["transpose"].toInt(), 1);
    // The chord labels in /api/lyrics follow the transpose just applied.
    EXPECT_EQ(o["chords"].toArray()[0].toObject()["label"].toString(), "C#");

    // -30 lands at -11, the same bound clamp_transpose enforces.
    command("/api/control?cmd=trans_set&value=-30&token=tok");
    EXPECT_EQ(router.transpose_value(), -11);

    command("/api/family?family=2&value=40&token=tok");
    EXPECT_EQ(router.family_volume_value(2), 40);
    EXPECT_EQ(host.shown_family()[2], 40);

    // next moves to the second and last song, so no next-track label remains.
    command("/api/control?cmd=next&token=tok");
    EXPECT_EQ(router.current_song_path(), song("viewer_second.kar"));
    EXPECT_EQ(host.label_texts().next_track, "");
    command("/api/control?cmd=next&token=tok");  // at the end of the list: stays
    EXPECT_EQ(router.current_song_path(), song("viewer_second.kar"));
    // The server stops before the fixture's host and router are destroyed.
    server.stop();
}

}  // namespace
}  // namespace tolvo
