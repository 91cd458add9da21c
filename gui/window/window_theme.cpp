/*
 * Turns a light or dark decision into colours. is_dark prefers the Windows app-theme setting over
 * the window's palette. theme_colors fills a ThemeColors table, which table_style, list_style,
 * device_combo_style and button_styles format into per-widget style sheets. apply_theme_choice
 * instead swaps the whole application palette for chosen_palette, keeping the desktop's palette in
 * a process-wide slot so that System can restore it.
 */
#include "gui/window/window_theme.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>
#include <optional>

#if defined(Q_OS_WIN)
#include <QSettings>
#endif

namespace tolvo {

QString window_style_sheet() {
    // The handle's -4px vertical margin makes it 16px tall on the 8px groove, and its 8px radius
    // on a 16px width draws a circle. The 40 by 20 check box indicator with a 10px radius is drawn
    // as a pill.
    return QStringLiteral(
        "QSlider::groove:horizontal { background: #000000; height: 8px; margin: 4px 2px; border-radius: 4px; }\n"
        "QSlider::sub-page:horizontal { background: #2e9afe; height: 8px; margin: 4px 2px; border-radius: 4px; }\n"
        "QSlider::add-page:horizontal { background: #555555; height: 8px; margin: 4px 2px; border-radius: 4px; }\n"
        "QSlider::handle:horizontal { background: #ffffff; width: 16px; margin: -4px 0; border-radius: 8px; }\n"
        "QCheckBox { padding-left: 4px; }\n"
        "QCheckBox::indicator { width: 40px; height: 20px; border-radius: 10px; }\n"
        "QCheckBox::indicator:unchecked { background: #777777; }\n"
        "QCheckBox::indicator:checked { background: #2e9afe; }\n");
}

// value() is the HSV value, 0 to 255. A #2b2b2b window gives 43 and counts as dark; #efefef gives
// 239 and counts as light.
bool palette_is_dark(const QPalette& palette) { return palette.color(QPalette::Window).value() < 128; }

SystemTheme windows_app_theme() {
#if defined(Q_OS_WIN)
    const QSettings personalize(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QSettings::NativeFormat);
    const QVariant value = personalize.value(QStringLiteral("AppsUseLightTheme"));
    bool ok = false;
    const int light = value.toInt(&ok);
    // AppsUseLightTheme 0 means dark and any other whole number means light. A missing or
    // non-numeric value falls through to unknown.
    if (value.isValid() && ok) return light == 0 ? SystemTheme::dark : SystemTheme::light;
#endif
    return SystemTheme::unknown;
}

bool is_dark(const QWidget* window) {
    const SystemTheme system = windows_app_theme();
    // An explicit Windows setting wins over the palette. On other systems, or when the value is
    // absent, the palette alone decides.
    if (system != SystemTheme::unknown) return system == SystemTheme::dark;
    return palette_is_dark(window->palette());
}

QPalette chosen_palette(bool dark) {
    const QColor text = dark ? QColor(Qt::white) : QColor(Qt::black);
    const QColor window = dark ? QColor(0x2b, 0x2b, 0x2b) : QColor(0xef, 0xef, 0xef);
    const QColor button = dark ? QColor(0x35, 0x35, 0x35) : QColor(0xe0, 0xe0, 0xe0);
    // The two-colour constructor derives the other roles from the button and window colours. The
    // roles that follow are then set explicitly for each mode.
    QPalette p(button, window);
    p.setColor(QPalette::Base, dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(Qt::white));
    p.setColor(QPalette::AlternateBase, dark ? QColor(0x26, 0x26, 0x26) : QColor(0xf5, 0xf5, 0xf5));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText})
        p.setColor(role, text);
    p.setColor(QPalette::ToolTipBase, dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xff, 0xff, 0xdc));
    // Highlight and its text are the same in both modes and match the #2e9afe accent of the style
    // sheet.
    p.setColor(QPalette::Highlight, QColor(0x2e, 0x9a, 0xfe));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, dark ? QColor(0x99, 0x99, 0x99) : QColor(0x6d, 0x6d, 0x6d));
    p.setColor(QPalette::Link, dark ? QColor(0x7c, 0xc4, 0xff) : QColor(0x0a, 0x58, 0xa8));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
    return p;
}

namespace {

// The desktop's palette while a chosen theme replaces it. Process-wide, as
// the application's palette is.
std::optional<QPalette>& desktop_palette() {
    // A function-local static, made on first use; it is empty while no chosen theme is in force.
    static std::optional<QPalette> palette;
    return palette;
}

}  // namespace

void apply_theme_choice(ThemeChoice choice) {
    std::optional<QPalette>& desktop = desktop_palette();
    // System with nothing saved means no chosen theme was ever applied, so the palette is left
    // alone. Otherwise the saved palette is restored and the slot emptied, so a later Light or
    // Dark saves the desktop palette afresh.
    if (choice == ThemeChoice::system) {
        if (!desktop) return;
        const QPalette back = *desktop;
        desktop.reset();
        QApplication::setPalette(back);
        return;
    }
    // The desktop palette is saved only the first time, so going from Dark to Light keeps the
    // original desktop palette rather than the dark one.
    if (!desktop) desktop = QApplication::palette();
    const QPalette wanted = chosen_palette(choice == ThemeChoice::dark);
    // Skipping an equal palette means choosing the current theme again leaves the application's
    // palette untouched.
    if (QApplication::palette() != wanted) QApplication::setPalette(wanted);
}

ThemeColors theme_colors(bool dark, bool windows) {
    ThemeColors c;
    c.dark = dark;
    c.windows = windows;
    // The windows flag only changes dark tables and buttons; the light colours are the same on
    // every system.
    if (dark) {
        c.primary = QStringLiteral("#ffffff");
        c.secondary = QStringLiteral("#cccccc");
        c.list_bg = QStringLiteral("#1e1e1e");
        c.list_fg = c.primary;
        c.selected_bg = QStringLiteral("#2e9afe");
        c.selected_fg = QStringLiteral("#ffffff");
        if (windows) {
            c.table_bg = QStringLiteral("#1c1c1c");
            c.table_fg = QStringLiteral("#f0f0f0");
            c.table_grid = QStringLiteral("#333333");
            c.header_bg = QStringLiteral("#2a2a2a");
            c.header_fg = QStringLiteral("#ffffff");
            c.button_bg = QStringLiteral("#333333");
            c.button_fg = QStringLiteral("#ffffff");
            c.button_hover = QStringLiteral("#444444");
        } else {
            c.table_bg = QStringLiteral("#202020");
            c.table_fg = QStringLiteral("#EEEEEE");
            c.table_grid = QStringLiteral("#444444");
            c.header_bg = QStringLiteral("#303030");
            c.header_fg = QStringLiteral("#FFFFFF");
            c.button_bg = QStringLiteral("#444444");
            c.button_fg = QStringLiteral("#ffffff");
            c.button_hover = QStringLiteral("#555555");
        }
    } else {
        c.primary = QStringLiteral("#000000");
        c.secondary = QStringLiteral("#333333");
        c.table_bg = QStringLiteral("#e5e5e5");
        c.table_fg = QStringLiteral("#000000");
        c.table_grid = QStringLiteral("#cccccc");
        c.header_bg = QStringLiteral("#d0d0d0");
        c.header_fg = QStringLiteral("#000000");
        c.list_bg = QStringLiteral("#ffffff");
        c.list_fg = c.primary;
        c.selected_bg = QStringLiteral("#cde5ff");
        c.selected_fg = QStringLiteral("#000000");
        c.button_bg = QStringLiteral("#e0e0e0");
        c.button_fg = QStringLiteral("#000000");
        c.button_hover = QStringLiteral("#f0f0f0");
    }
    // The status, state and banner colours depend on dark alone.
    if (dark) {
        c.status_ok = QStringLiteral("#b8b8b8");
        c.status_problem = QStringLiteral("#ff8a80");
        c.notice = QStringLiteral("#7cc4ff");
        c.state_loaded = QStringLiteral("#7cc4ff");
        c.state_playing = QStringLiteral("#5fd97a");
        c.state_paused = QStringLiteral("#ffc14d");
        c.state_stopped = QStringLiteral("#b8b8b8");
        c.banner_bg = QStringLiteral("#5c1a14");
        c.banner_fg = QStringLiteral("#ffffff");
    } else {
        c.status_ok = QStringLiteral("#4d4d4d");
        c.status_problem = QStringLiteral("#a8201a");
        c.notice = QStringLiteral("#0a58a8");
        c.state_loaded = QStringLiteral("#0a58a8");
        c.state_playing = QStringLiteral("#1a6e2a");
        c.state_paused = QStringLiteral("#8a4b00");
        c.state_stopped = QStringLiteral("#4d4d4d");
        c.banner_bg = QStringLiteral("#fde2df");
        c.banner_fg = QStringLiteral("#5c0f0a");
    }
    return c;
}

QString table_style(const ThemeColors& c) {
    QString item = QStringLiteral("QTableWidget::item { padding-top: 0px; padding-bottom: 0px; }");
    if (!c.dark) item = QStringLiteral("QTableWidget::item { padding-top: 1px; padding-bottom: 1px; }");
    // The channel table alternates its rows; the second shade must carry the
    // same text colour, or every other row turns unreadable.
    const QString alternate = !c.dark ? QStringLiteral("#dadada")
                              : c.windows ? QStringLiteral("#222222")
                                          : QStringLiteral("#262626");
    // The placeholders are numbered out of order. The multi-argument arg fills %1 to %7 in order,
    // so alternate, the seventh argument, lands in alternate-background-color.
    return QStringLiteral("QTableWidget { background-color: %1; alternate-background-color: %7; color: %2; "
                          "gridline-color: %3; } "
                          "QHeaderView::section { background-color: %4; color: %5; } %6")
        .arg(c.table_bg, c.table_fg, c.table_grid, c.header_bg, c.header_fg, item, alternate);
}

QString list_style(const ThemeColors& c) {
    // The selection keeps its colours when the list loses focus: on stage
    // the chosen song must stay visible while the performer works elsewhere.
    return QStringLiteral("QListWidget { background-color: %1; color: %2; } "
                          "QListWidget::item:selected, QListWidget::item:selected:active, "
                          "QListWidget::item:selected:!active, QListWidget::item:selected:focus "
                          "{ background-color: %3; color: %4; }")
        .arg(c.list_bg, c.list_fg, c.selected_bg, c.selected_fg);
}

QString device_combo_style(const ThemeColors& c) {
    // Only the dark Windows combo gets a full sheet with its own popup colours. Every other case
    // sets just the text colour and leaves the rest to the style.
    if (c.dark && c.windows) {
        return QStringLiteral("QComboBox { background-color: #1c1c1c; color: %1; border: 1px solid #555555; "
                              "padding: 2px 4px; } "
                              "QComboBox::drop-down { border: none; } "
                              "QComboBox QAbstractItemView { background-color: #1c1c1c; color: #f0f0f0; "
                              "selection-background-color: #2e9afe; selection-color: #ffffff; }")
            .arg(c.primary);
    }
    return QStringLiteral("QComboBox { color: %1; }").arg(c.primary);
}

ButtonStyles button_styles(const ThemeColors& c) {
    auto style = [&c](const QString& background, const QString& hover) {
        return QStringLiteral("QPushButton { background-color: %1; color: %2; padding: 2px 10px; "
                              "border-radius: 10px; border: 1px solid #666666; } "
                              "QPushButton:hover { background-color: %3; } "
                              "QPushButton:disabled { color: #888888; }")
            .arg(background, c.button_fg, hover);
    };
    // The active style keeps the theme's button text colour but uses a fixed blue background with
    // a lighter blue hover in both modes.
    return {style(c.button_bg, c.button_hover), style(QStringLiteral("#2e9afe"), QStringLiteral("#3eaeff"))};
}

}  // namespace tolvo
