#pragma once
// The internal synthesizer's reverb, chorus and gain controls, and the
// SoundFont button text.
//
// For now the panel shows the stored values but sends nothing: the group
// that holds it stays hidden and its controls disabled until they drive the
// synthesizer.
//
// Thread: GUI thread only.

#include <QString>
#include <QWidget>

class QComboBox;
class QSlider;
class QSpinBox;

namespace tolvo {

struct AudioSettings;

class AudioSettingsPanel : public QWidget {
    Q_OBJECT

public:
    explicit AudioSettingsPanel(QWidget* parent = nullptr);

    QSlider* slider_rev_room = nullptr;
    QSlider* slider_rev_damp = nullptr;
    QSlider* slider_rev_width = nullptr;
    QSlider* slider_rev_level = nullptr;
    QSpinBox* spin_ch_nr = nullptr;
    QSlider* slider_ch_level = nullptr;
    QSlider* slider_ch_speed = nullptr;
    QSlider* slider_ch_depth = nullptr;
    QComboBox* combo_ch_type = nullptr;
    QSlider* slider_gain = nullptr;

    // Shows stored raw values; a chorus type no entry carries leaves the
    // Type combo as it is.
    void show_values(const AudioSettings& audio);
};

struct SoundFontButtonText {
    QString text;
    QString tooltip;
};

// The SoundFont button's text: the stored SoundFont's base name when that
// file exists, else the default SoundFont's, else an invitation to choose one.
SoundFontButtonText soundfont_button_text(const QString& stored_path, const QString& bundled_default);

}  // namespace tolvo
