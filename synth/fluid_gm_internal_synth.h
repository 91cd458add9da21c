#pragma once
// FluidGMInternalSynth: one FluidSynth synth with its own audio output and
// one SoundFont, General MIDI programs on all 16 channels, MIDI channel
// events passed through one to one. Parameters are clamped to the ranges
// FluidSynth accepts; clamps, effect changes and program changes are logged
// to fluidsynth.log.
//
// Thread: one thread only (the synth child's command loop, or a test). The
// wrapper has no locks; FluidSynth synchronises its own audio thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "synth/fluidsynth_binding.h"

namespace tolvo {

// Which audio output the synth opens.
struct FluidAudioOutput {
    // "" = FluidSynth's default driver for the platform; "none" = no driver
    // at all (offline rendering with render_s16/render_float); "auto" = the
    // drivers in the order automatic_driver_order gives, the first that
    // starts; any other text is a FluidSynth driver name ("file", "jack", ...).
    // The jack driver connects its outputs to the system's playback ports
    // when it starts; connections made later by the user are left alone.
    std::string driver;
    // For the "file" driver: the file to write ("audio.file.name"). A name
    // ending in ".raw" is written as raw interleaved 16-bit stereo.
    std::string file_name;
    // The driver's device ("audio.<driver>.device"); empty: its default.
    std::string device{};

    // TOLVO_AUDIO_DRIVER and TOLVO_AUDIO_FILE, so that tests and JACK users
    // can choose the output of a child they do not construct themselves.
    static FluidAudioOutput from_environment();
    // The environment's choice when TOLVO_AUDIO_DRIVER is set, else
    // `driver` and `device` (the performer's choice in the audio panel).
    static FluidAudioOutput chosen(const std::string& driver, const std::string& device);
};

class FluidGMInternalSynth {
public:
    // Throws std::runtime_error when FluidSynth is not available ("niet
    // beschikbaar"), or when settings, synth, audio driver or SoundFont
    // cannot be created. `api` replaces the bound library (tests).
    explicit FluidGMInternalSynth(const std::string& sf_path, int sample_rate = 44100, double gain = 0.5,
                                  const FluidAudioOutput& output = FluidAudioOutput::from_environment(),
                                  const FluidApi* api = nullptr);
    ~FluidGMInternalSynth();
    FluidGMInternalSynth(const FluidGMInternalSynth&) = delete;
    FluidGMInternalSynth& operator=(const FluidGMInternalSynth&) = delete;

    void set_gain(double gain) noexcept;
    void note_on(int channel, int note, int velocity) noexcept;
    void note_off(int channel, int note) noexcept;
    void control_change(int channel, int control, int value) noexcept;
    void program_change(int channel, int program) noexcept;
    void pitch_bend(int channel, int value) noexcept;  // signed, -8192..+8191
    void handle_sysex(std::size_t size) noexcept;     // logged, otherwise ignored
    void all_notes_off() noexcept;
    void set_reverb_params(double room, double damping, double width, double level) noexcept;
    void set_chorus_params(int nr, double level, double speed, double depth, int type) noexcept;
    // All notes off, then the driver, synth and settings are destroyed.
    // Idempotent; every other call is a no-op afterwards.
    void close() noexcept;

    // Offline rendering into interleaved stereo; returns false on failure.
    // Meant for the "none" driver: with a live driver both would pull audio.
    bool render_s16(std::int16_t* interleaved, int frames) noexcept;
    bool render_float(float* interleaved, int frames) noexcept;

    const std::string& sf_path() const { return sf_path_; }
    // The driver that plays ("" for none).
    const std::string& audio_driver() const { return audio_driver_; }
    double target_gain() const { return target_gain_; }
    int sfid() const { return sfid_; }
    const FluidApi& api() const { return api_; }
    fluid::Settings* settings() const { return settings_; }
    fluid::Synth* synth() const { return synth_; }

private:
    void start_audio(const FluidAudioOutput& output);
    bool try_driver(const std::string& driver, const std::string& device, const FluidAudioOutput& output);
    void destroy() noexcept;
    void log_program(int channel, int program) noexcept;

    FluidApi api_;
    std::string sf_path_;
    double target_gain_ = 0.0;
    int sfid_ = fluid::FAILED;
    fluid::Settings* settings_ = nullptr;
    fluid::Synth* synth_ = nullptr;
    fluid::AudioDriver* driver_ = nullptr;
    std::string audio_driver_;
};

}  // namespace tolvo
