/*
 * Wraps one FluidSynth synthesizer for the child process. The constructor creates settings at zero
 * gain, then the synth, then starts an audio driver (the named one, or the Automatic order). Next
 * it loads the SoundFont, which must succeed, sets up effects and General MIDI programs, and
 * finally raises the gain. The MIDI-style methods forward to the library after range checks, and
 * the render methods fill interleaved stereo buffers. Library log messages go to _fs_log, and the
 * last error-level text is kept to explain a failed SoundFont load. destroy() tears down in the
 * order driver, synth, settings.
 */
#include "synth/fluid_gm_internal_synth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "synth/audio_drivers.h"
#include "synth/fs_log.h"
#include "synth/log_format.h"

namespace tolvo {
namespace {

// Zero-based index of General MIDI channel 10, which gets the percussion bank 128 in the
// constructor.
constexpr int DRUM_CHANNEL = 9;

std::string env_text(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// FluidSynth's own complaints go to our log rather than to the child's stderr.
// FluidSynth's own words for the last thing that went wrong: sfload() only
// says that it failed, its log says why ("Not a SoundFont file", ...).
std::string& last_library_error() {
    // One string for the whole process. The constructor clears it before sfload and reads it
    // afterwards.
    static std::string text;
    return text;
}

// Levels 0 to 4 are named and others print as "log". Only panic and error (levels 0 and 1) replace
// the remembered error text.
void route_library_log(int level, const char* message, void*) {
    static const char* const names[] = {"panic", "error", "warning", "info", "debug"};
    const char* name = (level >= 0 && level <= 4) ? names[level] : "log";
    if (level <= 1 && message) last_library_error() = message;
    _fs_log(std::string("[FS][fluidsynth ") + name + "] " + (message ? message : ""));
}

// Flushed after every line, so the line is not held back in stdout's buffer.
void print_line(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// fluid_settings_dupstr hands back an allocated copy. It is released with fluid_free when the
// library provides it, else with std::free. Failure or a null value gives an empty string.
std::string read_setting_text(const FluidApi& api, fluid::Settings* s, const std::string& key) {
    char* value = nullptr;
    if (api.fluid_settings_dupstr(s, key.c_str(), &value) != fluid::OK || !value) return {};
    std::string out(value);
    if (api.fluid_free) api.fluid_free(value);
    else std::free(value);
    return out;
}

bool in_midi_range(int v) { return v >= 0 && v <= 127; }

}  // namespace

// Driver from TOLVO_AUDIO_DRIVER and file name from TOLVO_AUDIO_FILE; the device is always empty.
FluidAudioOutput FluidAudioOutput::from_environment() {
    return FluidAudioOutput{env_text("TOLVO_AUDIO_DRIVER"), env_text("TOLVO_AUDIO_FILE"), {}};
}

// A set TOLVO_AUDIO_DRIVER wins outright, and its device stays empty. Otherwise the given driver
// is used, with an empty driver becoming Automatic.
FluidAudioOutput FluidAudioOutput::chosen(const std::string& driver, const std::string& device) {
    FluidAudioOutput out = from_environment();
    if (!out.driver.empty()) return out;
    out.driver = driver.empty() ? std::string(AUTOMATIC_AUDIO_DRIVER) : driver;
    out.device = device;
    return out;
}

FluidGMInternalSynth::FluidGMInternalSynth(const std::string& sf_path, int sample_rate, double gain,
                                           const FluidAudioOutput& output, const FluidApi* api) {
    if (!api) api = fluidsynth_api();
    if (!api) throw std::runtime_error("FluidSynth niet beschikbaar: " + fluidsynth_error());
    api_ = *api;
    sf_path_ = sf_path;
    target_gain_ = gain;

    // Any failure below deletes whatever was already created and rethrows, so a half-built synth
    // never escapes.
    try {
        // Only levels 0 to 3 are routed; debug messages stay with FluidSynth's default handler.
        if (api_.fluid_set_log_function)
            for (int level = 0; level <= 3; ++level) api_.fluid_set_log_function(level, route_library_log, nullptr);

        settings_ = api_.new_fluid_settings();
        if (!settings_) throw std::runtime_error("new_fluid_settings failed");
        // Silent until the requested gain is applied at the very end, so
        // that the program selection below cannot be heard half-done.
        api_.fluid_settings_setnum(settings_, "synth.gain", 0.0);
        api_.fluid_settings_setnum(settings_, "synth.sample-rate", static_cast<double>(sample_rate));
        // note_on and note_off check only that a channel is not negative; the upper limit is left
        // to this setting and the library.
        api_.fluid_settings_setint(settings_, "synth.midi-channels", 256);
        synth_ = api_.new_fluid_synth(settings_);
        if (!synth_) throw std::runtime_error("new_fluid_synth failed");

        // The driver starts while the gain is still 0, so it runs silently through the SoundFont
        // load and program selection.
        start_audio(output);

        print_line(sf_path);
        // Cleared first, so a message from an earlier failure cannot be blamed on this load.
        last_library_error().clear();
        sfid_ = api_.fluid_synth_sfload(synth_, sf_path.c_str(), 0);
        // A silent synth that reports ready would leave the user guessing;
        // a SoundFont that does not load is a failed start.
        if (sfid_ == fluid::FAILED) {
            const std::string why = last_library_error();
            throw std::runtime_error("SoundFont could not be loaded: " + sf_path +
                                     (why.empty() ? std::string() : " (FluidSynth: " + why + ")"));
        }

        set_reverb_params(0.5, 0.5, 50.0, 0.5);
        // Chorus level 0 leaves the chorus inaudible until set_chorus_params is called with a
        // level.
        set_chorus_params(0, 0.0, 0.1, 0.0, 0);
        _fs_log("FluidGMInternalSynth init, sf=" + sf_path + ", sr=" + std::to_string(sample_rate) +
                ", gain=" + real_text(gain));
        // Every channel gets bank 0, program 0, except the drum channel, which gets bank 128.
        for (int ch = 0; ch < 16; ++ch)
            api_.fluid_synth_program_select(synth_, ch, sfid_, ch == DRUM_CHANNEL ? 128 : 0, 0);
        set_gain(gain);
    } catch (...) {
        destroy();
        throw;
    }
}

FluidGMInternalSynth::~FluidGMInternalSynth() { close(); }

// An empty name keeps the library's default driver. On failure, the settings keep what was
// written, and the next attempt overwrites audio.driver. audio_driver_ changes only when the
// driver starts.
bool FluidGMInternalSynth::try_driver(const std::string& name, const std::string& wanted_device,
                                      const FluidAudioOutput& output) {
    if (!name.empty()) api_.fluid_settings_setstr(settings_, "audio.driver", name.c_str());
    // The platform default is read and written back unchanged, which pins
    // the choice FluidSynth made for this settings object.
    const std::string driver = read_setting_text(api_, settings_, "audio.driver");
    if (!driver.empty()) {
        api_.fluid_settings_setstr(settings_, "audio.driver", driver.c_str());
        const std::string key = "audio." + driver + ".device";
        // An empty wanted device reads the driver's default and writes it back unchanged; a driver
        // with no default device is left alone.
        const std::string device = wanted_device.empty() ? read_setting_text(api_, settings_, key) : wanted_device;
        if (!device.empty()) api_.fluid_settings_setstr(settings_, key.c_str(), device.c_str());
    }
    // Unconnected JACK outputs are silent; the system's playback ports are
    // where a newcomer expects the sound. Done once, at the start, so any
    // wiring the user makes afterwards stays as it is.
    if (driver == "jack") api_.fluid_settings_setint(settings_, "audio.jack.autoconnect", 1);
    // Only the file driver uses TOLVO_AUDIO_FILE. A name such as "take.raw" also sets the type to
    // raw; other names keep the library's file type.
    if (driver == "file" && !output.file_name.empty()) {
        api_.fluid_settings_setstr(settings_, "audio.file.name", output.file_name.c_str());
        if (ends_with(output.file_name, ".raw")) api_.fluid_settings_setstr(settings_, "audio.file.type", "raw");
    }
    driver_ = api_.new_fluid_audio_driver(settings_, synth_);
    if (!driver_) return false;
    audio_driver_ = driver;
    return true;
}

// "none" starts no driver, and the synth can then only be heard through render_s16 or
// render_float. A named driver gets one attempt with no fallback.
void FluidGMInternalSynth::start_audio(const FluidAudioOutput& output) {
    if (output.driver == "none") return;
    if (output.driver != AUTOMATIC_AUDIO_DRIVER) {
        if (try_driver(output.driver, output.device, output)) return;
        const std::string driver = read_setting_text(api_, settings_, "audio.driver");
        throw std::runtime_error("could not start audio driver '" + driver + "'");
    }
    const std::vector<std::string> order = automatic_driver_order(probe_desktop_sound(), offered_audio_drivers(&api_));
    std::string tried;
    for (const std::string& name : order) {
        if (try_driver(name, {}, output)) {
            // For example, "pipewire (did not start: jack)" when JACK was tried first and failed.
            _fs_log("[FS] Automatic audio driver: " + name + (tried.empty() ? "" : " (did not start: " + tried + ")"));
            return;
        }
        _fs_log("[FS] Audio driver '" + name + "' did not start");
        tried += (tried.empty() ? "" : ", ") + name;
    }
    // The order is empty when the library lists no drivers, or none that automatic_driver_order
    // accepts.
    if (order.empty()) {
        // A library that cannot list its drivers: its own default.
        if (try_driver({}, {}, output)) return;
        tried = read_setting_text(api_, settings_, "audio.driver");
    }
    throw std::runtime_error("no audio driver could start (tried " + tried + ")");
}

void FluidGMInternalSynth::set_gain(double gain) noexcept {
    if (!settings_) return;
    if (std::isnan(gain)) {
        _fs_log("[FS] ERROR set_gain: gain is not a number");
        return;
    }
    const double g = std::clamp(gain, 0.0, 2.0);
    target_gain_ = g;
    if (api_.fluid_settings_setnum(settings_, "synth.gain", g) != fluid::OK) {
        _fs_log("[FS] ERROR set_gain: synth.gain rejected " + real_text(g));
        return;
    }
    _fs_log("[FS] set_gain -> " + real_text(g));
}

void FluidGMInternalSynth::note_on(int channel, int note, int velocity) noexcept {
    if (!synth_ || channel < 0 || !in_midi_range(note) || !in_midi_range(velocity)) return;
    api_.fluid_synth_noteon(synth_, channel, note, velocity);
}

void FluidGMInternalSynth::note_off(int channel, int note) noexcept {
    if (!synth_ || channel < 0 || !in_midi_range(note)) return;
    api_.fluid_synth_noteoff(synth_, channel, note);
}

// Channel, controller and value are passed through unchecked, so the library decides what to
// accept.
void FluidGMInternalSynth::control_change(int channel, int control, int value) noexcept {
    if (!synth_) return;
    api_.fluid_synth_cc(synth_, channel, control, value);
}

void FluidGMInternalSynth::program_change(int channel, int program) noexcept {
    if (!synth_) return;
    api_.fluid_synth_program_change(synth_, channel, program);
    log_program(channel, program);
}

// Prefers fluid_synth_get_channel_info. Without it, looks up the preset name via program,
// SoundFont and preset. Failing both, it logs only the requested program number.
void FluidGMInternalSynth::log_program(int channel, int program) noexcept {
    const std::string head = "PC ch=" + std::to_string(channel) + " -> ";
    if (api_.fluid_synth_get_channel_info) {
        fluid::ChannelInfo info{};
        if (api_.fluid_synth_get_channel_info(synth_, channel, &info) == fluid::OK) {
            // Forces a terminator in case the library filled the whole name buffer.
            info.name[sizeof info.name - 1] = '\0';
            _fs_log(head + "sfid=" + std::to_string(info.sfont_id) + ", bank=" + std::to_string(info.bank) +
                    ", prog=" + std::to_string(info.program) + ", name=" + info.name);
            return;
        }
    } else if (api_.fluid_synth_get_program && api_.fluid_synth_get_sfont_by_id && api_.fluid_sfont_get_preset &&
               api_.fluid_preset_get_name) {
        int sfid = 0, bank = 0, prog = 0;
        if (api_.fluid_synth_get_program(synth_, channel, &sfid, &bank, &prog) == fluid::OK) {
            fluid::SoundFont* sfont = api_.fluid_synth_get_sfont_by_id(synth_, sfid);
            fluid::Preset* preset = sfont ? api_.fluid_sfont_get_preset(sfont, bank, prog) : nullptr;
            const char* name = preset ? api_.fluid_preset_get_name(preset) : nullptr;
            if (name) {
                _fs_log(head + "sfid=" + std::to_string(sfid) + ", bank=" + std::to_string(bank) +
                        ", prog=" + std::to_string(prog) + ", name=" + name);
                return;
            }
        }
    }
    _fs_log(head + "prog=" + std::to_string(program));
}

void FluidGMInternalSynth::pitch_bend(int channel, int value) noexcept {
    if (!synth_) return;
    // Turns a bend centred on 0 into FluidSynth's 0 to 16383 scale: 0 becomes 8192, and -8192
    // becomes 0.
    api_.fluid_synth_pitch_bend(synth_, channel, value + 8192);
}

void FluidGMInternalSynth::handle_sysex(std::size_t size) noexcept {
    _fs_log("ignore SysEx len=" + std::to_string(size));
}

void FluidGMInternalSynth::all_notes_off() noexcept {
    if (!synth_) return;
    // Sound off first, so that held and sustained voices stop at once, then
    // notes off for instruments that only honour 123.
    for (int ch = 0; ch < 16; ++ch) {
        // Controller 120 is All Sound Off and 123 is All Notes Off; only the first 16 channels are
        // reached.
        api_.fluid_synth_cc(synth_, ch, 120, 0);
        api_.fluid_synth_cc(synth_, ch, 123, 0);
    }
}

void FluidGMInternalSynth::set_reverb_params(double room, double damping, double width, double level) noexcept {
    if (!synth_) return;
    print_line("[FS] set_reverb_params called " + real_text(room) + " " + real_text(damping) + " " +
               real_text(width) + " " + real_text(level));
    _fs_log("AUDIO cmd received: " + real_text(room) + ", " + real_text(damping) + ", " + real_text(width) +
            ", " + real_text(level));
    // std::clamp lets NaN through unchanged, so NaN values are refused before clamping.
    if (std::isnan(room) || std::isnan(damping) || std::isnan(width) || std::isnan(level)) {
        _fs_log("[FS] ERROR set_reverb_params: value is not a number");
        return;
    }
    room = std::clamp(room, 0.0, 1.0);
    damping = std::clamp(damping, 0.0, 1.0);
    width = std::clamp(width, 0.0, 100.0);
    level = std::clamp(level, 0.0, 1.0);
    api_.fluid_settings_setint(settings_, "synth.reverb.active", 1);
    // Uses fluid_synth_set_reverb when bound, otherwise the _full variant with every parameter
    // flag set.
    const int rc = api_.fluid_synth_set_reverb
                       ? api_.fluid_synth_set_reverb(synth_, room, damping, width, level)
                       : api_.fluid_synth_set_reverb_full(synth_, fluid::REVERB_SET_ALL, room, damping, width, level);
    if (rc != fluid::OK) {
        _fs_log("[FS] ERROR set_reverb_params: FluidSynth rejected the reverb values");
        return;
    }
    _fs_log("[FS] set_reverb: room=" + fixed_text(room, 2) + ", damping=" + fixed_text(damping, 2) +
            ", width=" + fixed_text(width, 1) + ", level=" + fixed_text(level, 2));
}

void FluidGMInternalSynth::set_chorus_params(int nr, double level, double speed, double depth, int type) noexcept {
    if (!synth_) return;
    print_line("[FS] set_chorus_params called " + real_text(level) + " " + real_text(speed) + " " +
               real_text(depth) + " " + std::to_string(type));
    if (std::isnan(level) || std::isnan(speed) || std::isnan(depth)) {
        _fs_log("[FS] ERROR set_chorus_params: value is not a number");
        return;
    }
    nr = std::clamp(nr, 0, 16);
    level = std::clamp(level, 0.0, 10.0);
    speed = std::clamp(speed, 0.1, 5.0);
    depth = std::clamp(depth, 0.0, 21.0);
    // Any type other than 1 is treated as 0.
    type = type == 1 ? 1 : 0;
    api_.fluid_settings_setint(settings_, "synth.chorus.active", 1);
    const int rc = api_.fluid_synth_set_chorus
                       ? api_.fluid_synth_set_chorus(synth_, nr, level, speed, depth, type)
                       : api_.fluid_synth_set_chorus_full(synth_, fluid::CHORUS_SET_ALL, nr, level, speed, depth, type);
    if (rc != fluid::OK) {
        _fs_log("[FS] ERROR set_chorus_params: FluidSynth rejected the chorus values");
        return;
    }
    _fs_log("[FS] set_chorus: nr=" + std::to_string(nr) + ", level=" + fixed_text(level, 2) +
            ", speed=" + fixed_text(speed, 2) + ", depth=" + fixed_text(depth, 1) + ", type=" + std::to_string(type));
}

bool FluidGMInternalSynth::render_s16(std::int16_t* interleaved, int frames) noexcept {
    if (!synth_ || frames < 0) return false;
    // Left samples go at even indices and right samples at odd ones, so the buffer must hold 2 *
    // frames values. Zero frames is accepted.
    return api_.fluid_synth_write_s16(synth_, frames, interleaved, 0, 2, interleaved, 1, 2) == fluid::OK;
}

bool FluidGMInternalSynth::render_float(float* interleaved, int frames) noexcept {
    if (!synth_ || frames < 0) return false;
    return api_.fluid_synth_write_float(synth_, frames, interleaved, 0, 2, interleaved, 1, 2) == fluid::OK;
}

// Stops all notes before tearing down; after the first call synth_ is null and further calls do
// nothing.
void FluidGMInternalSynth::close() noexcept {
    if (!synth_) return;
    all_notes_off();
    destroy();
}

void FluidGMInternalSynth::destroy() noexcept {
    // The driver first: it renders from the synth on its own thread.
    if (driver_) api_.delete_fluid_audio_driver(driver_);
    if (synth_) api_.delete_fluid_synth(synth_);
    if (settings_) api_.delete_fluid_settings(settings_);
    // Nulled so that a later destroy() or close() finds nothing to delete twice.
    driver_ = nullptr;
    synth_ = nullptr;
    settings_ = nullptr;
}

}  // namespace tolvo
