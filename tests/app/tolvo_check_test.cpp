// Runs the tolvo-check executable the way a performer would.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <iterator>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/app/check_run.h"
#include "tests/midi/loader_test_support.h"

namespace tolvo {
namespace {

using test::Bytes;

using test::CheckRun;
using test::run_check;

// Later fields (lyrics, chords) follow "length_text"; these tests own the ones before.
void expect_line_starts(const std::string& line, const std::string& head) {
    // Only the head of the line is compared, because later fields may vary or be added.
    EXPECT_EQ(line.substr(0, head.size()), head);
    // The head must be followed by '}' or ','. Otherwise a longer value, such as a length of 7.25
    // against an expected 7.2, would still pass as a prefix.
    EXPECT_TRUE(line.size() > head.size() && (line[head.size()] == '}' || line[head.size()] == ',')) << line;
    EXPECT_EQ(line.back(), '}');
}

// Fixture files live in the directory named by the TOLVO_TEST_DATA environment variable.
std::string data(const char* name) { return std::string(std::getenv("TOLVO_TEST_DATA")) + "/" + name; }

TEST(TolvoCheck, OneLinePerFileAndExitOneWhenAnyFails) {
    // Built here as format 0 with 96 ticks a beat; the check reports it as loaded in the fallback
    // tier.
    const test::TempSong fallback(
        test::SmfBuilder(0, 96).track({0x00, 0x90, 60, 100, 0x60, 0xFF, 0x2F, 0x00}, 500).bytes());
    // Plain text with no MThd header, so it is not a Standard MIDI File at all.
    const test::TempSong text(Bytes{'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't', ' ', 'h', 'e', 'r', 'e'});
    const std::string missing = ::testing::TempDir() + "no_such_song.mid";
    // The files are, in order: one that loads strictly, one that needs repair, a fallback, a
    // non-MIDI file and a path that does not exist.
    const CheckRun r = run_check({data("loader_little_song.mid"), data("loader_little_song_keysig.mid"),
                                  fallback.path(), text.path(), missing});
    // One failing file among several is enough for status 1.
    EXPECT_EQ(r.status, 1);
    // Every argument gets exactly one line, in argument order, whether it loads or not.
    ASSERT_EQ(r.lines.size(), 5u);
    expect_line_starts(
        r.lines[0],
        "{\"path\": \"" + data("loader_little_song.mid") +
            "\", \"ok\": true, \"tier\": \"strict\", \"removed_keysig_events\": 0, \"format\": 1, "
            "\"ticks_per_beat\": 480, \"tracks\": 3, \"events\": 76, \"notes\": 24, \"length\": 7.2, "
            "\"length_text\": \"00:07\"");
    // Sanitizing removed one key-signature event, so events is 75 against the strict file's 76;
    // every other field matches.
    expect_line_starts(
        r.lines[1],
        "{\"path\": \"" + data("loader_little_song_keysig.mid") +
            "\", \"ok\": true, \"tier\": \"sanitized\", \"removed_keysig_events\": 1, \"format\": 1, "
            "\"ticks_per_beat\": 480, \"tracks\": 3, \"events\": 75, \"notes\": 24, \"length\": 7.2, "
            "\"length_text\": \"00:07\"");
    expect_line_starts(
        r.lines[2],
        "{\"path\": \"" + fallback.path() +
            "\", \"ok\": true, \"tier\": \"fallback\", \"removed_keysig_events\": 0, \"format\": 0, "
            "\"ticks_per_beat\": 96, \"tracks\": 1, \"events\": 2, \"notes\": 1, \"length\": 0.5, "
            "\"length_text\": \"00:00\"");  // half a second rounds to even
    EXPECT_EQ(r.lines[3], "{\"path\": \"" + text.path() +
                              "\", \"ok\": false, \"error\": \"Not a Standard MIDI File (missing MThd)\"}");
    // Only the start of the error is fixed; the rest comes from the system's reason for failing to
    // open the file.
    EXPECT_EQ(r.lines[4].rfind("{\"path\": \"" + missing + "\", \"ok\": false, \"error\": \"Cannot open ", 0),
              0u)
        << r.lines[4];
}

// The checker prepares a song as loading it for playback does, so it refuses
// what the player refuses: a format 2 file has no single timeline to play.
TEST(TolvoCheck, RefusesWhatThePlayerRefuses) {
    // A format 2 file with two tracks, each a separate one-note sequence.
    const test::TempSong two_songs(test::SmfBuilder(2, 96)
                                       .track({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00})
                                       .track({0x00, 0x90, 64, 100, 0x60, 0x80, 64, 0, 0x00, 0xFF, 0x2F, 0x00})
                                       .bytes());
    const CheckRun r = run_check({two_songs.path()});
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.lines.size(), 1u);
    // The error text from the length computation is passed on as it is.
    EXPECT_EQ(r.lines[0], "{\"path\": \"" + two_songs.path() +
                              "\", \"ok\": false, \"error\": \"impossible to compute length for type 2 "
                              "(asynchronous) file\"}");
}

TEST(TolvoCheck, ExitStatusZeroWhenAllLoadAndTwoWithoutFiles) {
    const CheckRun ok = run_check({data("loader_little_song.mid")});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.lines.size(), 1u);
    // With no files the run is a usage error: status 2 and nothing on stdout.
    const CheckRun none = run_check({});
    EXPECT_EQ(none.status, 2);
    EXPECT_TRUE(none.lines.empty());
}

// Paths a performer can hand over that are no song file: none may block the
// check, each is refused saying what it is. The FIFO has no writer: opening
// it the ordinary way waits for one for ever.
TEST(TolvoCheck, SpecialFilesAreRefusedWithoutBlocking) {
    std::string dir = ::testing::TempDir() + "special-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so it needs the string's writable buffer.
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    const std::string fifo = dir + "/fifo.mid";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir + "/folder.mid";
    // A directory given a song's name.
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string socket_path = dir + "/sock.mid";
    // Binding a Unix-domain socket creates the socket file at socket_path. strncpy leaves room for
    // the final NUL, which comes from the zeroed address.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    const std::pair<std::string, std::string> cases[] = {
        {fifo, "a FIFO"}, {folder, "a folder"}, {"/dev/zero", "a character device"}, {socket_path, "a socket"}};
    std::vector<std::string> paths;
    for (const auto& c : cases) paths.push_back(c.first);
    // All four paths go to a single run, so blocking on any one of them would stall the whole
    // check.
    const CheckRun r = run_check(paths);
    ::close(sock);
    for (const std::string& p : {fifo, socket_path}) ::unlink(p.c_str());
    ::rmdir(folder.c_str());
    ::rmdir(dir.c_str());
    // The check is run before the cleanup above is checked, so its result is tested only after the
    // files are removed.
    EXPECT_EQ(r.status, 1) << "124 or 137: the check blocked";
    ASSERT_EQ(r.lines.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(r.lines[i], "{\"path\": \"" + cases[i].first +
                                  "\", \"ok\": false, \"error\": \"Not a regular file (" + cases[i].second +
                                  "): " + cases[i].first + "\"}");
}

}  // namespace
}  // namespace tolvo
