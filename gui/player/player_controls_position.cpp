// PlayerControls: the position display and scrubbing with the position
// slider. The slider never seeks while it is dragged, only on release.

#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>
#include <cmath>

#include "core/settings.h"
#include "core/tolvo_core.h"
#include "gui/player/player_controls.h"
#include "engine/midi_router.h"
#include "midi/song_length.h"

namespace tolvo {

namespace {

constexpr int SLIDER_STEPS = 1000;
// The router reports a song's end within one pump (10 ms). Stepping in
// before it has had that chance would stop the song itself, and with
// continuous play the next song would then load without playing, while the
// router's own report, arriving after, would skip one song more.
constexpr double END_FALLBACK_GRACE_S = 0.5;

void set_if_changed(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

// A song's length reads the same here as in the setlists and the check
// report: rounded to whole seconds. Only the running position is cut.
QString length_label(double seconds) {
    const std::string text = format_length(seconds);
    return text.empty() ? QStringLiteral("00:00") : QString::fromStdString(text);
}

}  // namespace

QString PlayerControls::_format_time(double seconds) {
    // NaN counts as 0 too.
    const long long whole = seconds > 0 ? static_cast<long long>(std::floor(seconds)) : 0;
    return QStringLiteral("%1:%2").arg(whole / 60, 2, 10, QLatin1Char('0')).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

double PlayerControls::slider_position_seconds(int value) const {
    const double fraction = std::clamp(static_cast<double>(value) / SLIDER_STEPS, 0.0, 1.0);
    return fraction * router_.song_length();
}

void PlayerControls::_update_position_ui() {
    double total = router_.song_length();
    if (!(total > 0)) total = 0;
    if (_is_scrubbing) {
        set_if_changed(lbl_time_total, length_label(router_.to_real_seconds(total)));
        // The press paused a playing song; the button says so during the drag.
        show_play_state();
        return;
    }

    const double position = std::max(0.0, router_.song_position());
    const double elapsed = total > 0 ? std::min(position, total) : position;

    if (total > 0 && position >= total + END_FALLBACK_GRACE_S && is_playing) {
        // The router normally reports the end itself; this catches a song
        // whose end the router's pump has not seen.
        try {
            router_.stop_playback();
            router_.panic();
        } catch (const std::exception&) {
        }
        _set_play_button_state(false);
        if (settings().continuous_play) {
            try {
                _on_next_clicked();
            } catch (const std::exception&) {
            }
        }
        return;
    }

    // Shown in real seconds at the current tempo; the slider is a fraction
    // of the song and needs no scale.
    set_if_changed(lbl_time_current, _format_time(router_.to_real_seconds(elapsed)));
    set_if_changed(lbl_time_total, length_label(router_.to_real_seconds(total)));
    show_tempo();
    const int value = total > 0 ? static_cast<int>(elapsed / total * SLIDER_STEPS) : 0;
    if (slider_position->value() != value) {
        const QSignalBlocker block(slider_position);
        slider_position->setValue(value);
    }

    const bool playing =
        (router_.current_song_start_time().has_value() && total > 0 && elapsed < total) || start_pending();
    if (playing != is_playing) _set_play_button_state(playing);
    show_play_state();
    show_output_state();
}

PlayState PlayerControls::play_state() const {
    const std::string path = router_.current_song_path();
    if (path.empty()) return PlayState::none;
    if (is_playing) return PlayState::playing;
    if (router_.paused_elapsed() > 0) return PlayState::paused;
    return path == played_path_ ? PlayState::stopped : PlayState::loaded;
}

void PlayerControls::show_play_state(bool force) {
    if (force || is_playing != is_playing_memory) {
        is_playing_memory = is_playing;
        btn_play->setStyleSheet(is_playing ? button_style_active : button_style_default);
    }
    const PlayState state = play_state();
    if (!force && state == shown_state_) return;
    shown_state_ = state;
    const char* button_text = PLAY_BUTTON_TEXT_START;
    QString word;
    switch (state) {
        case PlayState::none: break;
        case PlayState::loaded: word = QStringLiteral("LOADED"); break;
        case PlayState::playing:
            button_text = PLAY_BUTTON_TEXT_PAUSE;
            word = QStringLiteral("PLAYING");
            break;
        case PlayState::paused:
            button_text = PLAY_BUTTON_TEXT_RESUME;
            word = QStringLiteral("PAUSED");
            break;
        case PlayState::stopped: word = QStringLiteral("STOPPED"); break;
    }
    btn_play->setText(QString::fromUtf8(button_text));
    lbl_play_state->setText(word);
    lbl_play_state->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;")
                                      .arg(state_colours[static_cast<int>(state)]));
}

void PlayerControls::_on_slider_pressed() {
    _is_scrubbing = true;
    _was_playing_before_seek = router_.current_song_start_time().has_value() && !router_.is_paused();
    if (_was_playing_before_seek) {
        router_.pause_playback();
        _set_play_button_state(false);
    }
    // Nothing may hang while the performer searches for the spot.
    router_.panic();
}

void PlayerControls::_on_slider_moved(int value) {
    if (router_.song_length() <= 0) return;
    if (_is_scrubbing) lbl_time_current->setText(_format_time(router_.to_real_seconds(slider_position_seconds(value))));
}

void PlayerControls::_on_slider_released() {
    if (router_.song_length() <= 0) {
        _is_scrubbing = false;
        return;
    }
    const double position = slider_position_seconds(slider_position->value());
    if (_was_playing_before_seek) {
        router_.play_from(position);
        _set_play_button_state(true);
    } else {
        router_.seek(position);
        lbl_time_current->setText(_format_time(router_.to_real_seconds(position)));
        _set_play_button_state(false);
    }
    _is_scrubbing = false;
}

void PlayerControls::seek_by(double seconds) {
    const double length = router_.song_length();
    if (length <= 0 || _is_scrubbing) return;
    const bool playing = router_.current_song_start_time().has_value() && !router_.is_paused();
    const double from = playing ? router_.song_position() : router_.paused_elapsed();
    // The step is in real seconds, as the times are shown; the router
    // counts in the song's own.
    const double to = std::clamp(from + router_.to_song_seconds(seconds), 0.0, length);
    if (playing) {
        // As a release of the position bar: nothing of the old spot may hang.
        router_.pause_playback();
        router_.panic();
        router_.play_from(to);
    } else {
        router_.seek(to);
    }
    _update_position_ui();
}

}  // namespace tolvo
