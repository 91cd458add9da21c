#pragma once
// The internal synthesizer's reverb, chorus and gain controls, its audio
// output (the FluidSynth driver and device), and the SoundFont button text.
//
// The panel owns its controls and turns them into the synthesizer's
// settings message; the window decides where that message goes.
//
// Thread: GUI thread only.

#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "synth/synth_channel.h"

class QComboBox;
class QLabel;
class QSlider;
class QSpinBox;

namespace tolvo {

struct AudioSettings;

class AudioSettingsPanel : public QWidget {
    Q_OBJECT

public:
    // `drivers`: the FluidSynth drivers to offer beside Automatic; by default
    // the ones the installed library offers. `devices_of` lists a driver's
    // devices (by default FluidSynth's own list).
    using DeviceLister = std::function<std::vector<std::string>(const std::string& driver)>;
    explicit AudioSettingsPanel(QWidget* parent = nullptr);
    AudioSettingsPanel(const std::vector<std::string>& drivers, DeviceLister devices_of, QWidget* parent = nullptr);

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
    QComboBox* combo_driver = nullptr;  // "Automatic", then each driver; item data: the driver's name
    QComboBox* combo_device = nullptr;  // editable; "Default" (empty) and the driver's devices
    QLabel* lbl_driver_state = nullptr; // which driver plays, or that none does

    // The driver chosen ("auto" for Automatic) and its device ("" for the
    // default).
    std::string chosen_driver() const;
    std::string chosen_device() const;
    // Tells which driver plays now; `automatic` when Automatic chose it.
    void show_driver_state(const QString& text, bool problem);

    // Shows stored raw values. A value outside a control's range lands on
    // the nearest end of it; a chorus type no entry carries leaves the Type
    // combo as it is.
    void show_values(const AudioSettings& audio);

    // The ten raw control values and the driver and device written into
    // `audio` (other fields kept).
    void store_values(AudioSettings& audio) const;

    // The settings message for the synthesizer, in its own units.
    AudioCommand synth_message() const;

signals:
    // Any of the ten controls changed its value.
    void values_changed();
    // The performer chose another driver or device: the synthesizer has to
    // start again to use it.
    void driver_changed();
private:
    void build_output_group(const std::vector<std::string>& drivers);
    void fill_devices(const std::string& driver, const std::string& device);

    DeviceLister devices_of_;
    bool filling_ = false;
};

// How a FluidSynth driver is named to the performer ("pulseaudio" →
// "PulseAudio").
QString audio_driver_title(const std::string& driver);

struct SoundFontButtonText {
    QString text;
    QString tooltip;
};

// The SoundFont button's text: the stored SoundFont's base name when that
// file exists, else the default SoundFont's, else an invitation to choose one.
SoundFontButtonText soundfont_button_text(const QString& stored_path, const QString& bundled_default);

}  // namespace tolvo
