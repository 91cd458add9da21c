/*
 * Checks reading and writing of setlists.xml. load_setlists parses setlist elements and their song
 * entries, clamping or rejecting each attribute. load_setlists_for_start adds the first-setlist
 * default and keeps a damaged file aside. save_setlists writes an exact, escaped document that
 * loads back unchanged. Each test runs in a ScopedDataDir, so both the XML files and tolvo.log
 * land in a temporary folder.
 */
#include "core/setlists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/core/core_test_support.h"

namespace tolvo {
namespace {

using test::files_in;
using test::read_file;
using test::ScopedDataDir;
using test::write_file;

// Writes the given bytes as setlists.xml in the test folder and loads them back; repeated calls in
// one test overwrite the same file.
std::vector<Setlist> load_xml(const ScopedDataDir& dir, const QByteArray& xml) {
    const QString path = dir.file(QStringLiteral("setlists.xml"));
    write_file(path, xml);
    return load_setlists(path);
}

// One attribute case. tempo defaults to absent, so cases without a tempo need only four fields.
struct SongAttributeCase {
    const char* name;
    const char* attributes;
    std::optional<double> length;
    std::optional<int> transpose;
    std::optional<int> tempo = std::nullopt;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const SongAttributeCase& c, std::ostream* os) { *os << c.name; }

class SetlistSongAttributes : public ::testing::TestWithParam<SongAttributeCase> {};

// Each case adds its attributes to a single song with a fixed path, so exactly one setlist with
// one song must come back.
TEST_P(SetlistSongAttributes, ReadByTheAttributeRules) {
    ScopedDataDir dir;
    const SongAttributeCase& c = GetParam();
    const auto setlists = load_xml(dir, QByteArray("<setlists><setlist name=\"S\"><song path=\"/m/a.mid\" ") +
                                            c.attributes + "/></setlist></setlists>");
    ASSERT_EQ(setlists.size(), 1u);
    ASSERT_EQ(setlists[0].songs.size(), 1u);
    const SetlistSong& song = setlists[0].songs[0];
    EXPECT_EQ(song.length, c.length);
    EXPECT_EQ(song.transpose, c.transpose);
    EXPECT_EQ(song.tempo, c.tempo);
}

// Rules pinned by these cases. transpose is an integer held to -11..11; surrounding spaces are
// allowed, but fractions, words and empty text are rejected. length is a finite decimal or
// exponent number. tempo is an integer held to 25..200 (100 is kept as a real value), and a
// percent sign is rejected.
const SongAttributeCase SONG_CASES[] = {
    {"NoOptionalAttributes", "", std::nullopt, std::nullopt},
    {"TransposeAboveRangeClamped", "transpose=\"14\"", std::nullopt, 11},
    {"TransposeBelowRangeClamped", "transpose=\"-20\"", std::nullopt, -11},
    {"TransposeZeroIsAValue", "transpose=\"0\"", std::nullopt, 0},
    {"TransposeWord", "transpose=\"abc\"", std::nullopt, std::nullopt},
    {"TransposeEmpty", "transpose=\"\"", std::nullopt, std::nullopt},
    {"TransposeFraction", "transpose=\"2.0\"", std::nullopt, std::nullopt},
    {"TransposeSpaced", "transpose=\" -3 \"", std::nullopt, -3},
    {"LengthEmpty", "length=\"\"", std::nullopt, std::nullopt},
    {"LengthDecimal", "length=\"183.25\" transpose=\"2\"", 183.25, 2},
    {"LengthExponent", "length=\"1e2\"", 100.0, std::nullopt},
    {"LengthWord", "length=\"long\"", std::nullopt, std::nullopt},
    {"LengthInfinite", "length=\"inf\"", std::nullopt, std::nullopt},
    {"LengthNan", "length=\"nan\"", std::nullopt, std::nullopt},
    {"Tempo", "length=\"60\" tempo=\"90\"", 60.0, std::nullopt, 90},
    {"TempoHundredIsAValue", "tempo=\"100\"", std::nullopt, std::nullopt, 100},
    {"TempoBelowRangeClamped", "tempo=\"10\"", std::nullopt, std::nullopt, 25},
    {"TempoAboveRangeClamped", "tempo=\"400\" transpose=\"1\"", std::nullopt, 1, 200},
    {"TempoWord", "tempo=\"fast\"", std::nullopt, std::nullopt, std::nullopt},
    {"TempoPercentSign", "tempo=\"90%\"", std::nullopt, std::nullopt, std::nullopt},
};

// The name generator turns each case name into its test name, so case names must stay valid
// identifiers and unique.
INSTANTIATE_TEST_SUITE_P(Cases, SetlistSongAttributes, ::testing::ValuesIn(SONG_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The root element's name is not checked. Only song children directly inside top-level setlist
// elements count. Songs with no path or an empty path are dropped, duplicates are kept, a missing
// name becomes "Setlist", and setlists nested in other elements are ignored.
TEST(SetlistLoad, StructureRules) {
    ScopedDataDir dir;
    const auto setlists = load_xml(dir,
                                   "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                                   "<anything>"
                                   "<setlist><song path=\"/m/one.mid\"/><song/><song path=\"\"/>"
                                   "<other path=\"/m/x.mid\"/><group><song path=\"/m/deep.mid\"/></group>"
                                   "<song path=\"/m/two.kar\"/><song path=\"/m/one.mid\"/></setlist>"
                                   "<notes><setlist name=\"nested\"/></notes>"
                                   "<setlist name=\"\"/>"
                                   "</anything>");
    ASSERT_EQ(setlists.size(), 2u);
    EXPECT_EQ(setlists[0].name, "Setlist");
    ASSERT_EQ(setlists[0].songs.size(), 3u);
    EXPECT_EQ(setlists[0].songs[0].path, "/m/one.mid");
    // The title is the file-name part of the path.
    EXPECT_EQ(setlists[0].songs[0].title, "one.mid");
    EXPECT_EQ(setlists[0].songs[1].title, "two.kar");
    EXPECT_EQ(setlists[0].songs[2].path, "/m/one.mid");
    EXPECT_EQ(setlists[1].name, "") << "a present but empty name stays empty";
    EXPECT_TRUE(setlists[1].songs.empty());
}

// The pause between songs: absent means 0, out-of-range values are held to
// 0..10 s, nonsense is 0, and a gap of 0 is not written at all.
TEST(SetlistLoad, GapBetweenSongs) {
    ScopedDataDir dir;
    const struct {
        const char* attribute;
        double gap;
    } cases[] = {{"", 0.0}, {" gap=\"2.5\"", 2.5}, {" gap=\"30\"", 10.0}, {" gap=\"-1\"", 0.0},
                 {" gap=\"soon\"", 0.0}};
    // For example, 30 becomes 10, and -1 or "soon" become 0. Saving to again.xml and loading it
    // again must give the same value.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attribute);
        const auto setlists = load_xml(dir, QByteArray("<setlists><setlist name=\"Gig\"") + c.attribute +
                                                "><song path=\"/m/a.mid\"/></setlist></setlists>");
        ASSERT_EQ(setlists.size(), 1u);
        EXPECT_EQ(setlists[0].gap_seconds, c.gap);
        const QString path = dir.file(QStringLiteral("again.xml"));
        ASSERT_TRUE(save_setlists(setlists, path));
        EXPECT_EQ(read_file(path).contains("gap="), c.gap > 0);
        EXPECT_EQ(load_setlists(path)[0].gap_seconds, c.gap);
    }
}

// A missing file loads as empty. The start-up loader instead creates "First Setlist" and writes it
// at once.
TEST(SetlistLoad, MissingFileGivesNothingAndStartCreatesFirstSetlist) {
    ScopedDataDir dir;
    const QString path = dir.file(QStringLiteral("setlists.xml"));
    EXPECT_TRUE(load_setlists(path).empty());

    const auto setlists = load_setlists_for_start(path);
    ASSERT_EQ(setlists.size(), 1u);
    EXPECT_EQ(setlists[0].name, "First Setlist");
    EXPECT_TRUE(setlists[0].songs.empty());
    // The written document is the XML declaration line plus one unindented line with no trailing
    // newline.
    EXPECT_EQ(read_file(path),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<setlists><setlist name=\"First Setlist\"/></setlists>");
}

// Stored setlists are returned as loaded, and the file is left byte for byte as it was,
// indentation included.
TEST(SetlistLoad, StartKeepsStoredSetlistsWithoutWriting) {
    ScopedDataDir dir;
    const QByteArray stored = "<setlists>\n  <setlist name=\"Gig\"/>\n</setlists>\n";
    const QString path = dir.file(QStringLiteral("setlists.xml"));
    write_file(path, stored);
    const auto setlists = load_setlists_for_start(path);
    ASSERT_EQ(setlists.size(), 1u);
    EXPECT_EQ(setlists[0].name, "Gig");
    EXPECT_EQ(read_file(path), stored);
}

// An unclosed document makes start-up fall back to "First Setlist". The damaged bytes are moved to
// setlists.xml.bad before the default is written, so writing it loses nothing, and the log names
// both the parse error and the .bad copy.
TEST(SetlistLoad, DamagedFileIsLoggedKeptAsideAndSurvivesTheFirstSetlistWrite) {
    ScopedDataDir dir;
    const QString path = dir.file(QStringLiteral("setlists.xml"));
    const QByteArray damaged = "<setlists><setlist name=\"Tour\"><song path=\"/m/a.mid\"/></setlist";
    write_file(path, damaged);

    const auto setlists = load_setlists_for_start(path);
    ASSERT_EQ(setlists.size(), 1u);
    EXPECT_EQ(setlists[0].name, "First Setlist");
    EXPECT_EQ(read_file(path + QStringLiteral(".bad")), damaged);
    EXPECT_TRUE(read_file(path).contains("First Setlist"));

    const QByteArray log = read_file(dir.file(QStringLiteral("tolvo.log")));
    EXPECT_TRUE(log.contains(("[SETLIST] Error loading " + path.toStdString() + ": ").c_str()))
        << log.toStdString();
    EXPECT_TRUE(log.contains("setlists.xml.bad")) << log.toStdString();
}

// An empty file falls back in the same way but is not kept aside: the .bad from an earlier damage
// keeps its content, and no numbered .bad.1 appears.
TEST(SetlistLoad, EmptyFileNeverShadowsAnEarlierCopy) {
    ScopedDataDir dir;
    const QString path = dir.file(QStringLiteral("setlists.xml"));
    const QByteArray earlier = "<setlists><setlist name=\"Tour\"><song path=\"/m/a.mid\"/>";
    write_file(path + QStringLiteral(".bad"), earlier);
    write_file(path, QByteArray());

    const auto setlists = load_setlists_for_start(path);
    ASSERT_EQ(setlists.size(), 1u);
    EXPECT_EQ(setlists[0].name, "First Setlist");
    EXPECT_EQ(read_file(path + QStringLiteral(".bad")), earlier);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".bad.1")));
}

// The name is escaped for &, <, > and double quotes. Lengths get three decimals (183.2567 becomes
// 183.257, 183.25 becomes 183.250). A transpose of 0 is written because it is a value, and an
// empty setlist is written as a self-closing element.
TEST(SetlistSave, ExactDocument) {
    ScopedDataDir dir;
    Setlist gig("R&B <live> \"encore\"");
    gig.songs.emplace_back("/m/a.mid", 183.2567, -3);
    gig.songs.emplace_back("/m/b.mid", std::nullopt, 0);
    gig.songs.emplace_back("/m/c.mid", 183.25);
    const QString path = dir.file(QStringLiteral("setlists.xml"));
    ASSERT_TRUE(save_setlists({gig, Setlist("Empty")}, path));
    EXPECT_EQ(read_file(path).toStdString(),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<setlists><setlist name=\"R&amp;B &lt;live&gt; &quot;encore&quot;\">"
              "<song path=\"/m/a.mid\" length=\"183.257\" transpose=\"-3\"/>"
              "<song path=\"/m/b.mid\" transpose=\"0\"/>"
              "<song path=\"/m/c.mid\" length=\"183.250\"/>"
              "</setlist><setlist name=\"Empty\"/></setlists>");
}

// The fixed tempo comes after the transpose; an entry without one writes
// nothing, so files of songs without a tempo read and write as before.
TEST(SetlistSave, FixedTempoIsWrittenAfterTheTransposeAndReadBack) {
    ScopedDataDir dir;
    Setlist gig("Gig");
    gig.songs.emplace_back("/m/a.mid", 120.0, 2);
    gig.songs.back().tempo = 80;
    gig.songs.emplace_back("/m/b.mid", 60.0);
    // Written as 200, the top of the tempo range, as the expected document shows.
    gig.songs.back().tempo = 300;
    gig.songs.emplace_back("/m/c.mid", 30.0);
    const QString path = dir.file(QStringLiteral("setlists.xml"));
    ASSERT_TRUE(save_setlists({gig}, path));
    EXPECT_EQ(read_file(path).toStdString(),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<setlists><setlist name=\"Gig\">"
              "<song path=\"/m/a.mid\" length=\"120.000\" transpose=\"2\" tempo=\"80\"/>"
              "<song path=\"/m/b.mid\" length=\"60.000\" tempo=\"200\"/>"
              "<song path=\"/m/c.mid\" length=\"30.000\"/>"
              "</setlist></setlists>");
    const auto back = load_setlists(path);
    ASSERT_EQ(back.at(0).songs.size(), 3u);
    EXPECT_EQ(back[0].songs[0].tempo, 80);
    EXPECT_EQ(back[0].songs[2].tempo, std::nullopt);
    // The stored lengths stay at the song's own tempo; played at the fixed
    // tempo they take longer or shorter.
    EXPECT_DOUBLE_EQ(*length_at_fixed_tempo(back[0].songs[0]), 150.0);
    EXPECT_DOUBLE_EQ(*length_at_fixed_tempo(back[0].songs[1]), 30.0);
    EXPECT_DOUBLE_EQ(*length_at_fixed_tempo(back[0].songs[2]), 30.0);
    EXPECT_EQ(length_at_fixed_tempo(SetlistSong("/m/d.mid")), std::nullopt);
}

// NaN and infinite lengths, and transposes outside -11..11, do not reach the file as given. Read
// back, the songs have no length and transposes held to 11 and -11.
TEST(SetlistSave, OutOfRangeValuesAreNotWrittenAsIs) {
    ScopedDataDir dir;
    Setlist s("S");
    s.songs.emplace_back("/m/a.mid", std::numeric_limits<double>::quiet_NaN(), 15);
    s.songs.emplace_back("/m/b.mid", std::numeric_limits<double>::infinity(), -40);
    const QString path = dir.file(QStringLiteral("setlists.xml"));
    ASSERT_TRUE(save_setlists({s}, path));
    const auto back = load_setlists(path);
    ASSERT_EQ(back.at(0).songs.size(), 2u);
    EXPECT_EQ(back[0].songs[0].length, std::nullopt);
    EXPECT_EQ(back[0].songs[0].transpose, 11);
    EXPECT_EQ(back[0].songs[1].length, std::nullopt);
    EXPECT_EQ(back[0].songs[1].transpose, -11);
}

// Tabs, newlines, quotes, apostrophes and non-ASCII text in names and paths survive a round trip,
// and so do duplicate setlist names and a song with no length or transpose.
TEST(SetlistSave, RoundTripKeepsNamesPathsAndOrder) {
    ScopedDataDir dir;
    std::vector<Setlist> setlists;
    setlists.emplace_back("A & <B> \"C\" 'D'\tline\nbreak ë");
    setlists[0].songs.emplace_back("/music/Ünïcode & <odd> \"name\".mid", 61.5, 5);
    setlists[0].songs.emplace_back("relative/song.kar");
    setlists[0].songs.emplace_back("/music/Ünïcode & <odd> \"name\".mid");
    setlists.emplace_back("A & <B> \"C\" 'D'\tline\nbreak ë");
    const QString path = dir.file(QStringLiteral("setlists.xml"));
    ASSERT_TRUE(save_setlists(setlists, path));
    const auto back = load_setlists(path);

    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].name, setlists[0].name);
    EXPECT_EQ(back[1].name, setlists[1].name);
    ASSERT_EQ(back[0].songs.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back[0].songs[i].path, setlists[0].songs[i].path);
        EXPECT_EQ(back[0].songs[i].title, setlists[0].songs[i].title);
        EXPECT_EQ(back[0].songs[i].transpose, setlists[0].songs[i].transpose);
        EXPECT_EQ(back[0].songs[i].length, setlists[0].songs[i].length);
    }
    EXPECT_EQ(back[0].songs[0].title, "Ünïcode & <odd> \"name\".mid");
    // Only setlists.xml may remain; a leftover temporary file from the atomic write would show up
    // here.
    EXPECT_EQ(files_in(dir.path()), QStringList{QStringLiteral("setlists.xml")});
}

// 105 setlists and 1000 songs check that large files keep every entry. Lengths run 60..1059, and
// transposes cycle through -11..11 by i % 23 - 11.
TEST(SetlistSave, FileKeepsEverySetlistAndSong) {
    ScopedDataDir dir;
    std::vector<Setlist> setlists;
    for (int i = 0; i < 105; ++i) setlists.emplace_back("list " + std::to_string(i));
    for (int i = 0; i < 1000; ++i)
        setlists[0].songs.emplace_back("/m/" + std::to_string(i) + ".mid", 60.0 + i, i % 23 - 11);
    const QString path = dir.file(QStringLiteral("setlists.xml"));
    ASSERT_TRUE(save_setlists(setlists, path));
    const auto back = load_setlists(path);
    ASSERT_EQ(back.size(), 105u);
    EXPECT_EQ(back[104].name, "list 104");
    ASSERT_EQ(back[0].songs.size(), 1000u);
    for (std::size_t i : {std::size_t(0), std::size_t(100), std::size_t(999)}) {
        EXPECT_EQ(back[0].songs[i].path, setlists[0].songs[i].path);
        EXPECT_EQ(back[0].songs[i].length, setlists[0].songs[i].length);
        EXPECT_EQ(back[0].songs[i].transpose, setlists[0].songs[i].transpose);
    }
}

// A path below a regular file cannot be written, so save returns false and logs "[SETLIST] Error
// saving" to the data-folder log.
TEST(SetlistSave, FailureIsLoggedAndReported) {
    ScopedDataDir dir;
    const QString blocker = dir.file(QStringLiteral("file"));
    write_file(blocker, "x");
    const QString path = blocker + QStringLiteral("/setlists.xml");
    EXPECT_FALSE(save_setlists({Setlist("S")}, path));
    EXPECT_TRUE(read_file(dir.file(QStringLiteral("tolvo.log"))).contains("[SETLIST] Error saving"));
}

// The title is everything after the last slash, or the whole path when it has none. A new song has
// no length, no transpose and no length error.
TEST(SetlistSong, TitleIsTheFileNamePart) {
    EXPECT_EQ(SetlistSong("/a/b/Song One.mid").title, "Song One.mid");
    EXPECT_EQ(SetlistSong("plain.kar").title, "plain.kar");
    const SetlistSong s("/x.mid");
    EXPECT_FALSE(s.length.has_value());
    EXPECT_FALSE(s.transpose.has_value());
    EXPECT_FALSE(s.length_error);
}

}  // namespace
}  // namespace tolvo
