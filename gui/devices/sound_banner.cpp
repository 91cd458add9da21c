/*
 * Turns a synthesizer start error into a sentence for the performer and shows it in a frame that
 * stays hidden until show_problem gets a non-empty error. The frame's button only re-emits
 * audio_settings_requested, and set_colours restyles the frame through its object name.
 */
#include "gui/devices/sound_banner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include "gui/devices/audio_panel.h"

namespace tolvo {

namespace {

QString driver_title(const QString& name) { return audio_driver_title(name.toStdString()); }

}  // namespace

// The tests run in order and the first match wins: the single-driver pattern, the tried list, the
// SoundFont text, then either of two install markers; anything else follows the common head as it
// came. For example "could not start audio driver 'x'" gives the first sentence with
// audio_driver_title of x.
QString sound_problem_text(const QString& error) {
    static const QRegularExpression one_driver(QStringLiteral("could not start audio driver '([^']*)'"));
    static const QRegularExpression tried(QStringLiteral("no audio driver could start \\(tried ([^)]*)\\)"));
    const QString head = QStringLiteral("No sound from the internal synthesizer: ");
    if (const QRegularExpressionMatch m = one_driver.match(error); m.hasMatch())
        return head + QStringLiteral("its %1 audio output did not start. The sound card may be taken by a sound "
                                     "server or another program; choose another audio driver.")
                          .arg(driver_title(m.captured(1)));
    if (const QRegularExpressionMatch m = tried.match(error); m.hasMatch()) {
        QStringList names;
        // The captured list is split on ", " with empty parts dropped, so "(tried a, b)" yields
        // two titles joined again with ", ".
        for (const QString& n : m.captured(1).split(QStringLiteral(", "), Qt::SkipEmptyParts)) names << driver_title(n);
        return head + QStringLiteral("no audio output could start (tried %1). Start a sound server or connect a "
                                     "sound card, then choose the audio driver.")
                          .arg(names.join(QStringLiteral(", ")));
    }
    if (error.contains(QStringLiteral("SoundFont")))
        return head + QStringLiteral("its SoundFont could not be loaded; choose another SoundFont.");
    if (error.contains(QStringLiteral("niet beschikbaar")) || error.contains(QStringLiteral("FluidSynth")))
        return head + QStringLiteral("FluidSynth is not installed (package libfluidsynth3).");
    return head + error;
}

SoundBanner::SoundBanner(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("sound_banner"));
    lbl_reason = new QLabel(this);
    // Plain text, so markup-like characters in an error are shown as typed.
    lbl_reason->setTextFormat(Qt::PlainText);
    lbl_reason->setWordWrap(true);
    // With its width hint ignored, the wrapped reason takes the width the layout gives it instead
    // of widening the window.
    lbl_reason->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    btn_audio_settings = new QPushButton(QStringLiteral("Audio settings…"), this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(lbl_reason, 1);
    layout->addWidget(btn_audio_settings);
    connect(btn_audio_settings, &QPushButton::clicked, this, &SoundBanner::audio_settings_requested);
    set_colours(QStringLiteral("#fde2df"), QStringLiteral("#5c0f0a"));
    hide();
}

void SoundBanner::show_problem(const QString& error) {
    if (error.isEmpty()) {
        hide();
        return;
    }
    lbl_reason->setText(sound_problem_text(error));
    // The tooltip keeps the raw error for anyone who needs the exact wording.
    lbl_reason->setToolTip(error);
    show();
}

void SoundBanner::set_colours(const QString& background, const QString& foreground) {
    setStyleSheet(QStringLiteral("QFrame#sound_banner { background-color: %1; border-radius: 6px; } "
                                 "QFrame#sound_banner QLabel { color: %2; font-weight: bold; }")
                      .arg(background, foreground));
    setProperty("tolvo_banner_bg", background);
}

}  // namespace tolvo
