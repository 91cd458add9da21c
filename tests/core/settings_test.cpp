/*
 * Checks how load_settings reads a settings XML file, how save_settings writes one, and how the
 * process-wide settings behave. Each test works in its own ScopedDataDir. It either writes raw
 * bytes with write_file or calls save_settings, then inspects the loaded Settings, the exact file
 * bytes or the folder listing. One parameterized suite wraps short element bodies in a fixed root
 * to pin down lenient parsing. Another feeds broken files and expects first-start defaults, a
 * numbered .bad copy and a log line. The last test runs a reader thread against set_control_token
 * to check that snapshots only ever show whole values.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>

#include "tests/core/core_test_support.h"

namespace tolvo {
namespace {

using test::files_in;
using test::read_file;
using test::ScopedDataDir;
using test::write_file;

// Expected family_cc when the file gives none, or gives no usable entry; the missing-file and
// missing-element cases both compare against it.
const std::vector<int> DEFAULT_CC{0, 1, 2, 3, 4, 5, 6, 7};

// Writes the bytes as settings.xml inside dir and loads them back, so each case tests parsing
// alone, without going through save_settings.
Settings load_from_xml(const ScopedDataDir& dir, const QByteArray& xml) {
    const QString path = dir.file(QStringLiteral("settings.xml"));
    write_file(path, xml);
    return load_settings(path);
}

// One lenient-parsing case. The test wraps body in the XML declaration and a settings root, loads
// the result and hands it to check, which holds that case's expectations.
struct LenientCase {
    const char* name;
    const char* body;  // children of the root element
    std::function<void(const Settings&)> check;
};

// Lets gtest print only the case name instead of the raw bytes of the struct, which keeps failure
// messages readable.
void PrintTo(const LenientCase& c, std::ostream* os) { *os << c.name; }

class SettingsLenientRead : public ::testing::TestWithParam<LenientCase> {};

TEST_P(SettingsLenientRead, ReadsValueOrFallsBack) {
    ScopedDataDir dir;
    const LenientCase& c = GetParam();
    // The body goes between the root tags, so an empty body still gives a file with a root and no
    // children, which is not the same as a missing file.
    const Settings s = load_from_xml(
        dir, QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<settings>") + c.body + "</settings>");
    c.check(s);
}

using V = std::vector<std::string>;

// Each entry pins one rule of the lenient reader: how text is trimmed or split, which unreadable
// values leave a field at its existing-file default, and that only direct children of the root
// count.
const LenientCase LENIENT_CASES[] = {
    {"OutputListMixedSeparators",
     "<midi><output_list> Port A ; Port B,Port C | | Port D </output_list></midi>",
     [](const Settings& s) {
         // The list splits on semicolon, comma and bar, trims each piece and drops empty ones, so
         // the bar pair with only a space between adds nothing.
         EXPECT_EQ(s.midi_outputs, (V{"Port A", "Port B", "Port C", "Port D"}));
     }},
    {"OutputListOnlySeparators", "<midi><output_list> ;, | </output_list></midi>",
     [](const Settings& s) { EXPECT_TRUE(s.midi_outputs.empty()); }},
    {"MidiNamesNotTrimmed", "<midi><input_name>  nano  </input_name><output_text> Out </output_text></midi>",
     [](const Settings& s) {
         // Port names keep their surrounding spaces, unlike the output list entries above.
         EXPECT_EQ(s.midi_input, "  nano  ");
         EXPECT_EQ(s.midi_output, " Out ");
     }},
    {"FamilyCcSkipsWords", "<family_cc><cc>3</cc><cc>loud</cc><cc> 5 </cc></family_cc>",
     [](const Settings& s) {
         // A word is skipped rather than ending the list, and the spaces around 5 are trimmed
         // before it is read as a number.
         EXPECT_EQ(s.family_cc, (std::vector<int>{3, 5}));
     }},
    {"FamilyCcAnyChildTagAndSigns", "<family_cc><x>-2</x><cc/><y>+9</y></family_cc>",
     [](const Settings& s) {
         // The child tag name does not matter, an empty child is skipped, and a leading plus or
         // minus sign is accepted.
         EXPECT_EQ(s.family_cc, (std::vector<int>{-2, 9}));
     }},
    {"FamilyCcOnlyWordGivesDefault", "<family_cc><cc>loud</cc></family_cc>",
     [](const Settings& s) { EXPECT_EQ(s.family_cc, DEFAULT_CC); }},
    {"FamilyCcOverflowSkipped", "<family_cc><cc>99999999999</cc><cc>7</cc></family_cc>",
     [](const Settings& s) { EXPECT_EQ(s.family_cc, (std::vector<int>{7})); }},
    {"BooleansExactlyLowerCaseTrue",
     "<double_click_plays>True</double_click_plays><normalize_volumes> true</normalize_volumes>"
     "<continuous_play>true</continuous_play>",
     [](const Settings& s) {
         // Only the exact text true turns a flag on. Capital True and a leading space both read as
         // false, even for flags whose default is true.
         EXPECT_FALSE(s.double_click_plays);
         EXPECT_FALSE(s.normalize_volumes);
         EXPECT_TRUE(s.continuous_play);
     }},
    {"EmptyBooleanElementsAreFalse", "<double_click_plays/><normalize_volumes></normalize_volumes>",
     [](const Settings& s) {
         // An empty element counts as present, with text that is not true, so it gives false
         // rather than the default true.
         EXPECT_FALSE(s.double_click_plays);
         EXPECT_FALSE(s.normalize_volumes);
     }},
    {"MissingElementsInAnExistingFile", "",
     [](const Settings& s) {
         // With the file present but no elements in it, each field takes its existing-file
         // default.
         EXPECT_TRUE(s.double_click_plays);
         EXPECT_TRUE(s.normalize_volumes);
         // continuous_play is false here, while a missing file gives true.
         EXPECT_FALSE(s.continuous_play);  // unlike a first start
         EXPECT_EQ(s.family_cc, DEFAULT_CC);
         EXPECT_EQ(s.audio.gain, 40);
         EXPECT_EQ(s.midi_input, "");
         EXPECT_TRUE(s.midi_outputs.empty());
         EXPECT_EQ(s.control_token, "");
         EXPECT_EQ(s.channel_always_off, (std::array<bool, 16>{})) << "a file from before the element";
         EXPECT_EQ(s.theme, ThemeChoice::system) << "a file from before the theme choice follows the desktop";
         EXPECT_FALSE(s.link_enabled) << "a file from before Link";
         EXPECT_FALSE(s.link_follow);
         EXPECT_EQ(s.clock_output, "") << "a file from before the clock output sends none";
     }},
    {"ThemeDark", "<theme> dark </theme>", [](const Settings& s) { EXPECT_EQ(s.theme, ThemeChoice::dark); }},
    {"ThemeLight", "<theme>light</theme>", [](const Settings& s) { EXPECT_EQ(s.theme, ThemeChoice::light); }},
    {"ThemeUnknownFollowsTheDesktop", "<theme>Dark</theme>",
     [](const Settings& s) { EXPECT_EQ(s.theme, ThemeChoice::system); }},
    {"ChannelAlwaysOffSkipsBadEntries",
     "<channel_always_off><channel>3</channel><channel>16</channel><channel>-1</channel><channel>x</channel>"
     "<channel/><ch> 9 </ch><channel>3</channel></channel_always_off>",
     [](const Settings& s) {
         // Channels 3 and 9 are set. 16 and -1 fall outside 0 to 15, x and the empty element
         // cannot be read, a differently named child with padding still counts, and the repeated 3
         // sets the same slot again.
         std::array<bool, 16> expected{};
         expected[3] = expected[9] = true;
         EXPECT_EQ(s.channel_always_off, expected);
     }},
    {"AudioBadValuesKeepDefaults",
     "<audio><gain>40.5</gain><reverb_room>abc</reverb_room><chorus_nr/><reverb_damp> 12 </reverb_damp>"
     "<chorus_type>-1</chorus_type><output_device>  hw:1  </output_device></audio>",
     [](const Settings& s) {
         // 40.5 is not a whole number, so gain stays at 40. In the same way, abc leaves
         // reverb_room at 60 and the empty chorus_nr leaves 3.
         EXPECT_EQ(s.audio.gain, 40);
         EXPECT_EQ(s.audio.reverb_room, 60);
         EXPECT_EQ(s.audio.chorus_nr, 3);
         EXPECT_EQ(s.audio.reverb_damp, 12);
         // -1 is stored as given, so chorus_type gets no range check on load.
         EXPECT_EQ(s.audio.chorus_type, -1);
         // Unlike the MIDI names, output_device is trimmed.
         EXPECT_EQ(s.audio.output_device, "hw:1");
         // reverb_width and audio_driver are absent from this body, so they show their defaults of
         // 80 and auto.
         EXPECT_EQ(s.audio.reverb_width, 80);
         EXPECT_EQ(s.audio.audio_driver, "auto") << "a file from before the driver choice plays Automatic";
     }},
    {"AudioDriverAndDevice",
     "<audio><audio_driver> pulseaudio </audio_driver><audio_device>hw:2</audio_device></audio>",
     [](const Settings& s) {
         // The spaces around the driver name are removed.
         EXPECT_EQ(s.audio.audio_driver, "pulseaudio");
         EXPECT_EQ(s.audio.audio_device, "hw:2");
     }},
    {"EmptyAudioDriverIsAutomatic", "<audio><audio_driver/></audio>",
     [](const Settings& s) { EXPECT_EQ(s.audio.audio_driver, "auto"); }},
    {"TextsWithEntitiesAndUnknownElements",
     "<unknown><gain>1</gain></unknown><gm_soundfont_path>/sf/R&amp;B &lt;1&gt;.sf2</gm_soundfont_path>"
     "<control_token> t0k&quot; </control_token>",
     [](const Settings& s) {
         // Entities are decoded, and the gain inside the unknown element is ignored, so audio.gain
         // stays at 40.
         EXPECT_EQ(s.gm_soundfont_path, "/sf/R&B <1>.sf2");
         // control_token is not trimmed; its leading and trailing spaces survive along with the
         // decoded quote.
         EXPECT_EQ(s.control_token, " t0k\" ");
         EXPECT_EQ(s.audio.gain, 40);
     }},
    {"OnlyDirectChildrenOfTheRoot", "<wrapper><continuous_play>true</continuous_play></wrapper>",
     [](const Settings& s) { EXPECT_FALSE(s.continuous_play); }},
};

// The name generator uses each case's name as the test suffix, so the names must be unique and
// must contain only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsLenientRead, ::testing::ValuesIn(LENIENT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsLoad, MissingFileGivesFirstStartDefaults) {
    ScopedDataDir dir;
    const Settings s = load_settings(dir.file(QStringLiteral("settings.xml")));
    // A missing file gives first-start defaults, where continuous_play is true, unlike the false
    // that an existing file without the element gives.
    EXPECT_TRUE(s.continuous_play);
    EXPECT_TRUE(s.double_click_plays);
    EXPECT_TRUE(s.normalize_volumes);
    EXPECT_EQ(s.family_cc, DEFAULT_CC);
    EXPECT_EQ(s.audio.reverb_width, 80);
    // Loading must not create the file; the empty folder listing shows that nothing was written.
    EXPECT_TRUE(files_in(dir.path()).isEmpty()) << "nothing is written until the first change";
}

TEST(SettingsLoad, RootTagIsNotExamined) {
    ScopedDataDir dir;
    // The root is named config rather than settings, and its children are still read.
    const Settings s = load_from_xml(dir, "<config><continuous_play>true</continuous_play></config>");
    EXPECT_TRUE(s.continuous_play);
}

TEST(SettingsSave, WritesElementsInOrderWithoutIndentation) {
    ScopedDataDir dir;
    Settings s;
    s.family_cc = {2, 7};
    s.midi_input = "";
    // This value is not written: while midi_outputs has entries, output_text takes the first list
    // entry.
    s.midi_output = "ignored while the list has entries";
    // The empty middle entry is dropped when the list is joined with a spaced bar, and the special
    // characters come out as entities.
    s.midi_outputs = {"Synth A", "", "B&<\"C\""};
    s.double_click_plays = false;
    s.normalize_volumes = true;
    s.continuous_play = false;
    s.gm_soundfont_path = "/sf/gm.sf2";
    s.audio.gain = 55;
    s.control_token = "s3cret";
    s.channel_always_off[0] = s.channel_always_off[9] = true;
    const QString path = dir.file(QStringLiteral("settings.xml"));
    save_settings(s, path);

    // The whole file is compared byte for byte. This covers no indentation or newline after the
    // declaration, each audio field written even at its default, empty strings as self-closing
    // tags, and always-off channels listed by index.
    const QByteArray expected =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<settings>"
        "<family_cc><cc>2</cc><cc>7</cc></family_cc>"
        "<midi><input_name/><output_text>Synth A</output_text>"
        "<output_list>Synth A | B&amp;&lt;&quot;C&quot;</output_list></midi>"
        "<double_click_plays>false</double_click_plays>"
        "<normalize_volumes>true</normalize_volumes>"
        "<continuous_play>false</continuous_play>"
        "<gm_soundfont_path>/sf/gm.sf2</gm_soundfont_path>"
        "<audio><reverb_room>60</reverb_room><reverb_damp>30</reverb_damp><reverb_width>80</reverb_width>"
        "<reverb_level>40</reverb_level><chorus_nr>3</chorus_nr><chorus_level>30</chorus_level>"
        "<chorus_speed>30</chorus_speed><chorus_depth>40</chorus_depth><chorus_type>0</chorus_type>"
        "<gain>55</gain><output_device/><audio_driver>auto</audio_driver><audio_device/></audio>"
        "<control_token>s3cret</control_token>"
        "<channel_always_off><channel>0</channel><channel>9</channel></channel_always_off>"
        "<fader_pickup>true</fader_pickup>"
        "<theme>system</theme>"
        "<link>false</link><link_follow>false</link_follow>"
        "<clock_output/>"
        "</settings>";
    EXPECT_EQ(read_file(path).toStdString(), expected.toStdString());
}

TEST(SettingsSave, OutputTextFallsBackToSingleOutputWhenListEmpty) {
    ScopedDataDir dir;
    Settings s;
    s.midi_output = "Only Port";
    const QString path = dir.file(QStringLiteral("settings.xml"));
    save_settings(s, path);
    const QByteArray xml = read_file(path);
    // With an empty list, output_text falls back to midi_output and the list is written as an
    // empty element.
    EXPECT_TRUE(xml.contains("<output_text>Only Port</output_text><output_list/>")) << xml.toStdString();
    // An all-false channel array still produces an empty channel_always_off element, followed by
    // the remaining fields at their defaults.
    EXPECT_TRUE(xml.contains("<channel_always_off/><fader_pickup>true</fader_pickup><theme>system</theme><link>false</link><link_follow>false</link_follow><clock_output/></settings>")) << xml.toStdString();
}

TEST(SettingsSave, RoundTripKeepsEveryStoredKey) {
    ScopedDataDir dir;
    Settings s;
    s.family_cc = {10, -3, 0};
    s.midi_input = "nanoKONTROL2 MIDI 1";
    s.midi_output = "FluidSynth (intern)";
    s.midi_outputs = {"FluidSynth (intern)", "Virtual Output: TOLVO_OUT"};
    s.double_click_plays = false;
    s.normalize_volumes = false;
    s.continuous_play = true;
    // The path and the token below mix a non-ASCII letter, XML-special characters and quotes, so
    // escaping on save and decoding on load must give the exact text back.
    s.gm_soundfont_path = "/home/spelër/Sound Fonts/<GM> & co.sf2";
    // Positional initialization. The checks below show the first value lands in reverb_room, the
    // eighth in chorus_depth, then chorus_type, gain, output_device, audio_driver and
    // audio_device.
    s.audio = AudioSettings{1, 2, 3, 4, 5, 6, 7, 8, 1, 99, "default", "jack", "hw:1,0"};
    s.control_token = "tok&en<\"'";
    s.channel_always_off[4] = s.channel_always_off[15] = true;
    s.fader_pickup = false;
    s.theme = ThemeChoice::dark;
    s.link_enabled = true;
    s.link_follow = true;
    s.clock_output = "Pedal Board:midi_in 1";
    const QString path = dir.file(QStringLiteral("settings.xml"));
    save_settings(s, path);
    const Settings r = load_settings(path);

    EXPECT_EQ(r.family_cc, s.family_cc);
    EXPECT_EQ(r.midi_input, s.midi_input);
    EXPECT_EQ(r.midi_output, s.midi_output);
    EXPECT_EQ(r.midi_outputs, s.midi_outputs);
    EXPECT_EQ(r.double_click_plays, false);
    EXPECT_EQ(r.normalize_volumes, false);
    EXPECT_EQ(r.continuous_play, true);
    EXPECT_EQ(r.gm_soundfont_path, s.gm_soundfont_path);
    EXPECT_EQ(r.audio.reverb_room, 1);
    EXPECT_EQ(r.audio.chorus_depth, 8);
    EXPECT_EQ(r.audio.chorus_type, 1);
    EXPECT_EQ(r.audio.gain, 99);
    EXPECT_EQ(r.audio.output_device, "default");
    EXPECT_EQ(r.audio.audio_driver, "jack");
    EXPECT_EQ(r.audio.audio_device, "hw:1,0");
    EXPECT_EQ(r.control_token, s.control_token);
    // Persisting the channel mask means a channel switched off for good stays off after restart.
    EXPECT_EQ(r.channel_always_off, s.channel_always_off) << "\"Channel OFF (always)\" outlives the run";
    EXPECT_FALSE(r.fader_pickup);
    EXPECT_EQ(r.theme, ThemeChoice::dark);
    EXPECT_TRUE(r.link_enabled);
    EXPECT_TRUE(r.link_follow);
    EXPECT_EQ(r.clock_output, s.clock_output);
}

TEST(SettingsSave, SeparatorInPortNameSplitsOnReload) {
    ScopedDataDir dir;
    Settings s;
    s.midi_outputs = {"Port, left", "Out;2", "A|B"};
    const QString path = dir.file(QStringLiteral("settings.xml"));
    save_settings(s, path);
    // Names are joined without escaping the separators, so a name holding a comma, semicolon or
    // bar comes back as several entries.
    EXPECT_EQ(load_settings(path).midi_outputs, (V{"Port", "left", "Out", "2", "A", "B"}));
}

TEST(SettingsSave, ControlCharactersAreDroppedSoTheFileStaysReadable) {
    ScopedDataDir dir;
    Settings s;
    // Bytes 0x01 and 0x1f cannot appear in XML 1.0, so saving drops them; the tab is allowed and
    // survives.
    s.midi_input = std::string("Port\x01\x1f") + "X";
    s.control_token = "tab\there";
    const QString path = dir.file(QStringLiteral("settings.xml"));
    save_settings(s, path);
    const Settings r = load_settings(path);
    EXPECT_EQ(r.midi_input, "PortX");
    EXPECT_EQ(r.control_token, "tab\there");
    // No .bad copy means the reload parsed cleanly instead of treating the file as damaged.
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".bad")));
}

TEST(SettingsSave, ReplacesTheFileWithoutLeavingTemporaries) {
    ScopedDataDir dir;
    const QString path = dir.file(QStringLiteral("settings.xml"));
    write_file(path, "<settings><gm_soundfont_path>old</gm_soundfont_path></settings>");
    Settings s;
    s.gm_soundfont_path = "new";
    save_settings(s, path);
    EXPECT_EQ(load_settings(path).gm_soundfont_path, "new");
    // Only settings.xml remains, so no temporary file is left beside it after the replacement.
    EXPECT_EQ(files_in(dir.path()), QStringList{QStringLiteral("settings.xml")});
}

TEST(SettingsSave, UnwritableLocationThrowsAndCreatesNothing) {
    ScopedDataDir dir;
    const QString blocker = dir.file(QStringLiteral("not_a_folder"));
    write_file(blocker, "x");
    // The parent path is a regular file, so the folder cannot exist. The save must throw and leave
    // the folder as it was.
    EXPECT_THROW(save_settings(Settings{}, blocker + QStringLiteral("/settings.xml")), std::runtime_error);
    EXPECT_EQ(files_in(dir.path()), QStringList{QStringLiteral("not_a_folder")});
}

struct DamagedCase {
    const char* name;
    QByteArray bytes;
};

void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

class SettingsDamagedFile : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(SettingsDamagedFile, StartsWithDefaultsAndKeepsTheFile) {
    ScopedDataDir dir;
    const QString path = dir.file(QStringLiteral("settings.xml"));
    write_file(path, GetParam().bytes);
    const Settings s = load_settings(path);

    EXPECT_TRUE(s.continuous_play) << "first-start defaults";
    EXPECT_EQ(s.control_token, "");
    // The damaged file is moved rather than copied: settings.xml is gone, and its bytes sit
    // unchanged in settings.xml.bad.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(read_file(path + QStringLiteral(".bad")), GetParam().bytes);

    const QByteArray log = read_file(dir.file(QStringLiteral("tolvo.log")));
    EXPECT_TRUE(log.contains("[SETTINGS]")) << log.toStdString();
    EXPECT_TRUE(log.contains("settings.xml.bad")) << log.toStdString();
    // The Truncated case carries a token in its bytes, and the log must name the kept copy without
    // quoting any of the file's content.
    EXPECT_FALSE(log.contains("SECRET-TOKEN")) << "the token never reaches a log";
}

// The cases are cut off mid-element, a mismatched closing tag, a second root, and binary bytes.
// The explicit length of 13 keeps the embedded NUL that a plain C string would stop at.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsDamagedFile,
    ::testing::Values(DamagedCase{"Truncated", "<settings><control_token>SECRET-TOKEN</control_token><midi>"},
                      DamagedCase{"MismatchedTags", "<settings><gain>1</audio></settings>"},
                      DamagedCase{"TrailingGarbage", "<settings/><settings/>"},
                      DamagedCase{"NotXml", QByteArray("\0\1binary junk", 13)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsDamagedFile, EarlierCopyIsNotOverwritten) {
    ScopedDataDir dir;
    const QString path = dir.file(QStringLiteral("settings.xml"));
    write_file(path, "<first");
    load_settings(path);
    write_file(path, "<second");
    load_settings(path);
    // The second damaged file gets the next free suffix, .bad.1, so the first kept copy stays
    // intact.
    EXPECT_EQ(read_file(path + QStringLiteral(".bad")), "<first");
    EXPECT_EQ(read_file(path + QStringLiteral(".bad.1")), "<second");
}

// What a full disk left behind with older versions: an empty file. It holds
// nothing to rescue, so it must not become the newest kept copy in front of
// the real one kept at an earlier start.
TEST(SettingsDamagedFile, EmptyFileNeverShadowsAnEarlierCopy) {
    ScopedDataDir dir;
    const QString path = dir.file(QStringLiteral("settings.xml"));
    write_file(path + QStringLiteral(".bad"), "<settings><control_token>kept</control_token>");
    write_file(path, QByteArray());
    std::optional<QString> kept_as;
    // The optional receives the path of any kept copy; here it stays empty because an empty file
    // is not kept.
    const Settings s = load_settings(path, &kept_as);
    EXPECT_TRUE(s.continuous_play) << "first-start defaults";
    EXPECT_FALSE(kept_as) << "nothing was kept, so nothing to tell";
    // The empty settings.xml is removed without creating a new .bad file, so only the earlier copy
    // and the log remain.
    EXPECT_EQ(files_in(dir.path()), (QStringList{QStringLiteral("settings.xml.bad"), QStringLiteral("tolvo.log")}));
    EXPECT_EQ(read_file(path + QStringLiteral(".bad")), "<settings><control_token>kept</control_token>");
    // The log records that the file was empty, in place of naming a kept copy.
    EXPECT_TRUE(read_file(dir.file(QStringLiteral("tolvo.log"))).contains("was empty"));
}

TEST(SettingsProcessWide, TokenSnapshotFollowsLoadAndSet) {
    ScopedDataDir dir;
    const QString path = dir.file(QStringLiteral("settings.xml"));
    write_file(path, "<settings><control_token>abc</control_token><gain>5</gain></settings>");
    // Loads the file into the process-wide Settings returned by settings(), and the token snapshot
    // starts from the loaded value.
    init_process_settings(path);
    EXPECT_EQ(settings().control_token, "abc");
    EXPECT_EQ(control_token_snapshot(), "abc");

    // The lyrics server reads the token while the GUI thread may change it.
    std::thread reader([] {
        for (int i = 0; i < 2000; ++i) {
            const std::string t = control_token_snapshot();
            // Each snapshot must be one whole value, never a mix of the two and never empty, while
            // the main thread keeps switching it.
            ASSERT_TRUE(t == "abc" || t == "def") << t;
        }
    });
    // Two hundred alternating writes give the reader real overlap, and the final set leaves def
    // for the checks after join.
    for (int i = 0; i < 200; ++i) set_control_token(i % 2 ? "abc" : "def");
    set_control_token("def");
    reader.join();
    EXPECT_EQ(control_token_snapshot(), "def");
    // set_control_token updates both the snapshot and the token held in settings().
    EXPECT_EQ(settings().control_token, "def");
}

}  // namespace
}  // namespace tolvo
