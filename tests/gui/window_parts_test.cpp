// Small rules of the window's parts that need no window: when the lyrics
// viewer's next line comes, and what the SoundFont button says.
#include <QFile>
#include <QTemporaryDir>

#include "gui/audio_panel.h"
#include "gui/window_lyric_source.h"
#include "qt_printers.h"

#include <gtest/gtest.h>

namespace tolvo {
namespace {

TEST(WindowNextLineTime, FollowsTheLyricCursor) {
    const std::vector<LyricLine> lines{{1.0, "one"}, {2.0, "two"}, {2.0, "two b"}, {5.0, "five"}};
    const struct {
        double elapsed;
        const char* next_text;  // what the engine calls the next line at `elapsed`
        std::optional<double> expected;
    } cases[] = {
        {0.0, "two", 2.0},       // before the first line the first one is current
        {1.5, "two", 2.0},
        {2.0, "five", 5.0},      // both lines at 2.0 count as sung
        {4.0, "five", 5.0},
        {5.0, "", std::nullopt}, // the last line has no next one
        {9.0, "", std::nullopt},
        {1.5, "five", 5.0},      // a cursor left ahead by an earlier reading
    };
    for (const auto& c : cases)
        EXPECT_EQ(next_line_time(lines, c.elapsed, c.next_text), c.expected) << c.elapsed << " " << c.next_text;
    EXPECT_EQ(next_line_time({{1.0, "only"}}, 0.0, ""), std::nullopt);
}

TEST(WindowSoundFontButton, NamesTheFileInUse) {
    QTemporaryDir dir;
    const QString stored = dir.filePath(QStringLiteral("Mine.sf2"));
    const QString bundled = dir.filePath(QStringLiteral("MatrixSF_v2.1.5.sf2"));
    for (const QString& path : {stored, bundled}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString missing = dir.filePath(QStringLiteral("Gone.sf2"));
    const struct {
        QString stored;
        QString bundled;
        QString text;
        QString tooltip;
    } cases[] = {
        {stored, bundled, QStringLiteral("Mine.sf2"), stored},
        {missing, bundled, QStringLiteral("MatrixSF_v2.1.5.sf2"), bundled},
        {QString(), bundled, QStringLiteral("MatrixSF_v2.1.5.sf2"), bundled},
        {missing, missing, QStringLiteral("Select GM SoundFont…"), QString()},
        {dir.path(), QString(), QStringLiteral("Select GM SoundFont…"), QString()},  // a folder is no SoundFont
    };
    for (const auto& c : cases) {
        const SoundFontButtonText t = soundfont_button_text(c.stored, c.bundled);
        EXPECT_EQ(t.text, c.text) << c.stored.toStdString();
        EXPECT_EQ(t.tooltip, c.tooltip) << c.stored.toStdString();
    }
}

}  // namespace
}  // namespace tolvo
