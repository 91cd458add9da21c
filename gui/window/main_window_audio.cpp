// MainWindow's audio side: the Settings button and the audio panel, the
// SoundFont button, and the push of the panel's values to the synthesizer.

#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <algorithm>
#include <QPushButton>
#include <QTimer>
#include <memory>

#include "core/logging.h"
#include "core/settings.h"
#include "core/tolvo_core.h"
#include "engine/midi_router.h"
#include "gui/devices/audio_delivery.h"
#include "gui/devices/audio_panel.h"
#include "gui/devices/device_selection.h"
#include "gui/setlists/setlist_panel.h"
#include "gui/window/main_window.h"
#include "gui/window/user_dialogs.h"
#include "gui/devices/sound_banner.h"
#include "gui/window/window_theme.h"
#include "synth/audio_drivers.h"
#include "synth/internal_synth_child.h"

namespace tolvo {

void MainWindow::wire_audio_controls() {
    connect(btn_settings, &QPushButton::clicked, this, &MainWindow::_toggle_audio_settings);
    connect(btn_sf, &QPushButton::clicked, this, &MainWindow::_on_browse_soundfont);
    connect(audio_panel, &AudioSettingsPanel::values_changed, this, &MainWindow::_on_audio_settings_changed);
    connect(devices, &DeviceSelection::router_restarted, this, [this] { ++router_generation_; });
    connect(devices, &DeviceSelection::router_restarted, this, &MainWindow::_show_sound_state);
    connect(audio_panel, &AudioSettingsPanel::driver_changed, this, &MainWindow::_on_audio_driver_changed);
}

namespace {

// How long a SoundFont may take to load before an ending child no longer
// counts as a SoundFont that failed. Large SoundFonts on slow disks take a
// few seconds; the start itself waits only two.
constexpr int SOUNDFONT_WATCH_MS = 20000;
constexpr int SOUNDFONT_WATCH_STEP_MS = 100;

}  // namespace

void MainWindow::warn_soundfont_failed(const QString& path, const QString& why) {
    log_debug("[MIDI] SoundFont failed: " + path.toStdString() + ": " + why.toStdString());
    dialogs_->warning(this, QStringLiteral("SoundFont"),
                      QStringLiteral("The SoundFont could not be loaded:\n%1\n\n%2")
                          .arg(QDir::toNativeSeparators(path), why));
}

void MainWindow::watch_soundfont_start(const QString& path, const std::string& previous) {
    InternalSynthChild* child = router.synth_child();
    if (!child) return;
    // A child still loading when the start stopped waiting reports a bad
    // SoundFont by ending; nobody else would tell the performer.
    const int generation = router_generation_;
    auto* watch = new QTimer(this);
    auto elapsed = std::make_shared<int>(0);
    connect(watch, &QTimer::timeout, this, [this, watch, child, path, previous, generation, elapsed] {
        *elapsed += SOUNDFONT_WATCH_STEP_MS;
        if (router_generation_ != generation || router.synth_child() != child || *elapsed > SOUNDFONT_WATCH_MS) {
            watch->stop();
            watch->deleteLater();
            return;
        }
        std::string how;
        if (!child->has_exited(&how)) return;
        watch->stop();
        watch->deleteLater();
        refuse_soundfont(path, QStringLiteral("The synthesizer ended while loading it (%1).")
                                   .arg(QString::fromStdString(how)),
                         previous);
    });
    watch->start(SOUNDFONT_WATCH_STEP_MS);
}

void MainWindow::refuse_soundfont(const QString& path, const QString& why, const std::string& previous) {
    // The choice that failed is not kept: the one before it comes back, in
    // the file and in the synthesizer, so the next song is heard.
    Settings& s = settings();
    if (s.gm_soundfont_path != previous) {
        s.gm_soundfont_path = previous;
        try {
            save_settings(s);
        } catch (const std::exception& e) {
            log_debug(std::string("[SETTINGS] Could not save settings: ") + e.what());
        }
    }
    _update_sf_button_label(QString::fromStdString(previous));
    devices->_restart_router();
    warn_soundfont_failed(path, why);
}

void MainWindow::_toggle_audio_settings() {
    if (group_audio->isVisible()) {
        _store_audio_settings_in_settings();
        group_audio->hide();
        _show_button_icons();
        if (setlist_hidden_for_audio_panel_) setlist_group->show();
        setlist_hidden_for_audio_panel_ = false;
        // The room the panel took goes back, and a window the panel made
        // taller returns to the size it had.
        if (size_before_audio_panel_.isValid()) {
            layout()->activate();
            resize(size_before_audio_panel_);
            size_before_audio_panel_ = QSize();
        }
    } else {
        size_before_audio_panel_ = size();
        group_audio->show();
        _show_button_icons();
        // On a small screen (1024×768) the panel and the setlist do not fit
        // together with the channel table; the setlist steps aside while
        // the panel is open, rather than the window growing off the screen.
        layout()->activate();
        const QScreen* s = screen();
        const int room = s ? s->availableGeometry().height() - (frameGeometry().height() - height()) : height();
        if (layout()->minimumSize().height() > room && setlist_group->isVisible()) {
            setlist_group->hide();
            setlist_hidden_for_audio_panel_ = true;
            layout()->activate();
        }
        // The window keeps the height it had when that still holds
        // everything, and never grows past the screen.
        const int wanted = std::max(size_before_audio_panel_.height(), layout()->minimumSize().height());
        if (height() != wanted) resize(width(), std::min(wanted, std::max(room, layout()->minimumSize().height())));
    }
}

void MainWindow::_on_audio_settings_changed() { _apply_audio_settings_to_synth(); }

void MainWindow::_apply_audio_settings_to_synth() {
    if (!audio_panel) return;
    deliver_audio_settings(router, audio_panel->synth_message());
}

void MainWindow::_store_audio_settings_in_settings() {
    if (audio_panel) audio_panel->store_values(settings().audio);
}

void MainWindow::_load_audio_settings_from_settings() {
    if (!audio_panel) return;
    const AudioSettings& a = settings().audio;
    audio_panel->show_values(a);
    // Before the router's first start, which starts the synthesizer.
    set_audio_driver_choice({a.audio_driver, a.audio_device});
}

void MainWindow::_on_audio_driver_changed() {
    AudioSettings& a = settings().audio;
    a.audio_driver = audio_panel->chosen_driver();
    a.audio_device = audio_panel->chosen_device();
    set_audio_driver_choice({a.audio_driver, a.audio_device});
    log_debug("[MIDI] Audio driver chosen: " + a.audio_driver + (a.audio_device.empty() ? "" : ", device " + a.audio_device));
    try {
        save_settings(settings());
    } catch (const std::exception& e) {
        log_debug(std::string("[SETTINGS] Could not save settings: ") + e.what());
    }
    // At once: the performer is trying to get sound.
    devices->_restart_router();
}

void MainWindow::_show_sound_state() {
    if (!audio_panel || !sound_banner) return;
    const QString error = QString::fromStdString(router.synth_start_error());
    InternalSynthChild* child = router.synth_child();
    const bool automatic = audio_panel->chosen_driver() == AUTOMATIC_AUDIO_DRIVER;
    QString state;
    bool problem = false;
    if (!error.isEmpty()) {
        state = QStringLiteral("Silent: ") + error;
        problem = true;
    } else if (child) {
        const std::string driver = child->audio_driver();
        if (driver.empty())
            state = QStringLiteral("Starting…");
        else
            state = (automatic ? QStringLiteral("Automatic chose %1") : QStringLiteral("Plays through %1"))
                        .arg(audio_driver_title(driver));
    } else {
        state = QStringLiteral("The internal synthesizer is not in use");
    }
    audio_panel->show_driver_state(state, problem);
    const ThemeColors c = theme_colors(_is_dark(), false);
    audio_panel->lbl_driver_state->setStyleSheet(
        QStringLiteral("color: %1;").arg(problem ? c.status_problem : c.status_ok));
    sound_banner->show_problem(error);
}

void MainWindow::_update_sf_button_label(const QString& path) {
    const SoundFontButtonText t = soundfont_button_text(path, default_soundfont_path());
    btn_sf->setText(t.text);
    btn_sf->setToolTip(t.tooltip);
}

void MainWindow::_on_browse_soundfont() {
    Settings& s = settings();
    const QString stored = QString::fromStdString(s.gm_soundfont_path);
    QString folder = QDir::homePath();
    if (!stored.isEmpty()) {
        const QString dir = QFileInfo(stored).path();
        if (!dir.isEmpty() && dir != QStringLiteral(".")) folder = dir;
    }
    const QString chosen = dialogs_->open_file(this, QStringLiteral("Choose GM SoundFont"), folder,
                                               QStringLiteral("SoundFonts (*.sf2 *.sf3);;All files (*.*)"));
    if (chosen.isEmpty()) return;

    // Stored only once the synthesizer took it: a SoundFont that does not
    // load would leave every later start silent.
    const std::string previous = s.gm_soundfont_path;
    s.gm_soundfont_path = chosen.toStdString();
    _update_sf_button_label(chosen);
    // At once: the performer chose a sound and waits to hear it.
    devices->_restart_router();

    const std::string error = router.synth_start_error();
    if (!error.empty()) {
        // Back in memory before the restart that brings the previous one back.
        s.gm_soundfont_path = previous;
        refuse_soundfont(chosen, QString::fromStdString(error), previous);
        return;
    }
    try {
        save_settings(s);
    } catch (const std::exception& e) {
        log_debug(std::string("[SETTINGS] Could not save settings: ") + e.what());
    }
    watch_soundfont_start(chosen, previous);
}

}  // namespace tolvo
