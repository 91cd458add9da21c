/*
 * Gives a window a dark look: palette colours, one window-wide style sheet for sliders, labels,
 * tables, headers and lists, and two button style sheets. It also reads the palette back to judge
 * darkness and strips tables down to display only. Everything here runs on the GUI thread.
 */
#include "gui/window_style.h"

#include <QHeaderView>
#include <QPalette>
#include <QTableWidget>
#include <QWidget>

namespace tolvo {

namespace {

// Read with QString::fromLatin1, so this text must stay plain ASCII or Latin-1.
const char* const WINDOW_STYLE_SHEET = R"(
QSlider::groove:horizontal { background: #000000; height: 8px; margin: 4px 2px; border-radius: 4px; }
QSlider::sub-page:horizontal { background: #2e9afe; height: 8px; margin: 4px 2px; border-radius: 4px; }
QSlider::add-page:horizontal { background: #555555; height: 8px; margin: 4px 2px; border-radius: 4px; }
QSlider::handle:horizontal { background: #ffffff; width: 16px; margin: -4px 0; border-radius: 8px; }
QLabel, QGroupBox { color: #ffffff; }
QTableWidget { background-color: #202020; alternate-background-color: #262626; color: #EEEEEE; gridline-color: #444444; }
QHeaderView::section { background-color: #303030; color: #FFFFFF; border: 1px solid #444444; }
QLabel:disabled { color: #777777; }
QListWidget { background-color: #1e1e1e; color: #ffffff; }
QListWidget::item:selected { background-color: #2e9afe; color: #ffffff; }
)";

// %1 fills the normal background and %2 the hover background; disabled buttons keep their
// background but grey their text.
QString button_style(const char* background, const char* hover) {
    return QStringLiteral("QPushButton { background-color: %1; color: #ffffff; padding: 2px 10px; "
                          "border-radius: 10px; border: 1px solid #666666; } "
                          "QPushButton:hover { background-color: %2; } "
                          "QPushButton:disabled { color: #888888; }")
        .arg(QLatin1String(background), QLatin1String(hover));
}

}  // namespace

void apply_dark_window_style(QWidget* window) {
    QPalette p = window->palette();
    p.setColor(QPalette::Window, QColor(QStringLiteral("#181818")));
    p.setColor(QPalette::Base, QColor(QStringLiteral("#1c1c1c")));
    p.setColor(QPalette::AlternateBase, QColor(QStringLiteral("#222222")));
    p.setColor(QPalette::Button, QColor(QStringLiteral("#444444")));
    // The two-argument setColor sets a role in every colour group, so the Disabled entries below
    // must come after it or this loop would overwrite them.
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        p.setColor(role, QColor(QStringLiteral("#ffffff")));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(QStringLiteral("#777777")));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(QStringLiteral("#777777")));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(QStringLiteral("#777777")));
    p.setColor(QPalette::Highlight, QColor(QStringLiteral("#2e9afe")));
    p.setColor(QPalette::HighlightedText, QColor(QStringLiteral("#ffffff")));
    window->setPalette(p);
    // Without this the Window colour is not painted behind the window's children.
    window->setAutoFillBackground(true);
    window->setStyleSheet(QString::fromLatin1(WINDOW_STYLE_SHEET));
}

// The order matches ButtonStyles: the grey sheet is normal and the blue sheet is active.
ButtonStyles dark_button_styles() { return {button_style("#444444", "#555555"), button_style("#2e9afe", "#3eaeff")}; }

// value() is the HSV value on 0..255; the palette above gives #181818, whose value is 24, so it
// counts as dark.
bool is_dark(const QWidget* window) { return window->palette().color(QPalette::Window).value() < 128; }

void make_display_only(QTableWidget* table) {
    table->verticalHeader()->setVisible(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

}  // namespace tolvo
