#pragma once
// The Sync menu's choice of where the MIDI beat clock goes: off, the own
// virtual clock output, or one of the listed MIDI outputs (the internal
// synthesizer takes no clock). The list is read again each time the menu
// opens; a stored choice that is not listed now stays shown, marked, so the
// performer sees what the clock is waiting for. The choice is stored at
// once and the router opens it (and again at every restart of its ports).
//
// Thread: GUI thread only.

#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QActionGroup;
class QMenu;

namespace tolvo {

class MidiRouter;

class ClockOutputMenu : public QObject {
    Q_OBJECT

public:
    static constexpr const char* OFF_TEXT = "Off";
    static QString virtual_text();

    // Adds the submenu to `parent` and opens the stored choice. `outputs`
    // lists the MIDI outputs; the MIDI system's unless a test says otherwise.
    ClockOutputMenu(MidiRouter& router, QMenu* parent, std::function<std::vector<std::string>()> outputs = {});

    // Chooses `name` (empty: off), stores it and opens it.
    void choose(const std::string& name);
    // Fills the menu from the current list; called as it opens.
    void refresh();

    QMenu* menu = nullptr;

private:
    MidiRouter& router_;
    std::function<std::vector<std::string>()> outputs_;
    QActionGroup* group_ = nullptr;
};

}  // namespace tolvo
