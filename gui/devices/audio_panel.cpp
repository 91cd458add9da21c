/*
 * Builds the synthesizer settings panel: reverb, chorus and gain groups, plus an output group with
 * driver and device combos and a state label. The controls are used three ways. show_values loads
 * stored raw 0–100 values, store_values writes them back with the chosen driver and device, and
 * synth_message scales them into the synthesizer's own units. A change to any effect control emits
 * values_changed, while a driver or device choice emits driver_changed. The filling_ flag marks
 * refills made by code, so those never emit driver_changed.
 */
#include "gui/devices/audio_panel.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>

#include "core/settings.h"
#include "synth/audio_drivers.h"

namespace tolvo {

namespace {

// Also used as the state label's minimum width.
constexpr int SLIDER_WIDTH = 150;

// Every effect slider spans 0–100 raw units; its tooltip states how synth_message maps that range.
QSlider* effect_slider(int value, const char* tooltip, QWidget* parent) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(0, 100);
    slider->setValue(value);
    slider->setSingleStep(1);
    slider->setPageStep(5);
    slider->setFixedWidth(SLIDER_WIDTH);
    slider->setToolTip(QString::fromUtf8(tooltip));
    return slider;
}

QFormLayout* form_in(QGroupBox* group) {
    auto* form = new QFormLayout(group);
    form->setContentsMargins(6, 6, 6, 6);
    form->setSpacing(4);
    return form;
}

}  // namespace

// Delegates to the other constructor with the installed library's drivers and its device lister.
AudioSettingsPanel::AudioSettingsPanel(QWidget* parent)
    : AudioSettingsPanel(offered_audio_drivers(), [](const std::string& d) { return audio_devices_of(d); }, parent) {}

// Order matters here: build_output_group reaches the QHBoxLayout made first through layout(), and
// the valueChanged connections come last so the initial setValue calls emit nothing.
AudioSettingsPanel::AudioSettingsPanel(const std::vector<std::string>& drivers, DeviceLister devices_of,
                                       QWidget* parent)
    : QWidget(parent), devices_of_(std::move(devices_of)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(12);

    auto* reverb = new QGroupBox(QStringLiteral("Reverb"), this);
    auto* reverb_form = form_in(reverb);
    slider_rev_room = effect_slider(60, "Room size (0–100 → 0.0–1.0)", reverb);
    slider_rev_damp = effect_slider(30, "Damping (0–100 → 0.0–1.0)", reverb);
    slider_rev_width = effect_slider(80, "Stereo width (0–100)", reverb);
    slider_rev_level = effect_slider(40, "Reverb level (0–100 → 0.0–1.0)", reverb);
    reverb_form->addRow(QStringLiteral("Room:"), slider_rev_room);
    reverb_form->addRow(QStringLiteral("Damping:"), slider_rev_damp);
    reverb_form->addRow(QStringLiteral("Width:"), slider_rev_width);
    reverb_form->addRow(QStringLiteral("Level:"), slider_rev_level);

    auto* chorus = new QGroupBox(QStringLiteral("Chorus"), this);
    auto* chorus_form = form_in(chorus);
    spin_ch_nr = new QSpinBox(chorus);
    spin_ch_nr->setRange(0, 16);
    spin_ch_nr->setValue(3);
    spin_ch_nr->setToolTip(QStringLiteral("Number of chorus voices (0–16)"));
    slider_ch_level = effect_slider(30, "Chorus level (0–100 → 0.0–10.0)", chorus);
    slider_ch_speed = effect_slider(30, "Chorus speed (0–100 → 0.1–5.0 Hz)", chorus);
    slider_ch_depth = effect_slider(40, "Chorus depth (0–100 → 0–21 ms)", chorus);
    combo_ch_type = new QComboBox(chorus);
    combo_ch_type->addItem(QStringLiteral("Sine"), 0);
    combo_ch_type->addItem(QStringLiteral("Triangle"), 1);
    combo_ch_type->setToolTip(QStringLiteral("Modulation type"));
    chorus_form->addRow(QStringLiteral("Voices:"), spin_ch_nr);
    chorus_form->addRow(QStringLiteral("Level:"), slider_ch_level);
    chorus_form->addRow(QStringLiteral("Speed:"), slider_ch_speed);
    chorus_form->addRow(QStringLiteral("Depth:"), slider_ch_depth);
    chorus_form->addRow(QStringLiteral("Type:"), combo_ch_type);

    auto* misc = new QGroupBox(QStringLiteral("Misc"), this);
    auto* misc_form = form_in(misc);
    slider_gain = new QSlider(Qt::Horizontal, misc);
    slider_gain->setRange(0, 100);
    slider_gain->setValue(40);
    misc_form->addRow(QStringLiteral("Gain:"), slider_gain);

    layout->addWidget(reverb);
    layout->addWidget(chorus);
    layout->addWidget(misc);
    build_output_group(drivers);

    // Only the ten effect controls feed values_changed; the driver and device combos report
    // through driver_changed instead.
    for (QSlider* slider : {slider_rev_room, slider_rev_damp, slider_rev_width, slider_rev_level, slider_ch_level,
                            slider_ch_speed, slider_ch_depth, slider_gain})
        connect(slider, &QSlider::valueChanged, this, &AudioSettingsPanel::values_changed);
    connect(spin_ch_nr, &QSpinBox::valueChanged, this, &AudioSettingsPanel::values_changed);
    connect(combo_ch_type, &QComboBox::currentIndexChanged, this, &AudioSettingsPanel::values_changed);
}

void AudioSettingsPanel::build_output_group(const std::vector<std::string>& drivers) {
    auto* output = new QGroupBox(QStringLiteral("Audio output"), this);
    auto* form = form_in(output);
    combo_driver = new QComboBox(output);
    // Automatic carries AUTOMATIC_AUDIO_DRIVER as item data, so chosen_driver returns that string
    // for it just as it returns a name for any other entry.
    combo_driver->addItem(QStringLiteral("Automatic"), QString::fromLatin1(AUTOMATIC_AUDIO_DRIVER));
    for (const std::string& d : drivers) {
        // Writing to a file is for tests and tools, not a way to be heard.
        if (d == "file") continue;
        combo_driver->addItem(audio_driver_title(d), QString::fromStdString(d));
    }
    combo_driver->setToolTip(QStringLiteral("How the internal synthesizer reaches the speakers. Automatic tries "
                                            "a running sound server (JACK, PipeWire, PulseAudio) before ALSA."));
    combo_device = new QComboBox(output);
    combo_device->setEditable(true);
    combo_device->setToolTip(QStringLiteral("The driver's device; Default lets the driver choose"));
    lbl_driver_state = new QLabel(output);
    lbl_driver_state->setTextFormat(Qt::PlainText);
    lbl_driver_state->setWordWrap(true);
    lbl_driver_state->setMinimumWidth(SLIDER_WIDTH);
    form->addRow(QStringLiteral("Driver:"), combo_driver);
    form->addRow(QStringLiteral("Device:"), combo_device);
    form->addRow(lbl_driver_state);
    qobject_cast<QHBoxLayout*>(layout())->addWidget(output);
    // Starts on Automatic with only Default listed and the device combo disabled; show_values
    // later selects the stored driver.
    fill_devices(AUTOMATIC_AUDIO_DRIVER, {});

    // A driver change made by the performer refills the device list for that driver, dropping any
    // typed device, then emits driver_changed; index changes made while filling_ is set are
    // ignored.
    connect(combo_driver, &QComboBox::currentIndexChanged, this, [this] {
        if (filling_) return;
        fill_devices(chosen_driver(), {});
        emit driver_changed();
    });
    connect(combo_device, &QComboBox::activated, this, [this] {
        if (!filling_) emit driver_changed();
    });
    // Typed text that matches a listed entry emits nothing here; only text found in no entry
    // counts as a new device.
    connect(combo_device->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (!filling_ && combo_device->findText(combo_device->currentText()) < 0) emit driver_changed();
    });
}

// Rebuilds the list with filling_ set, so clear() and setCurrentIndex here never emit
// driver_changed. Example: driver "alsa" with an unlisted device "hw:1" puts "hw:1" in the edit
// field, while driver "auto" lists only Default and disables the combo.
void AudioSettingsPanel::fill_devices(const std::string& driver, const std::string& device) {
    filling_ = true;
    combo_device->clear();
    // Default carries an empty string as data, so chosen_device returns "" for it.
    combo_device->addItem(QStringLiteral("Default"), QString());
    const bool automatic = driver == AUTOMATIC_AUDIO_DRIVER;
    if (!automatic && devices_of_)
        for (const std::string& d : devices_of_(driver)) combo_device->addItem(QString::fromStdString(d), QString::fromStdString(d));
    if (!device.empty()) {
        const int at = combo_device->findData(QString::fromStdString(device));
        if (at >= 0) combo_device->setCurrentIndex(at);
        else combo_device->setEditText(QString::fromStdString(device));
    }
    // Automatic chooses the device with the driver.
    combo_device->setEnabled(!automatic);
    filling_ = false;
}

// The item data, not the title, names the driver; empty data also means Automatic.
std::string AudioSettingsPanel::chosen_driver() const {
    const QString d = combo_driver->currentData().toString();
    return d.isEmpty() ? std::string(AUTOMATIC_AUDIO_DRIVER) : d.toStdString();
}

// A disabled combo (Automatic) always yields the default. Text naming a listed entry returns that
// entry's data, so typing "Default" gives ""; any other text is returned trimmed, as typed.
std::string AudioSettingsPanel::chosen_device() const {
    if (!combo_device->isEnabled()) return {};
    const QString text = combo_device->currentText().trimmed();
    const int at = combo_device->findText(text);
    if (at >= 0) return combo_device->itemData(at).toString().toStdString();
    return text.toStdString();
}

void AudioSettingsPanel::show_driver_state(const QString& text, bool problem) {
    lbl_driver_state->setText(text);
    // The flag is kept as the dynamic property tolvo_problem on the label, beside the text.
    lbl_driver_state->setProperty("tolvo_problem", problem);
}

QString audio_driver_title(const std::string& driver) {
    // Known drivers get their display spelling; any other name is shown as given, e.g. "coreaudio"
    // stays "coreaudio".
    static const std::pair<const char*, const char*> titles[] = {
        {"alsa", "ALSA"}, {"jack", "JACK"}, {"pulseaudio", "PulseAudio"}, {"pipewire", "PipeWire"},
        {"oss", "OSS"},   {"sdl2", "SDL2"}, {"portaudio", "PortAudio"},   {"file", "File"},
    };
    for (const auto& [key, title] : titles)
        if (driver == key) return QString::fromLatin1(title);
    return QString::fromStdString(driver);
}

namespace {

// The Type combo's item data, or its index when an entry carries none.
int chorus_type_of(const QComboBox* combo) {
    // A missing value or one that does not convert to int falls back to the index; for the two
    // shown entries, data and index agree.
    const QVariant data = combo->currentData();
    bool ok = false;
    const int type = data.toInt(&ok);
    return data.isValid() && ok ? type : combo->currentIndex();
}

}  // namespace

// Raw slider units are stored, not the scaled synthesizer values, so show_values can restore them
// unchanged.
void AudioSettingsPanel::store_values(AudioSettings& a) const {
    a.reverb_room = slider_rev_room->value();
    a.reverb_damp = slider_rev_damp->value();
    a.reverb_width = slider_rev_width->value();
    a.reverb_level = slider_rev_level->value();
    a.chorus_nr = spin_ch_nr->value();
    a.chorus_level = slider_ch_level->value();
    a.chorus_speed = slider_ch_speed->value();
    a.chorus_depth = slider_ch_depth->value();
    a.chorus_type = chorus_type_of(combo_ch_type);
    a.gain = slider_gain->value();
    a.audio_driver = chosen_driver();
    a.audio_device = chosen_device();
}

// With the default positions: gain 40 gives 0.4, room 60 gives 0.6, width 80 stays 80.0, chorus
// level 30 gives 3.0, speed 30 gives 0.1 + 0.3 × 4.9 = 1.57 Hz, and depth 40 gives 8.4 ms. Reverb
// and chorus are always set true.
AudioCommand AudioSettingsPanel::synth_message() const {
    AudioCommand m;
    m.gain = slider_gain->value() / 100.0;
    m.reverb = true;
    m.room = slider_rev_room->value() / 100.0;
    m.damping = slider_rev_damp->value() / 100.0;
    m.width = static_cast<double>(slider_rev_width->value());
    m.reverb_level = slider_rev_level->value() / 100.0;
    m.chorus = true;
    m.nr = spin_ch_nr->value();
    m.chorus_level = slider_ch_level->value() / 10.0;
    m.speed = 0.1 + slider_ch_speed->value() / 100.0 * 4.9;
    m.depth = slider_ch_depth->value() / 100.0 * 21.0;
    m.type = chorus_type_of(combo_ch_type);
    return m;
}

void AudioSettingsPanel::show_values(const AudioSettings& a) {
    // setValue clamps out-of-range values to the control's ends, and each control whose value
    // actually changes emits values_changed.
    slider_rev_room->setValue(a.reverb_room);
    slider_rev_damp->setValue(a.reverb_damp);
    slider_rev_width->setValue(a.reverb_width);
    slider_rev_level->setValue(a.reverb_level);
    spin_ch_nr->setValue(a.chorus_nr);
    slider_ch_level->setValue(a.chorus_level);
    slider_ch_speed->setValue(a.chorus_speed);
    slider_ch_depth->setValue(a.chorus_depth);
    // A stored type with no matching item data leaves the combo's current entry untouched.
    const int type = combo_ch_type->findData(a.chorus_type);
    if (type >= 0) combo_ch_type->setCurrentIndex(type);
    slider_gain->setValue(a.gain);

    // filling_ stops the driver combo's handler, so selecting the stored driver neither refills
    // the list nor emits driver_changed; fill_devices then fills the list for that driver.
    filling_ = true;
    // An empty stored driver means Automatic.
    const std::string driver = a.audio_driver.empty() ? std::string(AUTOMATIC_AUDIO_DRIVER) : a.audio_driver;
    int at = combo_driver->findData(QString::fromStdString(driver));
    if (at < 0) {
        // A driver this FluidSynth lacks stays chosen, so that the next
        // library that has it plays through it; the synthesizer says why it
        // is silent meanwhile.
        combo_driver->addItem(audio_driver_title(driver), QString::fromStdString(driver));
        // The appended entry is last, so its index is count() - 1.
        at = combo_driver->count() - 1;
    }
    combo_driver->setCurrentIndex(at);
    filling_ = false;
    fill_devices(driver, a.audio_device);
}

SoundFontButtonText soundfont_button_text(const QString& stored_path, const QString& bundled_default) {
    // The stored path is tried before the bundled default; the first that names an existing
    // regular file gives the text.
    for (const QString& path : {stored_path, bundled_default}) {
        const QFileInfo info(path);
        if (path.isEmpty() || !info.isFile()) continue;
        // A file name is outside text: however long, the button stays the
        // width of the row (the whole path is in the tooltip).
        constexpr int MOST = 36;
        QString name = info.fileName();
        // A name over 36 characters keeps its first 17 and last 18 characters around one ellipsis,
        // 36 in all; a 50-character name loses its 15 middle characters.
        if (name.size() > MOST) name = name.left(MOST / 2 - 1) + QStringLiteral("…") + name.right(MOST / 2);
        return {name, info.absoluteFilePath()};
    }
    // Neither file exists: the invitation text, with an empty tooltip.
    return {QStringLiteral("Select GM SoundFont…"), QString()};
}

}  // namespace tolvo
