#pragma once
// The family volume table: one column per instrument family, each with its
// value and a 0-127 slider. Moving a slider sets the family's volume in the
// router; the refresh moves the sliders to the router's values (changes from
// the control surface or the web remote) without sending anything back. A
// click on a family's header mutes it, a second click restores it.
//
// Thread: GUI thread only.

#include <QTableWidget>
#include <array>

class QLabel;

namespace tolvo {

class MidiRouter;
class PickupSlider;

class FamilySliders : public QTableWidget {
    Q_OBJECT

public:
    static constexpr int FAMILIES = 8;
    static constexpr int ROW_HEIGHT = 40;

    explicit FamilySliders(MidiRouter& router, QWidget* parent = nullptr);

    std::array<PickupSlider*, FAMILIES> family_sliders{};
    std::array<QLabel*, FAMILIES> family_value_labels{};

    void _on_family_slider_changed(int family, int value);
    void _on_family_header_clicked(int column);
    // Turns the control surface's fader pickup on or off, and keeps it so.
    void set_fader_pickup(bool enabled);

    // The sliders' share of the display refresh.
    void refresh();

private:
    MidiRouter& router_;
};

}  // namespace tolvo
