#pragma once
// The line that tells the performer the internal synthesizer makes no sound,
// and why, in words, where they look: under the player. Its button opens the
// audio settings, where another audio driver can be chosen.
//
// Thread: GUI thread only.

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;

namespace tolvo {

// The reason a synthesizer start failed, told for a performer rather than
// for the log. `error` is the start's error text.
QString sound_problem_text(const QString& error);

class SoundBanner : public QFrame {
    Q_OBJECT

public:
    explicit SoundBanner(QWidget* parent = nullptr);

    QLabel* lbl_reason = nullptr;
    QPushButton* btn_audio_settings = nullptr;

    // Shown with the reason for `error`; hidden when `error` is empty.
    void show_problem(const QString& error);
    void set_colours(const QString& background, const QString& foreground);

signals:
    void audio_settings_requested();
};

}  // namespace tolvo
