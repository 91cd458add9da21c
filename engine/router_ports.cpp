// MidiRouter: listing, opening and closing the ports and the synthesizer child.

#include <QFileInfo>
#include <algorithm>
#include <cctype>
#include <chrono>

#include "core/logging.h"
#include "core/settings.h"
#include "core/tolvo_core.h"
#include "engine/midi_router.h"
#include "engine/playback_clock.h"
#include "engine/ports/multi_out_port.h"
#include "engine/ports/output_ports.h"
#include "engine/ports/own_port_names.h"
#include "engine/ports/rtmidi_backend.h"
#include "engine/ports/rtmidi_input_port.h"
#include "synth/fluidsynth_binding.h"
#include "synth/internal_synth_child.h"

namespace tolvo {

namespace {

// Each byte goes through unsigned char before std::tolower, because passing a negative char value
// is undefined behaviour; only ASCII letters change under the default locale.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Strips spaces, tabs, CR and LF from both ends, so "  Port A \n" gives "Port A"; a string of
// nothing but whitespace gives an empty string.
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// A list written out as text ("['A', "B"]", the form stored settings may
// hold): the quoted names, or nothing when the text is not such a list.
std::optional<std::vector<std::string>> parse_list_literal(const std::string& text) {
    // Precondition: the text is at least two characters long, starts with '[' and ends with ']'
    // (start checks this). With a shorter text, size() - 1 would wrap around. Parsing starts at
    // index 1 and stops before the last index.
    std::vector<std::string> out;
    std::size_t i = 1;
    const std::size_t end = text.size() - 1;  // the closing bracket
    auto skip_space = [&] {
        while (i < end && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    };
    skip_space();
    // Empty brackets, or brackets holding only whitespace, give an empty list rather than nullopt.
    // For example, "[ ]" yields no names.
    if (i == end) return out;
    for (;;) {
        skip_space();
        // Every item must be quoted, with single or double quotes. An unquoted item such as "[A]"
        // makes the whole text count as not a list.
        if (i >= end || (text[i] != '\'' && text[i] != '"')) return std::nullopt;
        const char quote = text[i++];
        std::string item;
        while (i < end && text[i] != quote) {
            // A backslash takes the next character literally, so 'it\'s' reads as it's. A
            // backslash just before the closing bracket is kept as is.
            if (text[i] == '\\' && i + 1 < end) ++i;
            item += text[i++];
        }
        // A quote left open until the closing bracket rejects the whole text.
        if (i >= end) return std::nullopt;
        ++i;  // closing quote
        out.push_back(item);
        skip_space();
        if (i == end) return out;
        // Items must be separated by commas: "['A' 'B']" is rejected. "['A',]" is accepted and
        // gives {"A"}.
        if (text[i] != ',') return std::nullopt;
        ++i;
        skip_space();
        if (i == end) return out;  // a trailing comma
    }
}

// Case and surrounding whitespace are ignored, so " None " and an empty name both mean no
// controller should be opened.
bool is_no_controller(const std::string& name) {
    const std::string n = lower(trim(name));
    return n.empty() || n == "geen controller" || n == "none" || n == "no controller";
}

}  // namespace

// A listing error is only logged. Whatever names did come back, possibly none, are still filtered:
// empty names and this program's own ports are removed, so the router never lists its own ports as
// inputs.
std::vector<std::string> MidiRouter::available_inputs() {
    std::string error;
    std::vector<std::string> names = list_rtmidi_ports(PortDirection::input, error);
    if (!error.empty()) log_debug("[MIDI] Could not list MIDI inputs: " + error);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& n) { return n.empty() || is_own_port(n); }),
                names.end());
    return names;
}

std::vector<std::string> MidiRouter::available_outputs() {
    std::string error;
    std::vector<std::string> listed = list_rtmidi_ports(PortDirection::output, error);
    if (!error.empty()) log_debug("[MIDI] Could not list MIDI outputs: " + error);
    std::vector<std::string> names;
    for (const std::string& n : listed) {
        if (n.empty() || is_own_port(n)) continue;
        // FluidSynth's own MIDI ports would bypass the internal synthesizer's
        // process and its settings; the internal entry below stands for it.
        const std::string l = lower(n);
        // The match is made on the lowercased name, so any capitalisation of "FluidSynth" or
        // "Fluid Synth" is left out.
        if (l.find("fluidsynth") != std::string::npos || l.find("fluid synth") != std::string::npos) continue;
        names.push_back(n);
    }
    // The internal entry is offered only when the FluidSynth binding reports it is available, and
    // it is added once even if a port already carries that name.
    if (fluidsynth_available() && !contains(names, INTERNAL_TSF_NAME)) names.push_back(INTERNAL_TSF_NAME);
    return names;
}

// A bracketed text that parses becomes the list: "['A','B']" gives {"A","B"}. A bracketed text
// that does not parse, such as "[x]", is passed on untrimmed as a single name. A plain non-empty
// name becomes one entry, and an empty one gives an empty list.
void MidiRouter::start(const std::string& nano_name, const std::string& output_name, bool use_virtual_output) {
    std::vector<std::string> names;
    const std::string t = trim(output_name);
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
        if (auto list = parse_list_literal(t)) {
            names = *list;
        } else {
            names.push_back(output_name);
        }
    } else if (!output_name.empty()) {
        names.push_back(output_name);
    }
    start(nano_name, names, use_virtual_output);
}

void MidiRouter::start(const std::string& nano_name, const std::vector<std::string>& output_names,
                       bool use_virtual_output) {
    // Stopping first closes every port, the controller and the synthesizer child of any earlier
    // start before anything is reopened.
    stop();

    const std::vector<std::string> available = available_outputs();
    std::vector<std::string> physical;
    bool want_internal = false;
    for (const std::string& n : output_names) {
        // Names that are no longer among the current outputs are skipped without a log line.
        if (n.empty() || !contains(available, n)) continue;
        if (n == INTERNAL_TSF_NAME) {
            want_internal = true;
        } else {
            physical.push_back(n);
        }
    }

    std::unique_ptr<OutputPort> internal_port;
    // The internal synthesizer starts before any physical port opens. If it fails, internal_port
    // stays null and the remaining outputs go on without it.
    if (want_internal) start_internal_synth(internal_port);

    std::unique_ptr<OutputPort> out;
    std::vector<WatchedPort> watched;
    bool internal_used = false;
    // The virtual output is used only when it is asked for, the platform is not Windows, and
    // neither the internal synthesizer nor any physical output was chosen.
    if (use_virtual_output && !is_windows && !internal_port && physical.empty()) {
        std::string error;
        OpenedOutput opened = open_virtual_output(DEFAULT_VIRTUAL_OUTPUT_NAME, error);
        if (opened.port) {
            watched.push_back({opened.port->name(), opened.health, false});
            out = std::move(opened.port);
            log_debug(std::string("[MIDI] Virtual output '") + DEFAULT_VIRTUAL_OUTPUT_NAME + "' open (" +
                      output_kind_name() + ")");
        } else {
            log_debug(std::string("[MIDI] Could not open virtual output '") + DEFAULT_VIRTUAL_OUTPUT_NAME +
                      "': " + error);
        }
    } else if (!physical.empty()) {
        std::vector<std::unique_ptr<OutputPort>> opened;
        bool failed = false;
        for (const std::string& n : physical) {
            std::string error;
            OpenedOutput port = open_system_output(n, error);
            if (!port.port) {
                log_debug("[MIDI] Could not open output '" + n + "': " + error);
                failed = true;
                break;
            }
            watched.push_back({port.port->name(), port.health, true});
            opened.push_back(std::move(port.port));
        }
        // Physical outputs open all or nothing. With {A, B} where B fails, A is closed again and
        // only the internal port, if there is one, remains as the output.
        if (failed) {
            for (auto& p : opened) p->close();
            opened.clear();
            watched.clear();
            internal_used = internal_port != nullptr;
            out = std::move(internal_port);
        } else {
            internal_used = internal_port != nullptr;
            if (internal_port) opened.insert(opened.begin(), std::move(internal_port));
            // A single port is used directly. Two or more, including the internal one, are wrapped
            // in one MultiOutPort that receives every message.
            if (opened.size() == 1) {
                out = std::move(opened.front());
            } else {
                out = std::make_unique<MultiOutPort>(std::move(opened));
            }
        }
    } else if (internal_port) {
        internal_used = true;
        out = std::move(internal_port);
    }
    if (out) log_debug("[MIDI] Output: " + out->name());
    outputs_.clear();
    // The internal port, when it is used at all, is the first one sent to.
    if (internal_used) outputs_.push_back({INTERNAL_TSF_NAME, false});
    // outputs_ is rebuilt from watched, so after a failed open it lists only the internal entry,
    // if any.
    for (const WatchedPort& w : watched) outputs_.push_back({w.name, false});
    replace_out_port(std::move(out), std::move(watched));
    choose_worker_priority();

    if (!is_no_controller(nano_name)) open_controller(nano_name);
    open_clock_output();

    // The song's channel records stay: they are what the performer mixes
    // (families, fader levels, mutes), and a device change in mid-song must
    // not leave the faders and the surface acting on nothing.
    const double now = mono_now();
    // Every channel's activity time is set to the current moment, so channels from before the
    // device change count as freshly active.
    for (ChannelRecord& c : channel_state) c.last_activity = now;
    send_mix_state();
    emit state_changed();
}

void MidiRouter::start_internal_synth(std::unique_ptr<OutputPort>& internal_port) {
    Settings& s = settings();
    // sf is a local copy, so replacing a missing file with the default never changes the stored
    // setting.
    std::string sf = s.gm_soundfont_path;
    if (!sf.empty() && !QFileInfo(QString::fromStdString(sf)).isFile()) {
        // Kept in the settings: a drive that is not mounted yet brings the
        // file back at the next start, and the performer's choice with it.
        log_debug("[SOUNDFONT] Stored SoundFont does not exist anymore: " + sf +
                  "; the default is used for this run and the choice is kept");
        synth_start_notice_ = "The chosen SoundFont was not found:\n" + sf +
                              "\n\nThe default SoundFont is used for now; the choice is kept for the next start.";
        sf.clear();
    }
    if (sf.empty()) {
        sf = default_soundfont_path().toStdString();
        // With neither a stored nor a default SoundFont, the function returns without setting
        // synth_start_error_ and no port is made.
        if (sf.empty()) {
            log_debug("[MIDI] Internal synthesizer selected, but no SoundFont is set and no default was found");
            return;
        }
        log_debug("[MIDI] No SoundFont chosen; using the default " + sf);
    } else {
        log_debug("[MIDI] Internal synthesizer SoundFont: " + sf);
    }

    InternalSynthChild::StartResult result;
    std::unique_ptr<InternalSynthChild> child;
    try {
        // Waits up to 2000 ms for the child to report. An exception is caught and its text becomes
        // the start error.
        child = InternalSynthChild::start(sf, std::chrono::milliseconds(2000), result);
    } catch (const std::exception& e) {
        log_debug(std::string("[MIDI] Could not start the internal synthesizer: ") + e.what());
        synth_start_error_ = e.what();
        return;
    }
    if (!child) {
        log_debug("[MIDI] Could not start the internal synthesizer: " + result.error);
        synth_start_error_ = result.error;
        return;
    }
    // internal_synth and synth_child_ are set for every status, errors included; only ready and
    // timeout produce a port.
    internal_synth = &child->audio();
    switch (result.status) {
        case InternalSynthChild::StartStatus::ready:
        case InternalSynthChild::StartStatus::timeout:
            internal_port = child->make_port();
            synth_child_watched_ = true;
            if (result.status == InternalSynthChild::StartStatus::timeout)
                log_debug("[MIDI] Internal synthesizer still loading; messages wait until it is ready");
            break;
        case InternalSynthChild::StartStatus::error:
        case InternalSynthChild::StartStatus::failed:
            log_debug("[ERROR] Could not init internal FluidSynth synth: " + result.error);
            // An error with an empty message is recorded as "unknown error", so a failed start
            // always leaves a non-empty error text.
            synth_start_error_ = result.error.empty() ? "unknown error" : result.error;
            break;
    }
    synth_child_ = std::move(child);
}

void MidiRouter::open_controller(const std::string& nano_name) {
    std::vector<std::string> candidates{nano_name};
    auto add = [&](const std::string& c) {
        if (!contains(candidates, c)) candidates.push_back(c);
    };
    // For a name containing "nanokontrol" in any case, other numberings are tried after the given
    // name. "nanoKONTROL2 1" gives the candidates "nanoKONTROL2 1", "nanoKONTROL2", "nanoKONTROL2
    // 0", "nanoKONTROL2 2" and "nanoKONTROL2 3", with the duplicate " 1" skipped.
    if (lower(nano_name).find("nanokontrol") != std::string::npos) {
        std::string base = nano_name;
        if (base.size() >= 2 && (base.compare(base.size() - 2, 2, " 0") == 0 ||
                                 base.compare(base.size() - 2, 2, " 1") == 0))
            base.resize(base.size() - 2);
        add(base);
        for (int i = 0; i < 4; ++i) add(base + " " + std::to_string(i));
    }
    const std::vector<std::string> inputs = available_inputs();
    // The first candidate that is listed and opens becomes the controller input. If none does,
    // nano_in_ stays empty, since stop has already reset it.
    for (const std::string& c : candidates) {
        if (!contains(inputs, c)) continue;
        std::string error;
        auto port = RtMidiInputPort::open(c, &MidiRouter::nano_input_handler, this, error);
        if (port) {
            nano_in_ = std::move(port);
            log_debug("[MIDI] Controller input: " + c);
            return;
        }
        log_debug("[MIDI] Could not open controller input '" + c + "': " + error);
    }
    log_debug("[MIDI] Controller input '" + nano_name + "' not available");
}

void MidiRouter::stop() {
    try {
        // The panic runs while the output and clock ports are still in place; they are replaced
        // only further down.
        panic();
    } catch (...) {
        // A panic that fails must not keep the ports open.
    }
    if (nano_in_) {
        nano_in_->close();
        nano_in_.reset();
    }
    replace_out_port(nullptr, {});
    replace_clock_port(nullptr);
    outputs_.clear();
    if (synth_child_) {
        // Waits at most 1000 ms for the synthesizer child to close before dropping it.
        synth_child_->close_and_wait(std::chrono::milliseconds(1000));
        synth_child_.reset();
    }
    synth_child_watched_ = false;
    internal_synth = nullptr;
    // Since start always calls stop, the error and notice texts only ever describe the most recent
    // start.
    synth_start_error_.clear();
    synth_start_notice_.clear();
}

}  // namespace tolvo
