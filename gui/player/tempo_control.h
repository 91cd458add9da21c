#pragma once
// The grouped minus / value / plus tempo control of the player block, beside
// the transpose control: the scale in percent of the song's own tempo and,
// under it, the song's current beats per minute at that scale. A double
// click on the value goes back to 100 %. Like the transpose control it only
// holds the value; the player decides what a change means, and a value set
// with signals blocked still updates the label (a change made elsewhere).
//
// Thread: GUI thread only.

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace tolvo {

class TempoControl : public QWidget {
    Q_OBJECT

public:
    static constexpr int MIN_VALUE = 25;
    static constexpr int MAX_VALUE = 200;
    static constexpr int DEFAULT_VALUE = 100;

    explicit TempoControl(QWidget* parent = nullptr);

    int value() const { return _value; }
    // Clamps to MIN_VALUE..MAX_VALUE; emits valueChanged only on a real change.
    void set_value(int value);
    void reset() { set_value(DEFAULT_VALUE); }
    // The beats per minute shown under the percentage; 0 shows none.
    void set_bpm(double bpm);

    void apply_style(const QString& btn_bg = QStringLiteral("#2b2b2b"),
                     const QString& btn_fg = QStringLiteral("#ffffff"),
                     const QString& border = QStringLiteral("#666666"));

    QPushButton* btn_down = nullptr;
    QLabel* lbl_value = nullptr;
    QPushButton* btn_up = nullptr;

signals:
    void valueChanged(int value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update_label();

    int _value = DEFAULT_VALUE;
    int _bpm_tenths = 0;  // what the label shows, so an unchanged tempo repaints nothing
};

}  // namespace tolvo
