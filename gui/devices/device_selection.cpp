#include "gui/devices/device_selection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/logging.h"
#include "core/settings.h"
#include "core/tolvo_core.h"
#include "gui/devices/output_reopener.h"
#include "gui/widgets/device_combo.h"
#include "gui/window/user_dialogs.h"
#include "engine/midi_router.h"
#include "engine/ports/rtmidi_backend.h"
#include "synth/audio_drivers.h"
#include "gui/widgets/outside_text.h"

namespace tolvo {

namespace {

constexpr int COMBO_MIN_WIDTH = 220;
constexpr int ACTIVITY_MIN_WIDTH = 70;
constexpr int RESTART_DELAY_MS = 10;
constexpr Qt::MatchFlags EXACT = Qt::MatchExactly | Qt::MatchCaseSensitive;
// Until the theme gives its own (MainWindow applies it at once).
const char* const STATUS_OK_STYLE = "color: #4d4d4d;";

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

QStringList to_qt(const std::vector<std::string>& names) {
    QStringList out;
    for (const std::string& n : names) out << QString::fromStdString(n);
    return out;
}

std::vector<std::string> from_qt(const QStringList& names) {
    std::vector<std::string> out;
    for (const QString& n : names) out.push_back(n.toStdString());
    return out;
}

// The output's name splits into the names of its members when several are
// open at once.
std::vector<std::string> split_open_names(const std::string& joined) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (!joined.empty()) {
        const std::size_t comma = joined.find(", ", start);
        out.push_back(joined.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 2;
    }
    return out;
}

QLabel* small_grey_label(QWidget* parent) {
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setPointSizeF(std::max(6.0, font.pointSizeF() - 2.0));
    label->setFont(font);
    label->setStyleSheet(QString::fromLatin1(STATUS_OK_STYLE));
    return label;
}

// The entry for the stored output choice, by the first rule that applies.
int stored_output_index(const QComboBox& combo, const std::vector<std::string>& outputs, const Settings& s) {
    if (s.midi_outputs.size() > 1) return 0;
    const QString stored = QString::fromStdString(s.midi_output);
    if (!stored.isEmpty()) {
        const int exact = combo.findText(stored, EXACT);
        if (exact >= 0) return exact;
        // A port that gained a number or suffix since it was stored.
        const int partial = combo.findText(stored, Qt::MatchContains);
        if (partial >= 0) return partial;
    }
    if (contains(outputs, INTERNAL_TSF_NAME)) return combo.findText(QString::fromUtf8(INTERNAL_TSF_NAME), EXACT);
    return is_windows ? 0 : 1;
}

}  // namespace

QString DeviceSelection::virtual_output_text() {
    return QStringLiteral("Virtual Output: ") + QLatin1String(DEFAULT_VIRTUAL_OUTPUT_NAME);
}

DeviceSelection::DeviceSelection(MidiRouter& router, UserDialogs& dialogs, QWidget* parent, PortLister lister)
    : QObject(parent), router_(router), dialogs_(dialogs), parent_(parent), lister_(std::move(lister)) {
    if (!lister_.inputs) lister_.inputs = &MidiRouter::available_inputs;
    if (!lister_.outputs) lister_.outputs = &MidiRouter::available_outputs;

    combo_input = new DeviceCombo(parent);
    combo_input->setMinimumWidth(COMBO_MIN_WIDTH);
    combo_output = new DeviceCombo(parent);
    combo_output->setMinimumWidth(COMBO_MIN_WIDTH);
    lbl_input_activity = small_grey_label(parent);
    lbl_input_activity->setMinimumWidth(ACTIVITY_MIN_WIDTH);
    lbl_output_status = small_grey_label(parent);
    // Port names come from the MIDI system.
    show_outside_text(lbl_output_status);

    auto* input_row = new QHBoxLayout;
    input_row->addWidget(new QLabel(QStringLiteral("MIDI control:"), parent));
    input_row->addWidget(combo_input, 1);
    input_row->addWidget(lbl_input_activity);
    auto* output_row = new QHBoxLayout;
    output_row->addWidget(new QLabel(QStringLiteral("MIDI out:"), parent));
    output_row->addWidget(combo_output, 1);
    left_column = new QVBoxLayout;
    left_column->setSpacing(4);
    left_column->addLayout(input_row);
    left_column->addLayout(output_row);
    left_column->addWidget(lbl_output_status);

    combo_input->before_popup = [this] { _refresh_devices_no_router_restart(); };
    combo_output->before_popup = [this] { _refresh_devices_no_router_restart(); };

    // Only user choices reach these: every change the program makes happens
    // with the combo's signals blocked.
    connect(combo_input, qOverload<int>(&QComboBox::activated), this, &DeviceSelection::_on_input_combo_activated);
    connect(combo_output, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        output_text_changed_ = true;
        _on_output_combo_changed(text);
    });
    connect(combo_output, qOverload<int>(&QComboBox::activated), this, &DeviceSelection::_on_output_combo_activated);
    connect(&router_, &MidiRouter::outputs_changed, this, &DeviceSelection::show_open_outputs);
    reopener_ = new OutputReopener(
        router_, [this] { return reopen_chosen_outputs(); },
        [this] { return chosen_outputs_not_working().empty(); }, this);
}

void DeviceSelection::_populate_devices() {
    // The blockers restore whatever blocking state each combo had, so this
    // also serves a refresh made while a caller keeps them blocked.
    const QSignalBlocker block_input(combo_input);
    const QSignalBlocker block_output(combo_output);
    const Settings& s = settings();

    const QString remembered = combo_input->count() > 0 ? combo_input->currentText() : QString();
    const QStringList inputs = to_qt(lister_.inputs());
    combo_input->clear();
    combo_input->addItem(QString::fromLatin1(NO_CONTROLLER_TEXT));
    combo_input->addItems(inputs);
    int input_index = 0;
    if (!remembered.isEmpty() && remembered != QLatin1String(NO_CONTROLLER_TEXT) && inputs.contains(remembered)) {
        input_index = combo_input->findText(remembered, EXACT);
    } else if (!s.midi_input.empty() && inputs.contains(QString::fromStdString(s.midi_input))) {
        input_index = combo_input->findText(QString::fromStdString(s.midi_input), EXACT);
    }
    combo_input->setCurrentIndex(std::max(0, input_index));

    const std::vector<std::string> outputs = lister_.outputs();
    combo_output->clear();
    combo_output->addItem(QString::fromUtf8(MULTIPLE_TEXT));
    if (!is_windows) combo_output->addItem(virtual_output_text());
    combo_output->addItems(to_qt(outputs));

    combo_output->setCurrentIndex(stored_output_index(*combo_output, outputs, s));
}

void DeviceSelection::_refresh_devices_no_router_restart() {
    // Only the lists change: a restart would close and reopen every port and
    // interrupt the song that is playing.
    _populate_devices();
}

void DeviceSelection::_on_input_combo_activated(int index) { _on_input_combo_changed(combo_input->itemText(index)); }

void DeviceSelection::_on_input_combo_changed(const QString&) {
    // Choosing the same controller again reconnects it, which is how a
    // performer revives a surface that was unplugged and plugged back in.
    _restart_router_delayed();
}

void DeviceSelection::_on_output_combo_activated(int index) {
    const bool changed = output_text_changed_;
    output_text_changed_ = false;
    // Choosing the selected entry again reopens it, as for the controller:
    // how a performer brings back an output that died (a synthesizer that
    // ended, a restarted JACK server). For "Multiple…" the picker opens.
    if (!changed) _on_output_combo_changed(combo_output->itemText(index));
}

void DeviceSelection::_on_output_combo_changed(const QString& text) {
    if (text != QString::fromUtf8(MULTIPLE_TEXT)) {
        _restart_router_delayed();
        return;
    }
    Settings& s = settings();
    QStringList checked = to_qt(s.midi_outputs);
    if (checked.isEmpty() && !s.midi_output.empty()) checked << QString::fromStdString(s.midi_output);
    const std::optional<QStringList> picked =
        dialogs_.pick_outputs(parent_, QStringLiteral("Select MIDI outputs"), to_qt(lister_.outputs()), checked);
    if (!picked) {
        restore_output_after_cancel();
        return;
    }
    if (picked->isEmpty()) {
        s.midi_outputs.clear();
        s.midi_output.clear();
    } else if (picked->size() == 1) {
        s.midi_outputs.clear();
        s.midi_output = picked->front().toStdString();
        const QSignalBlocker block(combo_output);
        const int index = combo_output->findText(picked->front(), EXACT);
        if (index >= 0) combo_output->setCurrentIndex(index);
    } else {
        s.midi_outputs = from_qt(*picked);
        s.midi_output = s.midi_outputs.front();
    }
    store_settings_logged();
    _restart_router_delayed();
}

void DeviceSelection::restore_output_after_cancel() {
    const Settings& s = settings();
    const QSignalBlocker block(combo_output);
    if (s.midi_outputs.size() > 1) {
        combo_output->setCurrentIndex(0);
        return;
    }
    const int index = combo_output->findText(QString::fromStdString(s.midi_output), EXACT);
    if (index >= 0 && !s.midi_output.empty())
        combo_output->setCurrentIndex(index);
    else
        combo_output->setCurrentIndex(combo_output->count() > 1 ? 1 : 0);
}

void DeviceSelection::_restart_router_delayed() {
    QTimer::singleShot(RESTART_DELAY_MS, this, [this] { _restart_router(); });
}

void DeviceSelection::_restart_router() {
    reopener_->cancel();
    router_.stop();
    Settings& s = settings();

    const std::string input = combo_input->currentIndex() <= 0 ? std::string() : combo_input->currentText().toStdString();
    const QString chosen = combo_output->currentText();
    const bool multiple = chosen == QString::fromUtf8(MULTIPLE_TEXT);
    std::vector<std::string> list;
    std::string named;
    bool use_virtual = false;
    if (multiple) {
        list = s.midi_outputs;
        // The synthesizer goes first so that it starts sounding before the
        // slower hardware ports are written to.
        auto internal = std::find(list.begin(), list.end(), std::string(INTERNAL_TSF_NAME));
        if (internal != list.end()) {
            std::rotate(list.begin(), internal, internal + 1);
            s.midi_outputs = list;
        }
    } else if (chosen.startsWith(QLatin1String(VIRTUAL_PREFIX))) {
        // Windows has no virtual port; a stale entry there means no output.
        use_virtual = !is_windows;
    } else {
        named = chosen.toStdString();
    }

    bool named_kept = !named.empty();
    if (named_kept && !contains(lister_.outputs(), named)) {
        log_debug("[WARN] Output '" + named + "' bestaat niet → uitgeschakeld (GUI)");
        named_kept = false;
    }

    s.midi_input = input;
    if (multiple && !list.empty()) {
        s.midi_outputs = list;
        s.midi_output = list.front();
    } else {
        s.midi_outputs.clear();
        // The entry's own text is stored: a missing port is found again once
        // it is back, and the virtual output is chosen again at the next
        // start instead of giving way to the synthesizer when that is
        // installed. "Multiple…" with nothing chosen names no port either.
        s.midi_output = chosen.toStdString();
    }
    store_settings_logged();

    std::vector<std::string> selection = s.midi_outputs;
    if (selection.empty() && named_kept) selection.push_back(named);
    router_.start(input, selection, use_virtual);
    choice_ = {input, selection, use_virtual};
    if (choice_.outputs.empty() && !named.empty()) choice_.outputs.push_back(named);
    emit router_restarted();

    // The status line names what was asked for, a port that is missing now
    // included.
    if (use_virtual) selection = {DEFAULT_VIRTUAL_OUTPUT_NAME};
    if (!named.empty() && !named_kept) selection = {named};
    wanted_outputs_ = selection;
    show_open_outputs();
}

std::vector<std::string> DeviceSelection::chosen_outputs_not_working() const {
    std::vector<std::string> wanted = choice_.outputs;
    if (choice_.use_virtual) wanted.push_back(DEFAULT_VIRTUAL_OUTPUT_NAME);
    const std::vector<std::string> open = split_open_names(router_.out_port_name());
    std::vector<std::string> missing;
    for (const std::string& name : wanted) {
        const bool failed = std::any_of(router_.output_status().begin(), router_.output_status().end(),
                                        [&](const OutputStatus& o) { return o.name == name && o.failed; });
        if (failed || !contains(open, name)) missing.push_back(name);
    }
    return missing;
}

bool DeviceSelection::reopen_chosen_outputs() {
    const std::vector<std::string> missing = chosen_outputs_not_working();
    if (missing.empty()) return false;
    // Where the MIDI system is JACK, nothing is tried until its server
    // answers: every port or client made against a dead server fails (and
    // RtMidi's leave memory behind each time).
    const bool needs_jack =
        choice_.use_virtual || !choice_.input.empty() ||
        std::any_of(choice_.outputs.begin(), choice_.outputs.end(),
                    [](const std::string& n) { return n != INTERNAL_TSF_NAME; });
    if (needs_jack && rtmidi_uses_jack() && !jack_server_answers()) return false;
    // Only when one of the missing outputs can be had again: the
    // synthesizer and the virtual output Tolvo makes itself, a named port
    // once it is listed. Otherwise the log would say so at every try.
    const std::vector<std::string> listed = lister_.outputs();
    const bool one_back = std::any_of(missing.begin(), missing.end(), [&](const std::string& n) {
        return n == INTERNAL_TSF_NAME || n == DEFAULT_VIRTUAL_OUTPUT_NAME || contains(listed, n);
    });
    if (!one_back) return false;
    router_.stop();
    router_.start(choice_.input, choice_.outputs, choice_.use_virtual);
    if (router_.has_working_output()) emit router_restarted();
    show_open_outputs();
    return true;
}

void DeviceSelection::show_open_outputs() {
    const std::vector<std::string> open = split_open_names(router_.out_port_name());
    std::vector<std::string> dead;
    for (const OutputStatus& o : router_.output_status())
        if (o.failed) dead.push_back(o.name);
    QStringList open_names;
    QStringList missing;
    QStringList failed;
    for (const std::string& name : wanted_outputs_) {
        const QString text = QString::fromStdString(name);
        if (contains(dead, name))
            failed << text;
        else
            (contains(open, name) ? open_names : missing) << text;
    }

    QStringList parts;
    if (!missing.isEmpty()) parts << QStringLiteral("Not open: ") + missing.join(QStringLiteral(", "));
    if (!failed.isEmpty()) parts << QStringLiteral("Failed: ") + failed.join(QStringLiteral(", "));
    if (!open_names.isEmpty()) parts << QStringLiteral("Open: ") + open_names.join(QStringLiteral(", "));
    const QString text = wanted_outputs_.empty() ? QStringLiteral("No output chosen") : parts.join(QStringLiteral(" · "));
    const bool problem = !missing.isEmpty() || !failed.isEmpty();
    lbl_output_status->setText(text);
    status_problem_ = problem;
    set_status_colours(status_ok_colour_, status_problem_colour_);
}

void DeviceSelection::set_status_colours(const QString& ok, const QString& problem) {
    status_ok_colour_ = ok;
    status_problem_colour_ = problem;
    const QString colour = QStringLiteral("color: %1;");
    lbl_output_status->setStyleSheet(colour.arg(status_problem_ ? problem : ok) +
                                     (status_problem_ ? QStringLiteral(" font-weight: bold;") : QString()));
    lbl_input_activity->setStyleSheet(colour.arg(ok));
}

void DeviceSelection::_on_nano_activity(const QString& text) { lbl_input_activity->setText(text); }


}  // namespace tolvo
