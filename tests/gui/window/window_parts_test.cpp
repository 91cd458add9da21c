// Small rules of the window's parts that need no window: what the
// SoundFont button says.
#include <QFile>
#include <QTemporaryDir>

#include "gui/devices/audio_panel.h"
#include "qt_printers.h"

#include <gtest/gtest.h>

namespace tolvo {
namespace {

// The stored file wins if it exists, otherwise the bundled one; if neither exists, the button
// prompts and has no tooltip. A folder counts as no file.
TEST(WindowSoundFontButton, NamesTheFileInUse) {
    QTemporaryDir dir;
    const QString stored = dir.filePath(QStringLiteral("Mine.sf2"));
    const QString bundled = dir.filePath(QStringLiteral("MatrixSF_v2.1.5.sf2"));
    // Both files are created empty; Gone.sf2 is never created and stays missing.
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
        // The expected text is the file name alone and the tooltip the full path.
        const SoundFontButtonText t = soundfont_button_text(c.stored, c.bundled);
        EXPECT_EQ(t.text, c.text) << c.stored.toStdString();
        EXPECT_EQ(t.tooltip, c.tooltip) << c.stored.toStdString();
    }
}

}  // namespace
}  // namespace tolvo
