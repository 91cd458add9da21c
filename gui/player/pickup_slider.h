#pragma once
// A family slider that also shows, as a faint mark, where the control
// surface's fader stands while it has not yet picked up the family's volume.
// Without the mark a performer cannot tell why moving the fader does nothing.
//
// Thread: GUI only.

#include <QSlider>
#include <optional>

namespace tolvo {

class PickupSlider : public QSlider {
    Q_OBJECT

public:
    explicit PickupSlider(Qt::Orientation orientation, QWidget* parent = nullptr);

    static constexpr const char* MARK_COLOUR = "#ff8c00";
    static constexpr int MARK_WIDTH = 4;

    void set_fader_mark(std::optional<int> position);
    std::optional<int> fader_mark() const noexcept { return mark_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<int> mark_;
};

}  // namespace tolvo
