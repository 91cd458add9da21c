/*
 * Builds the player's transport panel and turns its buttons, position slider, transpose and tempo
 * controls into MidiRouter calls. Play goes through start_playing. While no output works, that
 * method keeps the wish in play_waits_for_output. For a start at 0 it can defer playback on a
 * single-shot precise timer for as long as start_delay says. _on_outputs_changed and
 * _on_router_restarted keep or resume a waiting song. Next and Previous move through the setlist
 * by way of SetlistPosition and optional callbacks, each checked before it is called.
 * Control-surface actions arrive as strings and go to the same handlers as the buttons.
 */
#include "gui/player/player_controls.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProxyStyle>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/logging.h"
#include "core/tolvo_core.h"
#include "gui/window/label_mirror.h"
#include "gui/setlists/setlist_position.h"
#include "gui/player/timing_light.h"
#include "gui/player/song_loader.h"
#include "gui/player/tempo_control.h"
#include "gui/player/transpose_control.h"
#include "gui/widgets/outside_text.h"
#include "engine/midi_router.h"

namespace tolvo {

namespace {

QPushButton* button(const char* text, QWidget* parent) { return new QPushButton(QString::fromUtf8(text), parent); }

// A left click on the position bar beside the handle puts the handle there
// and counts as a drag that ends at once, so it seeks like a released drag.
// Most styles page-step instead, which only moved the handle until the next
// refresh put it back.
class JumpToClickStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    // Adds the left button to the buttons that set the value absolutely. It keeps whatever the
    // base style returns for that hint and leaves every other hint as the base style gives it.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        const int value = QProxyStyle::styleHint(hint, option, widget, returned);
        return hint == SH_Slider_AbsoluteSetButtons ? value | Qt::LeftButton : value;
    }
};

}  // namespace

PlayerControls::PlayerControls(MidiRouter& router, UserDialogs& dialogs, LabelMirror& labels,
                               SetlistPosition& position, QWidget* parent)
    : QWidget(parent), router_(router), dialogs_(dialogs), labels_(labels), position_(position) {
    // The widgets must exist before the connects below reference them.
    build_layout();
    loader_ = new SongLoader(this);
    // The loader's busy state drives the loading bar and the answer of loading().
    connect(loader_, &SongLoader::busy_changed, this, &PlayerControls::show_loading_progress);

    connect(btn_load, &QPushButton::clicked, this, &PlayerControls::_on_load_midi_clicked);
    connect(btn_play, &QPushButton::clicked, this, &PlayerControls::_toggle_playback);
    connect(btn_stop, &QPushButton::clicked, this, &PlayerControls::_on_stop_midi_clicked);
    // Wrapped in a lambda because clicked carries a checked flag, which a direct connect would
    // pass as force_play.
    connect(btn_next, &QPushButton::clicked, this, [this] { _on_next_clicked(); });
    connect(btn_panic, &QPushButton::clicked, this, [this] { router_.panic(); });
    connect(slider_position, &QSlider::sliderPressed, this, &PlayerControls::_on_slider_pressed);
    connect(slider_position, &QSlider::sliderMoved, this, &PlayerControls::_on_slider_moved);
    connect(slider_position, &QSlider::sliderReleased, this, &PlayerControls::_on_slider_released);
    connect(transpose_control, &TransposeControl::valueChanged, this, &PlayerControls::_on_transpose_changed);
    connect(tempo_control, &TempoControl::valueChanged, this, &PlayerControls::_on_tempo_changed);
}

void PlayerControls::build_layout() {
    lbl_title_dummy = new QLabel(this);
    lbl_title_dummy->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lbl_song_title = new QLabel(QStringLiteral("No song loaded"), this);
    lbl_song_title->setAlignment(Qt::AlignCenter);
    lbl_song_title->setStyleSheet(QStringLiteral("color: white; font-weight: 900; font-size: 25px;"));
    lbl_setlist_index = new QLabel(this);
    lbl_setlist_index->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbl_setlist_index->setStyleSheet(QStringLiteral("color: #cccccc;"));
    show_outside_text(lbl_song_title);
    show_outside_text(lbl_setlist_index);
    auto* title_row = new QHBoxLayout;
    // The empty label on the left balances the setlist index on the right with the same stretch,
    // so the title stays centred at 1:3:1.
    title_row->addWidget(lbl_title_dummy, 1);
    title_row->addWidget(lbl_song_title, 3);
    title_row->addWidget(lbl_setlist_index, 1);

    lbl_next_track = new QLabel(this);
    lbl_next_track->setAlignment(Qt::AlignCenter);
    lbl_next_track->setStyleSheet(QStringLiteral("color: #cccccc;"));
    show_outside_text(lbl_next_track);
    lbl_notice = new QLabel(this);
    lbl_notice->setAlignment(Qt::AlignCenter);
    lbl_notice->hide();
    // Indeterminate: the reader cannot tell how far it got.
    bar_loading = new QProgressBar(this);
    bar_loading->setRange(0, 0);
    bar_loading->setTextVisible(true);
    bar_loading->setMaximumHeight(14);
    bar_loading->hide();

    const QString time_style = QStringLiteral("color: white; font-weight: 700;");
    lbl_time_current = new QLabel(QStringLiteral("00:00"), this);
    lbl_time_current->setStyleSheet(time_style);
    slider_position = new QSlider(Qt::Horizontal, this);
    slider_position->setRange(0, 1000);
    slider_position->setSingleStep(1);
    // Parented to this block after the slider, so that it outlives the
    // slider: children go in the order they came.
    auto* jump_style = new JumpToClickStyle(QApplication::style()->name());
    jump_style->setParent(this);
    slider_position->setStyle(jump_style);
    lbl_time_total = new QLabel(QStringLiteral("00:00"), this);
    lbl_time_total->setStyleSheet(time_style);
    auto* time_row = new QHBoxLayout;
    time_row->addWidget(lbl_time_current);
    time_row->addWidget(slider_position, 1);
    time_row->addWidget(lbl_time_total);
    timing_light = new TimingLight(this);
    time_row->addWidget(timing_light);

    btn_load = button(LOAD_BUTTON_TEXT, this);
    btn_play = button(PLAY_BUTTON_TEXT_START, this);
    btn_stop = button(STOP_BUTTON_TEXT, this);
    btn_next = button(NEXT_BUTTON_TEXT, this);
    // Next starts disabled; _update_next_button_state enables it only when a playable next song
    // exists.
    btn_next->setEnabled(false);
    transpose_control = new TransposeControl(this);
    tempo_control = new TempoControl(this);
    btn_panic = button(PANIC_BUTTON_TEXT, this);
    btn_lyrics = button(LYRICS_BUTTON_TEXT, this);
    btn_ch_viewer = button(CHANNEL_BUTTON_TEXT, this);
    lbl_no_output = new QLabel(QStringLiteral("No output"), this);
    lbl_no_output->setToolTip(QStringLiteral("Nothing the song is sent to works: choose an output. "
                                             "Play waits until one works."));
    // Hidden until show_output_state finds that no output works.
    lbl_no_output->hide();
    lbl_play_state = new QLabel(this);
    lbl_play_state->setObjectName(QStringLiteral("play_state"));
    auto* button_row = new QHBoxLayout;
    for (QPushButton* b : {btn_load, btn_play, btn_stop, btn_next}) button_row->addWidget(b);
    button_row->addWidget(lbl_play_state);
    button_row->addWidget(lbl_no_output);
    button_row->addSpacing(10);
    button_row->addWidget(transpose_control);
    button_row->addSpacing(6);
    button_row->addWidget(tempo_control);
    button_row->addStretch(1);
    for (QPushButton* b : {btn_panic, btn_lyrics, btn_ch_viewer}) button_row->addWidget(b);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(title_row);
    layout->addWidget(lbl_next_track);
    layout->addWidget(lbl_notice);
    layout->addWidget(bar_loading);
    layout->addLayout(time_row);
    layout->addLayout(button_row);
}

void PlayerControls::set_song_title(const QString& text) {
    lbl_song_title->setText(text);
    // The label mirror receives the same text, so other displays of the title match.
    labels_.set_song_title(text);
}

bool PlayerControls::loading() const { return loader_->loading(); }

void PlayerControls::show_loading_progress(bool busy, const QString& path) {
    // The format changes only when loading starts and names just the file, not its directory.
    if (busy) bar_loading->setFormat(QStringLiteral("Loading %1…").arg(QFileInfo(path).fileName()));
    bar_loading->setVisible(busy);
}

void PlayerControls::show_notice(const QString& text) {
    lbl_notice->setText(text);
    // An empty text hides the notice line altogether.
    lbl_notice->setVisible(!text.isEmpty());
}

void PlayerControls::set_next_track(const QString& text) {
    lbl_next_track->setText(text);
    labels_.set_next_track(text);
}

void PlayerControls::_toggle_playback() {
    // The song before is still in the router while the next one loads.
    if (loading()) {
        log_debug("[UI] A song is loading; Play/Pause ignored.");
        return;
    }
    if (router_.current_song_path().empty()) {
        log_debug("[UI] No MIDI file loaded; Play/Pause ignored.");
        return;
    }
    // A press during the wait for the bar cancels the wait instead of pausing, because nothing
    // plays yet.
    if (start_pending()) {
        cancel_pending_start();
        _set_play_button_state(false);
        return;
    }
    // A start time means the song is playing, so this press pauses.
    if (router_.current_song_start_time()) {
        router_.pause_playback();
        // Panic follows the pause so that notes sounding at that moment are not left hanging.
        // Pausing also drops any wait for an output.
        router_.panic();
        _set_play_button_state(false);
        play_waits_for_output = false;
    } else {
        // A paused song resumes where it stopped; a fresh one starts at 0.
        start_playing(router_.paused_elapsed());
    }
}

// Returns false only when no output works. A start at 0 may be deferred by start_delay. A resume
// at any other point plays at once, and a delay of 0 also falls through to an immediate start.
bool PlayerControls::start_playing(double at) {
    if (!router_.has_working_output()) {
        // A clock running over silence would tell the performer, the band's
        // tablets and continuous play that the song is heard. The wish is
        // kept until Stop, and met once an output works.
        play_waits_for_output = true;
        log_debug("[UI] No output works; the song waits for one.");
        show_output_state();
        return false;
    }
    play_waits_for_output = false;
    if (at == 0.0 && start_delay) {
        if (const std::chrono::microseconds delay = start_delay(); delay.count() > 0) {
            wait_to_start(delay);
            return true;
        }
    }
    // Stops any earlier pending wait, so its timer cannot restart the song after this direct
    // start.
    cancel_pending_start();
    router_.play_from(at);
    _set_play_button_state(true);
    return true;
}

void PlayerControls::wait_to_start(std::chrono::microseconds delay) {
    // The timer is made on first use and reused afterwards; PreciseTimer keeps its error well
    // under a beat.
    if (!start_wait_) {
        start_wait_ = new QTimer(this);
        start_wait_->setSingleShot(true);
        // A coarse timer may fire 5 % late: a beat late on a long bar.
        start_wait_->setTimerType(Qt::PreciseTimer);
        connect(start_wait_, &QTimer::timeout, this, &PlayerControls::start_after_wait);
    }
    // The path is remembered so start_after_wait can tell whether another song was loaded during
    // the wait.
    start_wait_path_ = router_.current_song_path();
    // Rounded up: a start a little after the downbeat is heard as on it, one
    // before it as early.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay);
    log_debug("[LINK] The song starts on the session's next bar, in " + std::to_string(ms.count()) + " ms");
    start_wait_->start(ms);
    // The button shows playing during the wait, and start_pending() lets the next press cancel it.
    _set_play_button_state(true);
}

void PlayerControls::start_after_wait() {
    // Another song loaded meanwhile, or this one started some other way.
    if (router_.current_song_path() != start_wait_path_ || router_.current_song_start_time()) return;
    // If the output died during the wait, start_playing records the wish to play instead of
    // starting over silence.
    if (!router_.has_working_output()) {
        start_playing(0.0);
        return;
    }
    // Played directly, not through start_playing, so start_delay is not asked again and the bar
    // wait does not repeat.
    router_.play_from(0.0);
    _set_play_button_state(true);
}

bool PlayerControls::start_pending() const { return start_wait_ && start_wait_->isActive(); }

void PlayerControls::cancel_pending_start() {
    if (start_wait_) start_wait_->stop();
}

void PlayerControls::_on_outputs_changed() {
    // The router pauses a playing song once its last output has died.
    if (!router_.has_working_output() && router_.is_paused() && is_playing) {
        play_waits_for_output = true;
        _set_play_button_state(false);
        log_debug("[UI] No output works anymore; the song goes on once one does.");
    }
    show_output_state();
}

void PlayerControls::_on_router_restarted() {
    show_output_state();
    // Returns unless a wish is pending and an output now works.
    if (!play_waits_for_output || !router_.has_working_output()) return;
    play_waits_for_output = false;
    // The wish is cleared before this check, so it is dropped when no song is loaded or the song
    // already plays. If start_playing fails again, it sets the wish once more.
    if (router_.current_song_path().empty() || router_.current_song_start_time()) return;
    log_debug("[UI] An output works again; playing on.");
    start_playing(router_.paused_elapsed());
}

void PlayerControls::show_output_state() {
    const bool none = !router_.has_working_output();
    // isVisibleTo(this) checks the label's own state relative to this panel, so a hidden parent
    // window does not cause needless setVisible calls.
    if (lbl_no_output->isVisibleTo(this) != none) lbl_no_output->setVisible(none);
}

void PlayerControls::_set_play_button_state(bool playing) {
    is_playing = playing;
    // played_path_ keeps the path of the song last set playing, and is left alone when playback
    // stops.
    if (playing) played_path_ = router_.current_song_path();
    show_play_state();
}

void PlayerControls::_on_stop_midi_clicked() {
    log_debug("[UI] Stop MIDI playback (Stop-knop)");
    // The wish and the pending timer are cleared before stopping, so neither can start the song
    // after Stop.
    play_waits_for_output = false;
    cancel_pending_start();
    router_.stop_playback();
    router_.panic();
    is_playing = false;
    show_play_state();
    lbl_time_current->setText(QStringLiteral("00:00"));
}

void PlayerControls::_on_next_clicked(bool force_play) {
    if (!position_._loaded_from_setlist) {
        log_debug("[UI] Next clicked, but not in setlist mode.");
        return;
    }
    if (!setlist_song_count || !position_._current_setlist_index) return;
    const int setlist = *position_._current_setlist_index;
    const std::optional<int> count = setlist_song_count(setlist);
    // A missing count or an empty setlist does nothing.
    if (!count || *count == 0) return;
    // The setlist flow keeps the next song current through edits of the
    // setlist; it is not simply the row after the current one.
    const std::optional<int> next_song = position_.next_song_index;
    // With 5 songs a next index of 5 is out of range, so nothing loads and the button is
    // re-evaluated.
    if (!next_song || *next_song < 0 || *next_song >= *count) {
        log_debug("[UI] Already at end of setlist (or no playable next).");
        _update_next_button_state();
        return;
    }
    const int next = *next_song;

    // Next during a song moves on and keeps playing; while stopped it only
    // loads the next song and waits.
    const bool auto_play = router_.current_song_start_time().has_value() || force_play;
    if (activate_setlist_song && setlist_song_path)
        activate_setlist_song(setlist_song_path(setlist, next), setlist, next, auto_play);
    // This reads _current_song_index after activate_setlist_song has run, not next.
    if (select_setlist_and_song && position_._current_song_index) {
        try {
            select_setlist_and_song(setlist, *position_._current_song_index);
        } catch (const std::exception&) {
            // Only the panel's highlight is lost; the song is loaded.
        }
    }
    if (update_setlist_player_info) update_setlist_player_info();
    _update_next_button_state();
}

void PlayerControls::_update_next_button_state() {
    bool enabled = false;
    if (position_._loaded_from_setlist && position_._current_setlist_index && position_.next_song_index &&
        setlist_song_count) {
        const std::optional<int> count = setlist_song_count(*position_._current_setlist_index);
        const int next = *position_.next_song_index;
        // With 3 songs a next index of 2 enables the button, and 3 disables it.
        enabled = count && next >= 0 && next < *count;
    }
    btn_next->setEnabled(enabled);
}

void PlayerControls::_on_previous_clicked() {
    if (!position_._loaded_from_setlist || !setlist_song_count || !position_._current_setlist_index ||
        !position_._current_song_index) {
        log_debug("[UI] Previous, but not in setlist mode.");
        return;
    }
    const int setlist = *position_._current_setlist_index;
    const std::optional<int> count = setlist_song_count(setlist);
    // At the first song this gives -1, and nothing changes.
    const int previous = *position_._current_song_index - 1;
    if (!count || previous < 0 || previous >= *count) {
        log_debug("[UI] Already at the start of the setlist.");
        return;
    }
    // Both the underscored and the plain index fields are set, and next becomes the song after the
    // previous one.
    position_._current_setlist_index = position_.current_setlist_index = setlist;
    position_._current_song_index = position_.current_song_index = previous;
    position_.next_song_index = previous + 1;
    // As Next: during a song the previous one plays, while stopped it waits.
    const bool auto_play = router_.current_song_start_time().has_value();
    if (activate_setlist_song && setlist_song_path)
        activate_setlist_song(setlist_song_path(setlist, previous), setlist, previous, auto_play);
    if (select_setlist_and_song) select_setlist_and_song(setlist, previous);
    if (update_setlist_player_info) update_setlist_player_info();
    _update_next_button_state();
}

void PlayerControls::_on_control_action(const QString& action) {
    // Any action not named here is ignored.
    if (action == QLatin1String("next")) {
        _on_next_clicked();
    } else if (action == QLatin1String("stop")) {
        _on_stop_midi_clicked();
    } else if (action == QLatin1String("toggle_play")) {
        _toggle_playback();
    } else if (action == QLatin1String("tempo_up")) {
        // Steps of one percent; the control's signal reaches _on_tempo_changed, which clamps
        // nothing and passes the value to the router.
        tempo_control->set_value(tempo_control->value() + 1);  // its signal carries it to the router
    } else if (action == QLatin1String("tempo_down")) {
        tempo_control->set_value(tempo_control->value() - 1);
    } else if (action == QLatin1String("tempo_reset")) {
        tempo_control->reset();
    } else if (action == QLatin1String("panic")) {
        try {
            router_.panic();
        } catch (const std::exception&) {
        }
    }
}

void PlayerControls::_on_transpose_changed(int semitones) {
    // The router accepts at most 11 semitones either way: a request of 14 becomes 11, and -20
    // becomes -11.
    const int v = std::clamp(semitones, -11, 11);
    // Blocked, so setting the control here cannot call back into this
    // handler; with an equal value it only refreshes the label.
    {
        const QSignalBlocker block(transpose_control);
        transpose_control->set_value(v);
    }
    try {
        router_.set_transpose(v);
    } catch (const std::exception&) {
        // The control keeps the value; the next change tries again.
    }
    // Repaints the control after the router call, whether or not that call succeeded.
    transpose_control->update();
}

void PlayerControls::_on_tempo_changed(int percent) {
    try {
        router_.set_tempo_percent(percent);
    } catch (const std::exception&) {
    }
    show_tempo();
}

void PlayerControls::show_tempo() {
    const int percent = router_.tempo_percent();
    // Blocked, so mirroring the router's percent does not call _on_tempo_changed again.
    if (tempo_control->value() != percent) {
        const QSignalBlocker block(tempo_control);
        tempo_control->set_value(percent);
    }
    // The BPM shown is the router's current BPM, read fresh on every call.
    tempo_control->set_bpm(router_.current_bpm());
}

}  // namespace tolvo
