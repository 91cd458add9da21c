#pragma once
// The internal synthesizer's reverb, chorus and gain controls, and the
// SoundFont button text.
//
// The panel owns its controls and turns them into the synthesizer's
// settings message; the window decides where that message goes.
//
// Thread: GUI thread only.

#include <QString>
#include <QWidget>

#include "synth/synth_channel.h"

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

    // Shows stored raw values. A value outside a control's range lands on
    // the nearest end of it; a chorus type no entry carries leaves the Type
    // combo as it is.
    void show_values(const AudioSettings& audio);

    // The ten raw control values written into `audio` (other fields kept).
    void store_values(AudioSettings& audio) const;

    // The settings message for the synthesizer, in its own units.
    AudioCommand synth_message() const;

signals:
    // Any of the ten controls changed its value.
    void values_changed();
};

struct SoundFontButtonText {
    QString text;
    QString tooltip;
};

// The SoundFont button's text: the stored SoundFont's base name when that
// file exists, else the default SoundFont's, else an invitation to choose one.
SoundFontButtonText soundfont_button_text(const QString& stored_path, const QString& bundled_default);

}  // namespace tolvo
