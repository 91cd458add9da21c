#pragma once
// The window's light and dark colours: the window-wide style sheet (sliders
// and check boxes only, so that dialogs opened over the window keep their
// own readable colours), the mode rule, and the colour table per mode.
//
// Thread: GUI thread only.

#include <QString>

#include "core/settings.h"

class QPalette;
class QWidget;

namespace tolvo {

// Slider and check box look for every slider and check box of the window.
QString window_style_sheet();

// Dark when the palette's Window colour has a value (largest of red, green
// and blue) below 128.
bool palette_is_dark(const QPalette& palette);

// Windows only: the user's "apps use light theme" choice, when it can be
// read; elsewhere always empty.
enum class SystemTheme { unknown, dark, light };
SystemTheme windows_app_theme();

// Dark when Windows says so, else by the palette of `window`.
bool is_dark(const QWidget* window);

// The whole palette of a theme chosen in the window rather than taken from
// the desktop: backgrounds, texts, buttons, selection.
QPalette chosen_palette(bool dark);

// Light or Dark: the application's palette becomes the chosen one, so that
// every widget and dialog, style sheet or not, takes its colours; the
// desktop's palette is kept. System: the desktop's palette comes back.
void apply_theme_choice(ThemeChoice choice);

struct ThemeColors {
    bool dark = false;
    bool windows = false;
    QString primary, secondary;
    QString table_bg, table_fg, table_grid, header_bg, header_fg;
    QString list_bg, list_fg, selected_bg, selected_fg;
    QString button_bg, button_fg, button_hover;
    // Status lines on the window's background: all at least 4.5:1 against
    // it (the contrast a small text needs to be read), the problem colour
    // too, so that "Not open" is read at a glance and not only seen as red.
    QString status_ok, status_problem, notice;
    // The player row's state word, one colour per state, each readable on
    // the window's background like the status lines.
    QString state_loaded, state_playing, state_paused, state_stopped;
    // The banner that says why there is no sound.
    QString banner_bg, banner_fg;
};

ThemeColors theme_colors(bool dark, bool windows);

QString table_style(const ThemeColors& c);
QString list_style(const ThemeColors& c);
QString device_combo_style(const ThemeColors& c);

struct ButtonStyles {
    QString normal;
    QString active;  // the Play button while a song plays
};
ButtonStyles button_styles(const ThemeColors& c);

}  // namespace tolvo
