/*
 * Builds a one-row table holding a value label and a PickupSlider for each family, and keeps them
 * in step with the router's family volumes in both directions. A slider move updates its label and
 * the router's volume. refresh() pulls each volume back into its slider and label under a signal
 * block, and passes the router's fader waiting position on as the slider's mark. A header click
 * toggles a family between 0 and 127, and the context menu switches fader pickup both in the
 * router and in the saved settings.
 */
#include "gui/player/family_sliders.h"

#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "core/families.h"
#include "core/logging.h"
#include "core/settings.h"
#include "gui/player/pickup_slider.h"
#include "gui/window/window_style.h"
#include "engine/midi_router.h"

namespace tolvo {

namespace {
// Top of the 0-127 MIDI volume range: every slider starts here, and a header click restores a
// muted family to it.
constexpr int MAX_VOLUME = 127;
}  // namespace

FamilySliders::FamilySliders(MidiRouter& router, QWidget* parent)
    : QTableWidget(1, FAMILIES, parent), router_(router) {
    QStringList names;
    // FAMILY_NAMES feeds both the header labels and the tooltips indexed by f below, so it must
    // hold at least FAMILIES names.
    for (const char* name : FAMILY_NAMES) names << QString::fromUtf8(name);
    setHorizontalHeaderLabels(names);
    make_display_only(this);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    horizontalHeader()->setSectionsClickable(true);
    // The minimum section size is lowered first, so the row can be set to ROW_HEIGHT without being
    // held at the header's default minimum.
    verticalHeader()->setMinimumSectionSize(ROW_HEIGHT);
    setRowHeight(0, ROW_HEIGHT);

    for (int f = 0; f < FAMILIES; ++f) {
        auto* cell = new QWidget(this);
        auto* layout = new QVBoxLayout(cell);
        layout->setContentsMargins(2, 2, 2, 2);
        layout->setSpacing(2);

        auto* value = new QLabel(QString::number(MAX_VOLUME), cell);
        value->setAlignment(Qt::AlignCenter);
        value->setStyleSheet(QStringLiteral("color: #2e9afe;"));
        auto* slider = new PickupSlider(Qt::Horizontal, cell);
        slider->setRange(0, MAX_VOLUME);
        slider->setValue(MAX_VOLUME);
        slider->setSingleStep(1);
        slider->setPageStep(8);
        slider->setTracking(true);
        slider->setTickPosition(QSlider::NoTicks);
        slider->setToolTip(QStringLiteral("Volume voor family '%1'").arg(names[f]));
        layout->addWidget(value);
        layout->addWidget(slider);
        setCellWidget(0, f, cell);

        // These arrays are what refresh() and the change handler index by family, so each slot
        // must be filled before the first refresh.
        family_value_labels[static_cast<std::size_t>(f)] = value;
        family_sliders[static_cast<std::size_t>(f)] = slider;
        // f is captured by value, so each slider reports its own column.
        connect(slider, &QSlider::valueChanged, this, [this, f](int v) { _on_family_slider_changed(f, v); });
    }
    // The height is the header, plus the one row, plus 4 px.
    setFixedHeight(horizontalHeader()->sizeHint().height() + ROW_HEIGHT + 4);

    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &FamilySliders::_on_family_header_clicked);

    // The router's pickup mode comes from the saved settings before any slider is moved.
    router_.set_fader_pickup_enabled(settings().fader_pickup);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        QAction* pickup = menu.addAction(QStringLiteral("Fader pickup (faders act once they reach the slider)"));
        pickup->setCheckable(true);
        pickup->setChecked(router_.fader_pickup_enabled());
        // exec blocks until the menu closes. A checkable action flips its own check state when
        // chosen, so isChecked() already holds the new choice.
        if (menu.exec(viewport()->mapToGlobal(at)) == pickup) set_fader_pickup(pickup->isChecked());
    });
}

void FamilySliders::set_fader_pickup(bool enabled) {
    router_.set_fader_pickup_enabled(enabled);
    settings().fader_pickup = enabled;
    // A failed save is only logged: the router and the in-memory settings keep the new mode for
    // this session.
    try {
        save_settings(settings());
    } catch (const std::exception& e) {
        log_debug(std::string("[SETTINGS] Could not save settings: ") + e.what());
    }
    // The pickup mode can change the router's waiting positions, so the marks are redrawn at once.
    refresh();
}

void FamilySliders::_on_family_slider_changed(int family, int value) {
    if (family < 0 || family >= FAMILIES) return;
    family_value_labels[static_cast<std::size_t>(family)]->setText(QString::number(value));
    router_.set_family_volume(family, value);
}

void FamilySliders::_on_family_header_clicked(int column) {
    // Any volume other than 0 counts as unmuted. A click on 90 sets 0, and a second click sets
    // 127, not 90.
    if (column < 0 || column >= FAMILIES) return;
    log_debug(std::string("[UI] Family header clicked: ") + FAMILY_NAMES[static_cast<std::size_t>(column)]);
    // The slider follows through the router's state_changed and the refresh.
    router_.set_family_volume(column, router_.family_volume_value(column) == 0 ? MAX_VOLUME : 0);
}

void FamilySliders::refresh() {
    for (int f = 0; f < FAMILIES; ++f) {
        const int v = router_.family_volume_value(f);
        PickupSlider* slider = family_sliders[static_cast<std::size_t>(f)];
        // Set on every refresh; set_fader_mark returns early when the mark is unchanged, so
        // repeating it costs little.
        slider->set_fader_mark(router_.fader_waiting_position(f));
        if (slider->value() != v) {
            // Blocked, or mirroring the router would send the value straight
            // back to it.
            const QSignalBlocker block(slider);
            slider->setValue(v);
        }
        QLabel* label = family_value_labels[static_cast<std::size_t>(f)];
        const QString text = QString::number(v);
        // Compared first, so an unchanged value does not reset the label's text on every refresh.
        if (label->text() != text) label->setText(text);
    }
}

}  // namespace tolvo
