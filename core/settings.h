#pragma once
// The user settings and their file settings.xml.
//
// The process-wide settings (`settings()`) are loaded once by init_core and
// then read and changed on the GUI thread only; whoever changes a value that
// should outlive the run calls save_settings(settings()). The one exception is
// the remote-control token, which the lyrics server thread reads through
// control_token_snapshot().
//
// The control token is a secret: nothing here logs it, and nobody else should.

#include <QString>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/tolvo_core.h"

namespace tolvo {

// Raw values of the audio panel's controls.
struct AudioSettings {
    int reverb_room = 60;
    int reverb_damp = 30;
    int reverb_width = 80;
    int reverb_level = 40;
    int chorus_nr = 3;
    int chorus_level = 30;
    int chorus_speed = 30;
    int chorus_depth = 40;
    int chorus_type = 0;
    int gain = 40;
    std::string output_device;  // carried from load to save; no control sets it
    // The internal synthesizer's audio driver ("auto" or empty: Automatic)
    // and its device (empty: the driver's default). Newer than the rest:
    // older files read as Automatic.
    std::string audio_driver = "auto";
    std::string audio_device;
};

// The window's colours: as the desktop's, or always light or dark.
enum class ThemeChoice { system, light, dark };

// The defaults are those of a first start without a settings file.
struct Settings {
    std::vector<int> family_cc{0, 1, 2, 3, 4, 5, 6, 7};  // carried from load to save only
    std::string midi_input;
    std::string midi_output;                // the chosen output, the first one when several are chosen
    std::vector<std::string> midi_outputs;  // every chosen output when several are chosen
    bool double_click_plays = true;
    bool normalize_volumes = true;
    bool continuous_play = true;
    bool fader_pickup = true;  // the surface's faders pick up the on-screen value before they act
    std::string gm_soundfont_path;
    AudioSettings audio;
    // Channels the performer switched off for every song. In the file: one
    // `channel` child (0-15) per channel that is off; a file from before the
    // element existed reads as none off.
    std::array<bool, 16> channel_always_off{};
    std::string control_token;
    // In the file: "system", "light" or "dark"; absent or anything else
    // reads as system.
    ThemeChoice theme = ThemeChoice::system;
    // Ableton Link: join the session on the network, and follow the tempo
    // other peers set. In the file: "link" and "link_follow"; absent reads
    // as off.
    bool link_enabled = false;
    bool link_follow = false;
    // Where the MIDI beat clock goes: a listed output, the own virtual clock
    // output ("TOLVO_CLOCK"), or empty for none. In the file: "clock_output";
    // absent reads as none.
    std::string clock_output;
};

// Reads `path`. A missing file gives the first-start defaults. A file that
// cannot be read or is not well-formed XML also gives them; it is moved aside
// as settings.xml.bad (numbered when that exists) so that the next save cannot
// destroy it, and the move is logged. Values inside a well-formed file are
// read leniently; a bad value falls back to its default and never fails the
// load. When the file was damaged and `damaged_kept_as` is given, it receives
// the name of the kept copy, or an empty name when the file could not be
// moved; otherwise it is left alone.
Settings load_settings(const QString& path = settings_path(), std::optional<QString>* damaged_kept_as = nullptr);

// Writes every key to `path` in one piece: the
// previous file stays whole until the new one is complete. Throws
// std::runtime_error when the file cannot be written.
void save_settings(const Settings& s, const QString& path = settings_path());

// The process-wide settings. Thread: GUI only.
Settings& settings();

// Saves settings() to the settings file; a failure is logged, not thrown:
// a switch the performer flips on stage works whether or not it is stored.
// Returns whether it was saved. Thread: GUI.
bool store_settings_logged();

// Loads `path` into settings() and publishes its control token. Called once by
// init_core.
void init_process_settings(const QString& path);

// When the file init_process_settings read was damaged: where it was kept (an
// empty name when it could not be moved). The answer is handed out once, so
// the user hears of a damaged file at the start that found it and not again;
// a copy left over from an earlier start is never reported. Thread: GUI.
std::optional<QString> take_settings_damage();

// The control token as loaded (or last set with set_control_token). Thread: any.
std::string control_token_snapshot();

// Changes the token in settings() and in the snapshot. Thread: GUI.
void set_control_token(const std::string& token);

}  // namespace tolvo
