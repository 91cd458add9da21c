// MainWindow as the lyrics server's host: remote commands arrive here on the
// GUI thread, posted by the server thread.

#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>

#include "gui/player/family_sliders.h"
#include "gui/player/pickup_slider.h"
#include "gui/window/main_window.h"
#include "gui/player/player_controls.h"
#include "gui/player/transpose_control.h"
#include "gui/window/user_dialogs.h"
#include "engine/midi_router.h"

namespace tolvo {

// Sends a remote transport command to the player's own handlers for play, stop and next, so a
// remote press goes through the same code as the player's controls.
void MainWindow::run_transport(TransportAction action) {
    switch (action) {
        case TransportAction::play: player->_toggle_playback(); break;
        case TransportAction::stop: player->_on_stop_midi_clicked(); break;
        case TransportAction::next: player->_on_next_clicked(); break;
    }
}

void MainWindow::set_router_transpose(int semitones) { router.set_transpose(semitones); }

int MainWindow::router_transpose() const { return router.transpose_value(); }

// The player's tempo display is refreshed after the router takes the new percent, so it shows the
// value the router now holds.
void MainWindow::set_router_tempo(int percent) {
    router.set_tempo_percent(percent);
    player->show_tempo();
}

// The control's signals are blocked while the value is set, so showing a remotely set value does
// not fire the control's own change handling.
void MainWindow::show_transpose(int semitones) {
    const QSignalBlocker block(player->transpose_control);
    player->transpose_control->set_value(semitones);
}

void MainWindow::set_router_family_volume(int family, int value) { router.set_family_volume(family, value); }

// A family outside 0..FAMILIES-1 is dropped, so the slider array is never indexed out of range.
void MainWindow::set_family_slider(int family, int value) {
    if (family < 0 || family >= FamilySliders::FAMILIES) return;
    familyTable->family_sliders[static_cast<std::size_t>(family)]->setValue(value);
}

void MainWindow::request_repaint() { update(); }

// The strings are copied into QStrings held by the lambda, so the caller's strings need not
// outlive the call. The window is the timer's context, so Qt drops the call if the window is
// destroyed before the event loop runs it.
void MainWindow::warn_user(const std::string& title, const std::string& text) {
    // Raised while the window is being built; shown once it is on screen.
    QTimer::singleShot(0, this, [this, t = QString::fromStdString(title), x = QString::fromStdString(text)] {
        dialogs_->warning(this, t, x);
    });
}

}  // namespace tolvo
