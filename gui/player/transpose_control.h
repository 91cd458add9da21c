#pragma once
// The grouped minus / value / plus transpose control of the player block.
// It only holds the chosen semitone offset; the window decides what a change
// means. Setting the value with signals blocked still updates the label, which
// the window and the web remote rely on to mirror a change made elsewhere.
//
// Thread: GUI thread only.

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace tolvo {

class TransposeControl : public QWidget {
    Q_OBJECT

public:
    static constexpr int MIN_VALUE = -11;
    static constexpr int MAX_VALUE = 11;

    explicit TransposeControl(QWidget* parent = nullptr);

    int value() const { return _value; }
    // Clamps to MIN_VALUE..MAX_VALUE; emits valueChanged only on a real change.
    void setValue(int value);
    void set_value(int value) { setValue(value); }
    void reset();

    // Styles the three children as one capsule; the theme calls it again with
    // its own button colours.
    void apply_style(const QString& btn_bg = QStringLiteral("#2b2b2b"),
                     const QString& btn_fg = QStringLiteral("#ffffff"),
                     const QString& border = QStringLiteral("#666666"));

    QPushButton* btn_down = nullptr;
    QLabel* lbl_value = nullptr;
    QPushButton* btn_up = nullptr;

signals:
    void valueChanged(int value);

private slots:
    void _on_down();
    void _on_up();

private:
    void _update_label();

    int _value = 0;
};

}  // namespace tolvo
