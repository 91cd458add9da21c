#pragma once
// A combo box that lets its owner refill the list just before the popup
// opens, so a device plugged in since the last fill is offered.
//
// Thread: GUI thread only.

#include <QComboBox>
#include <functional>

namespace tolvo {

class DeviceCombo : public QComboBox {
public:
    using QComboBox::QComboBox;

    std::function<void()> before_popup;

    void showPopup() override {
        if (before_popup) before_popup();
        QComboBox::showPopup();
    }
};

}  // namespace tolvo
