// tolvo-check --setlist: the pre-flight check of a setlist, run as a
// performer would before doors open, on a setlists file written by the same
// code the window saves with.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

#include "core/setlists.h"
#include "tests/app/check_run.h"
#include "tests/midi/loader_test_support.h"

namespace tolvo {
namespace {

using test::CheckRun;
using test::run_check;

// Looks for a fragment anywhere in the line, so checks hold whatever temporary path comes before
// or after it.
bool has(const std::string& line, const std::string& part) { return line.find(part) != std::string::npos; }

// One note, a lyric when asked, two seconds long at 120 bpm (format 0).
test::Bytes song(bool with_lyric) {
    // The lyric, when asked for, sits at delta zero, so it adds no time: both songs come out the
    // same two seconds long.
    test::Bytes t;
    if (with_lyric) t = test::cat({t, {0x00, 0xFF, 0x05, 0x03, 'L', 'a', '\r'}});
    t = test::cat({t, {0x00, 0x90, 60, 100, 0x87, 0x40, 0x80, 60, 0, 0x87, 0x40, 0xFF, 0x2F, 0x00}});
    return test::SmfBuilder(0, 480).track(t).bytes();
}

// Each test gets a fresh temporary directory with a setlists.xml saved by save_setlists. The two
// TempSong members make the song files it points to.
class TolvoCheckSetlists : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("setlists.xml")).toStdString();
        Setlist gig("Gig");
        gig.songs.emplace_back(lyric.path(), std::nullopt, 2);
        gig.songs.emplace_back(plain.path());
        // This path is inside the directory but never created, so the check must report it as
        // missing.
        gig.songs.emplace_back(dir.filePath(QStringLiteral("gone.mid")).toStdString());
        // Quotes and an ampersand in the name must survive the save and the reload, and come back
        // escaped in the check's JSON.
        Setlist rehearsal("Rehearsal \"B\" & more");
        rehearsal.songs.emplace_back(plain.path(), std::nullopt, -3);
        // An ASSERT in SetUp ends the test before its body if the file could not be written.
        ASSERT_TRUE(save_setlists({gig, rehearsal}, QString::fromStdString(file)));
    }

    QTemporaryDir dir;
    std::string file;
    test::TempSong lyric{song(true)};
    test::TempSong plain{song(false)};
};

TEST_F(TolvoCheckSetlists, EverySongInOrderWithItsPlaceThenASummary) {
    const CheckRun r = run_check({"--setlist", "Gig", "--setlists", file});
    EXPECT_EQ(r.status, 1);  // the missing song does not load
    // Three song lines, one per entry in setlist order, then one summary line.
    ASSERT_EQ(r.lines.size(), 4u);
    // rfind with position 0 is a starts-with test; the path that follows differs from run to run.
    EXPECT_EQ(r.lines[0].rfind("{\"setlist\": \"Gig\", \"position\": 1, \"fixed_transpose\": 2, \"exists\": true, "
                               "\"path\": ",
                               0),
              0u)
        << r.lines[0];
    EXPECT_TRUE(has(r.lines[0], "\"ok\": true")) << r.lines[0];
    EXPECT_TRUE(has(r.lines[1], "\"position\": 2, \"fixed_transpose\": null, \"exists\": true")) << r.lines[1];
    EXPECT_TRUE(has(r.lines[2], "\"position\": 3, \"fixed_transpose\": null, \"exists\": false")) << r.lines[2];
    EXPECT_TRUE(has(r.lines[2], "\"ok\": false")) << r.lines[2];
    // Worked numbers: the two songs that load are 2 s each, so total_length is 4. The missing song
    // counts both as missing and as failed. Only the plain song lacks a lyric, and neither song
    // has chords, so without_chords is 2.
    EXPECT_EQ(r.lines[3],
              "{\"setlist\": \"Gig\", \"summary\": true, \"songs\": 3, \"total_length\": 4, \"missing\": 1, "
              "\"failed\": 1, \"repaired\": 0, \"without_lyrics\": 1, \"without_chords\": 2}");
}

// A FIFO named like a song, in a setlist: refused, never waited on.
TEST_F(TolvoCheckSetlists, FifoInTheSetlistIsRefusedWithoutBlocking) {
    const std::string fifo = dir.filePath(QStringLiteral("fifo.mid")).toStdString();
    // Nothing ever opens this FIFO for writing, so an ordinary open of it for reading would wait
    // for ever.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Setlist odd("Odd");
    odd.songs.emplace_back(fifo);
    odd.songs.emplace_back(plain.path());
    // This overwrites the fixture's file, so only the setlist "Odd" is in it.
    ASSERT_TRUE(save_setlists({odd}, QString::fromStdString(file)));
    const CheckRun r = run_check({"--setlist", "Odd", "--setlists", file});
    EXPECT_EQ(r.status, 1) << "124 or 137: the check blocked";
    // The FIFO's line, the plain song's line, and the summary.
    ASSERT_EQ(r.lines.size(), 3u);
    EXPECT_TRUE(has(r.lines[0], "Not a regular file (a FIFO)")) << r.lines[0];
    // A refused entry does not stop the check: the song after it is still loaded.
    EXPECT_TRUE(has(r.lines[1], "\"ok\": true")) << r.lines[1];
}

TEST_F(TolvoCheckSetlists, AllSetlistsAndExitZeroWhenEverySongLoads) {
    const CheckRun all = run_check({"--all-setlists", "--setlists", file});
    // Gig gives 3 song lines plus a summary; the rehearsal gives 1 plus a summary, which makes 6.
    ASSERT_EQ(all.lines.size(), 6u);
    EXPECT_TRUE(has(all.lines[5], "\"setlist\": \"Rehearsal \\\"B\\\" & more\", \"summary\": true, \"songs\": 1"))
        << all.lines[5];

    // The setlist is chosen by its exact name, quotes included. Its only song loads, so the status
    // is 0.
    const CheckRun one = run_check({"--setlist", "Rehearsal \"B\" & more", "--setlists", file});
    EXPECT_EQ(one.status, 0);
    ASSERT_EQ(one.lines.size(), 2u);
    // The negative fixed transpose saved in SetUp is printed as it was stored.
    EXPECT_TRUE(has(one.lines[0], "\"fixed_transpose\": -3")) << one.lines[0];
}

TEST_F(TolvoCheckSetlists, UnknownSetlistUnreadableFileAndUsage) {
    const CheckRun unknown = run_check({"--setlist", "Nope", "--setlists", file});
    EXPECT_EQ(unknown.status, 1);
    // An unknown setlist prints no line at all; status 1 alone reports it.
    EXPECT_TRUE(unknown.lines.empty());

    const std::string broken = dir.filePath(QStringLiteral("broken.xml")).toStdString();
    std::FILE* f = std::fopen(broken.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The XML is cut off mid-attribute, so it cannot be parsed.
    std::fputs("<setlists><setlist name=", f);
    std::fclose(f);
    // A setlists file that cannot be read is a usage-level failure, 2, not the 1 used for songs
    // that fail to load.
    EXPECT_EQ(run_check({"--all-setlists", "--setlists", broken}).status, 2);
    // A check only looks: the damaged file is left where it is.
    EXPECT_TRUE(QFile::exists(QString::fromStdString(broken)));

    // Neither --setlist nor --all-setlists was given, so there is nothing to check.
    EXPECT_EQ(run_check({"--setlists", file}).status, 2);
    // --setlist is missing its name and the setlists file.
    EXPECT_EQ(run_check({"--setlist"}).status, 2);
}

}  // namespace
}  // namespace tolvo
