#pragma once
// The device row's left column: the control-surface input, the MIDI output
// (one port, several at once, the virtual port or the internal synthesizer),
// the controller activity label, and a line saying which outputs are really
// open. Every choice is stored in the settings and applied by restarting the
// router with the chosen ports.
//
// Thread: GUI thread only.

#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace tolvo {

class DeviceCombo;
class MidiRouter;
class OutputReopener;
class UserDialogs;

// Where the port names come from; the MIDI system unless a test says
// otherwise.
struct PortLister {
    std::function<std::vector<std::string>()> inputs;
    std::function<std::vector<std::string>()> outputs;
};

class DeviceSelection : public QObject {
    Q_OBJECT

public:
    static constexpr const char* NO_CONTROLLER_TEXT = "(geen controller)";
    static constexpr const char* MULTIPLE_TEXT = "Multiple…";
    static constexpr const char* VIRTUAL_PREFIX = "Virtual Output:";
    static QString virtual_output_text();

    // Widgets are created as children of `parent`; `left_column` holds them.
    DeviceSelection(MidiRouter& router, UserDialogs& dialogs, QWidget* parent, PortLister lister = {});

    QVBoxLayout* left_column = nullptr;
    DeviceCombo* combo_input = nullptr;
    DeviceCombo* combo_output = nullptr;
    QLabel* lbl_input_activity = nullptr;
    QLabel* lbl_output_status = nullptr;

    // Fills both lists and selects the stored choice; never restarts.
    void _populate_devices();
    void _refresh_devices_no_router_restart();

    void _on_input_combo_changed(const QString& text);
    void _on_input_combo_activated(int index);
    void _on_output_combo_changed(const QString& text);
    void _on_output_combo_activated(int index);

    void _restart_router_delayed();
    void _restart_router();

    // The last controller message, e.g. "CC07:127".
    void _on_nano_activity(const QString& text);

    // The colours of the status lines, from the theme: a line that reports
    // a problem, and one that does not.
    void set_status_colours(const QString& ok, const QString& problem);

signals:
    // After every restart, once the router runs on the new ports.
    void router_restarted();

private:
    // The status line for the outputs of the last restart, with what the
    // router has found dead since.
    void show_open_outputs();
    // The outputs of the last choice that are not open and working now.
    std::vector<std::string> chosen_outputs_not_working() const;
    // Starts the router on the outputs of the last choice again once one of
    // those not working can be had again; whether it restarted.
    bool reopen_chosen_outputs();
    void restore_output_after_cancel();

    MidiRouter& router_;
    UserDialogs& dialogs_;
    QWidget* parent_;
    PortLister lister_;
    // Set when the current choice changed the selected output text, so the
    // activation that follows it does not open the picker a second time.
    bool output_text_changed_ = false;
    std::vector<std::string> wanted_outputs_;  // what the last restart asked for
    // The last choice as the router was started on it, to open it again.
    struct Choice {
        std::string input;
        std::vector<std::string> outputs;  // named ports, missing ones included
        bool use_virtual = false;
    } choice_;
    OutputReopener* reopener_ = nullptr;
    QString status_ok_colour_ = QStringLiteral("#4d4d4d");
    QString status_problem_colour_ = QStringLiteral("#a8201a");
    bool status_problem_ = false;
};

}  // namespace tolvo
