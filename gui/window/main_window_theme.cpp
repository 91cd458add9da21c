// MainWindow's light and dark theme: the colours of the window's own
// widgets for the current mode, applied at construction and whenever the
// desktop's palette, style or theme changes.
//
// Only the window's own widgets are coloured, each by a style of its own;
// dialogs and message boxes opened over the window keep the platform's
// colours and so stay readable in both modes.

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpression>

#include "core/logging.h"
#include "core/settings.h"
#include "gui/devices/audio_panel.h"
#include "gui/devices/sound_banner.h"
#include "gui/player/channel_table.h"
#include "gui/widgets/bundled_icon.h"
#include "gui/widgets/device_combo.h"
#include "gui/devices/device_selection.h"
#include "gui/player/family_sliders.h"
#include "gui/window/main_window.h"
#include "gui/player/player_controls.h"
#include "gui/setlists/setlist_panel.h"
#include "gui/setlists/song_list_widget.h"
#include "gui/player/tempo_control.h"
#include "gui/player/transpose_control.h"
#include "gui/window/window_theme.h"

namespace tolvo {

namespace {

// The style a widget had when it was built, kept on first theming so that
// every later theming starts from it rather than from its own last result.
const char* const BUILT_STYLE = "tolvo_built_style";

// On the first call for a widget, its current style sheet is stored in a dynamic property. Every
// later call returns that stored value, so the first call must happen before the widget's style is
// first replaced. Example: a label built with "font-size: 12px" keeps that as its base, and each
// theming appends one colour to it instead of stacking colour after colour.
QString built_style(QWidget* w) {
    const QVariant kept = w->property(BUILT_STYLE);
    if (kept.isValid()) return kept.toString();
    const QString style = w->styleSheet();
    w->setProperty(BUILT_STYLE, style);
    return style;
}

// "color" counts only at the start or after ';', '{' or whitespace. "background-color: red" gives
// false because a '-' precedes the word, while "font-weight: bold; color: red" gives true.
bool has_colour_rule(const QString& style) {
    static const QRegularExpression colour(QStringLiteral("(^|[;{\\s])color\\s*:"));
    return style.contains(colour);
}

// A blank style gives the rule alone. A style ending in ';' or '}' is joined with a space, and any
// other style gets "; " first. Example: "font-size: 12px" plus "color: #000000;" gives "font-size:
// 12px; color: #000000;".
QString with_rule(const QString& style, const QString& rule) {
    if (style.trimmed().isEmpty()) return rule;
    return style.trimmed().endsWith(u';') || style.trimmed().endsWith(u'}') ? style + u' ' + rule
                                                                            : style + QStringLiteral("; ") + rule;
}

constexpr bool ON_WINDOWS =
#if defined(Q_OS_WIN)
    true;
#else
    false;
#endif

}  // namespace

// An explicit light or dark choice wins. Only the system choice asks the window's palette.
bool MainWindow::_is_dark() const {
    if (settings().theme != ThemeChoice::system) return settings().theme == ThemeChoice::dark;
    return is_dark(this);
}

// The menu action is checked even when the choice is unchanged. Saving and retheming are skipped
// in that case. A failed save is only logged, and the theme is still applied for this run.
void MainWindow::_choose_theme(ThemeChoice choice) {
    if (QAction* action = theme_actions[static_cast<int>(choice)]) action->setChecked(true);
    if (settings().theme == choice) return;
    settings().theme = choice;
    log_debug(std::string("[UI] Theme chosen: ") +
              (choice == ThemeChoice::dark ? "dark" : choice == ThemeChoice::light ? "light" : "system"));
    try {
        save_settings(settings());
    } catch (const std::exception& e) {
        log_debug(std::string("[SETTINGS] Could not save settings: ") + e.what());
    }
    _apply_theme_colors();
}

// Setting the palette or style sheets inside _apply_theme_colors can itself raise these events;
// the applying_theme_ flag stops that from recursing.
void MainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    switch (event->type()) {
        case QEvent::PaletteChange:
        case QEvent::ApplicationPaletteChange:
        case QEvent::StyleChange:
        case QEvent::ThemeChange: _apply_theme_colors(); break;
        default: break;
    }
}

// Nothing is themed until every widget used below exists. The flag keeps change events raised by
// this method's own setPalette and setStyleSheet calls from re-entering it.
void MainWindow::_apply_theme_colors() {
    if (!devices || !devices->combo_output || !table || !familyTable || !player || !setlist_group) return;
    if (applying_theme_) return;
    applying_theme_ = true;
    const ThemeColors c = theme_colors(_is_dark(), ON_WINDOWS);

    // The tables' built style is recorded, but each table's sheet is replaced as a whole by the
    // table style.
    for (QTableWidget* t : {static_cast<QTableWidget*>(table), static_cast<QTableWidget*>(familyTable)}) {
        built_style(t);
        t->setStyleSheet(table_style(c));
    }

    apply_theme_choice(settings().theme);
    // Only on Windows is the palette set by hand. Dark mode starts from the window's palette and
    // overrides its colours. Light mode starts from the application palette, which drops any
    // earlier dark overrides, and then paints the window background in the Base colour.
    if (ON_WINDOWS) {
        QPalette p = c.dark ? palette() : QApplication::palette(this);
        if (c.dark) {
            p.setColor(QPalette::Window, QColor(QStringLiteral("#181818")));
            p.setColor(QPalette::Base, QColor(QStringLiteral("#1c1c1c")));
            p.setColor(QPalette::AlternateBase, QColor(QStringLiteral("#222222")));
            for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
                p.setColor(role, QColor(c.primary));
            setAutoFillBackground(true);
        } else {
            p.setColor(QPalette::Window, p.color(QPalette::Base));
        }
        setPalette(p);
    }

    for (QListWidget* list : {setlist_group->lst_setlists, static_cast<QListWidget*>(setlist_group->lst_songs)})
        list->setStyleSheet(list_style(c));
    for (QComboBox* combo : {static_cast<QComboBox*>(devices->combo_input),
                             static_cast<QComboBox*>(devices->combo_output)})
        combo->setStyleSheet(device_combo_style(c));

    // Group titles use the primary colour in dark mode and black in light mode. The colour is
    // appended to the built style, so each theming replaces it rather than adding another.
    const QString group_colour = QStringLiteral("color: %1;").arg(c.dark ? c.primary : QStringLiteral("#000000"));
    for (QGroupBox* group : findChildren<QGroupBox*>()) {
        // findChildren also returns widgets in dialogs parented to the window; skipping those
        // keeps dialogs in platform colours.
        if (group->window() != this) continue;
        group->setStyleSheet(with_rule(built_style(group), group_colour));
    }

    // Labels built without a colour of their own follow the mode only where
    // the platform would not: Windows keeps its light palette under a dark
    // app setting. A label built with a colour keeps it in both modes.
    const QList<QLabel*> special{player->lbl_song_title, player->lbl_title_dummy, player->lbl_setlist_index,
                                 player->lbl_next_track, player->lbl_time_current, player->lbl_time_total,
                                 player->transpose_control->lbl_value, player->tempo_control->lbl_value,
                                 player->lbl_play_state};
    // The listed labels are coloured explicitly further down. Any other label built with a colour
    // is left alone. Elsewhere than Windows, a label's sheet is reset to its built style so the
    // platform palette colours its text.
    for (QLabel* label : findChildren<QLabel*>()) {
        if (label->window() != this || special.contains(label)) continue;
        const QString built = built_style(label);
        if (has_colour_rule(built)) continue;
        if (ON_WINDOWS)
            label->setStyleSheet(with_rule(built, c.dark ? QStringLiteral("color: #ffffff;")
                                                         : QStringLiteral("color: #000000;")));
        else
            label->setStyleSheet(built);
    }

    // Status lines: readable in both modes (see ThemeColors).
    devices->set_status_colours(c.status_ok, c.status_problem);
    lbl_update->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(c.notice));
    const QString problem_line = QStringLiteral("color: %1; font-weight: bold;").arg(c.status_problem);
    player->lbl_no_output->setStyleSheet(problem_line);
    player->lbl_notice->setStyleSheet(problem_line);
    sound_banner->set_colours(c.banner_bg, c.banner_fg);
    // The sound state is shown again after the banner's colours are set, so it appears in the new
    // colours.
    _show_sound_state();

    player->lbl_song_title->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 600; font-size: 25px;").arg(c.primary));
    player->lbl_song_title->setAlignment(Qt::AlignCenter);
    player->lbl_title_dummy->setStyleSheet(QStringLiteral("color: %1;").arg(c.secondary));
    player->lbl_setlist_index->setStyleSheet(QStringLiteral("color: %1;").arg(c.secondary));
    player->lbl_next_track->setStyleSheet(QStringLiteral("color: %1; font-size: 18px;").arg(c.secondary));
    for (QLabel* time : {player->lbl_time_current, player->lbl_time_total})
        time->setStyleSheet(QStringLiteral("color: %1; font-weight: 500;").arg(c.primary));

    // Both the window and the player keep the styles, so later switches between the normal and
    // active look use the current mode's colours.
    const ButtonStyles styles = button_styles(c);
    button_style_default = styles.normal;
    button_style_active = styles.active;
    player->button_style_default = styles.normal;
    player->button_style_active = styles.active;
    for (QPushButton* b : {player->btn_load, player->btn_play, player->btn_stop, player->btn_next, player->btn_panic,
                           player->btn_lyrics, player->btn_ch_viewer, setlist_group->btn_setlist_new,
                           setlist_group->btn_setlist_delete, setlist_group->btn_add_song,
                           setlist_group->btn_remove_song, btn_update, btn_sf, btn_settings,
                           player->transpose_control->btn_down,
                           player->transpose_control->btn_up, player->tempo_control->btn_down,
                           player->tempo_control->btn_up})
        b->setStyleSheet(styles.normal);
    // A desktop switch in the middle of a song must not make Play look idle
    // until the next start or stop.
    player->state_colours[static_cast<int>(PlayState::none)] = c.status_ok;
    player->state_colours[static_cast<int>(PlayState::loaded)] = c.state_loaded;
    player->state_colours[static_cast<int>(PlayState::playing)] = c.state_playing;
    player->state_colours[static_cast<int>(PlayState::paused)] = c.state_paused;
    player->state_colours[static_cast<int>(PlayState::stopped)] = c.state_stopped;
    // The current play state is shown again at once with the new state colours.
    player->show_play_state(true);
    _show_button_icons();
    try {
        player->transpose_control->apply_style(c.button_bg, c.button_fg, QStringLiteral("#666666"));
        player->tempo_control->apply_style(c.button_bg, c.button_fg, QStringLiteral("#666666"));
    } catch (...) {
        // The rest of the theme stays applied.
    }
    applying_theme_ = false;
}

// Icons are tinted with the mode's button foreground colour. The settings arrow points down while
// group_audio is visible to the window and right otherwise. Each button's icon name is kept in the
// "tolvo_icon" property.
void MainWindow::_show_button_icons() {
    const QColor colour(theme_colors(_is_dark(), ON_WINDOWS).button_fg);
    const QString settings_arrow =
        group_audio && group_audio->isVisibleTo(this) ? QStringLiteral("triangle-down") : QStringLiteral("triangle-right");
    const std::pair<QPushButton*, QString> icons[] = {{player->btn_load, QStringLiteral("folder")},
                                                      {player->btn_next, QStringLiteral("skip-forward")},
                                                      {player->btn_lyrics, QStringLiteral("globe")},
                                                      {btn_settings, settings_arrow}};
    for (const auto& [button, name] : icons) {
        button->setIcon(bundled_icon(name, colour));
        button->setProperty("tolvo_icon", name);
    }
}

}  // namespace tolvo
