#pragma once
// A painted on/off switch that keeps everything a check box does (checked
// state, click handling, `toggled`) and only replaces its look.
//
// Thread: GUI thread only.

#include <QCheckBox>

namespace tolvo {

class ToggleSwitch : public QCheckBox {
    Q_OBJECT

public:
    static constexpr int WIDTH = 25;
    static constexpr int HEIGHT = 16;

    explicit ToggleSwitch(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

}  // namespace tolvo
