/*
 * Builds the MIDI clock output submenu as an exclusive group of checkable actions: Off, the
 * virtual clock output, then each listed MIDI output. refresh rebuilds the actions from
 * settings().clock_output and the outputs_ lister every time the menu is about to show. choose
 * stores the picked name in the settings and hands it to the router.
 */
#include "gui/devices/clock_output_menu.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <algorithm>

#include "core/logging.h"
#include "core/settings.h"
#include "core/tolvo_core.h"
#include "engine/midi_router.h"

namespace tolvo {

QString ClockOutputMenu::virtual_text() {
    return QStringLiteral("Virtual clock output (%1)").arg(QString::fromLatin1(VIRTUAL_CLOCK_OUTPUT_NAME));
}

ClockOutputMenu::ClockOutputMenu(MidiRouter& router, QMenu* parent, std::function<std::vector<std::string>()> outputs)
    : QObject(parent), router_(router), outputs_(std::move(outputs)) {
    // A null lister falls back to the router's own list of outputs.
    if (!outputs_) outputs_ = [] { return MidiRouter::available_outputs(); };
    menu = parent->addMenu(QStringLiteral("MIDI &clock output"));
    menu->setToolTipsVisible(true);
    group_ = new QActionGroup(this);
    group_->setExclusive(true);
    connect(menu, &QMenu::aboutToShow, this, &ClockOutputMenu::refresh);
    refresh();
    // Opens the stored choice at startup; an empty choice (Off) is not sent to the router here.
    if (!settings().clock_output.empty()) router_.set_clock_output(settings().clock_output);
}

void ClockOutputMenu::refresh() {
    // clear() deletes the actions the menu created and the group is emptied too, so each refresh
    // starts with no actions and no stale triggered connections.
    menu->clear();
    for (QAction* a : group_->actions()) group_->removeAction(a);
    const std::string chosen = settings().clock_output;
    const auto add = [&](const QString& text, const std::string& name) {
        QAction* a = menu->addAction(text);
        a->setCheckable(true);
        a->setChecked(name == chosen);
        group_->addAction(a);
        connect(a, &QAction::triggered, this, [this, name] { choose(name); });
        return a;
    };
    add(QString::fromLatin1(OFF_TEXT), std::string());
    add(virtual_text(), VIRTUAL_CLOCK_OUTPUT_NAME);
    menu->addSeparator();
    std::vector<std::string> listed = outputs_();
    // The internal synthesizer is dropped from the list, since it takes no clock.
    listed.erase(std::remove(listed.begin(), listed.end(), std::string(INTERNAL_TSF_NAME)), listed.end());
    for (const std::string& name : listed) add(QString::fromStdString(name), name);
    // A stored name that is not Off, the virtual output or a listed output gets its own checked
    // entry marked not found, so the choice stays visible.
    const bool known = chosen.empty() || chosen == VIRTUAL_CLOCK_OUTPUT_NAME ||
                       std::find(listed.begin(), listed.end(), chosen) != listed.end();
    if (!known) {
        QAction* missing = add(QStringLiteral("%1 (not found)").arg(QString::fromStdString(chosen)), chosen);
        missing->setToolTip(QStringLiteral("Chosen, but not connected now: the clock goes there once it is back"));
    }
}

void ClockOutputMenu::choose(const std::string& name) {
    // Only a changed name is written to the settings; the router is told either way, so choosing
    // the same entry again retries opening its port.
    if (settings().clock_output != name) {
        settings().clock_output = name;
        store_settings_logged();
    }
    router_.set_clock_output(name);
    if (!name.empty() && !router_.has_clock_port())
        log_debug("[MIDI] The clock output '" + name +
                  "' is not open; it is tried again at every device change, or when chosen again");
}

}  // namespace tolvo
