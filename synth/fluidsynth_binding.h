#pragma once
// Run-time binding of the FluidSynth library (libfluidsynth.so.3 on Linux).
//
// The program never links FluidSynth: users need only its runtime package,
// and a machine without it still runs the program, just without the internal
// synthesizer. The prototypes below are written here by hand after the
// FluidSynth 2.x C API; handles are opaque.
//
// Discovery runs once per process, on the first call of any query below, and
// is thread-safe. Its lines go to fluidsynth.log.
//
// Linux rule: when FLUIDSYNTH_LIBRARY is set it names the library to load and
// nothing else is tried, so that a wrong path shows up as an error instead of
// silently picking another copy; when it is unset the system's
// libfluidsynth.so.3 is loaded. Windows and macOS follow their own search
// rules (fluidsynth_discovery.cpp).

#include <string>
#include <vector>

namespace tolvo {

namespace fluid {
struct Settings;
struct Synth;
struct AudioDriver;
struct SoundFont;
struct Preset;
using LogFunction = void (*)(int level, const char* message, void* data);

// FluidSynth 1.x channel info record, only used when the library has
// fluid_synth_get_channel_info (it was removed in 2.0).
struct ChannelInfo {
    int assigned : 1;
    int sfont_id;
    int bank;
    int program;
    char name[32];
    char reserved[32];
};

constexpr int OK = 0;
constexpr int FAILED = -1;
constexpr int REVERB_SET_ALL = 0x0F;
constexpr int CHORUS_SET_ALL = 0x1F;
}  // namespace fluid

// The library's functions. Entries marked optional may be null; all others
// are present whenever a table is handed out. A test may fill a table with
// its own functions to observe what the wrapper calls.
struct FluidApi {
    fluid::Settings* (*new_fluid_settings)() = nullptr;
    void (*delete_fluid_settings)(fluid::Settings*) = nullptr;
    int (*fluid_settings_setnum)(fluid::Settings*, const char*, double) = nullptr;
    int (*fluid_settings_getnum)(fluid::Settings*, const char*, double*) = nullptr;
    int (*fluid_settings_setint)(fluid::Settings*, const char*, int) = nullptr;
    int (*fluid_settings_getint)(fluid::Settings*, const char*, int*) = nullptr;
    int (*fluid_settings_setstr)(fluid::Settings*, const char*, const char*) = nullptr;
    int (*fluid_settings_dupstr)(fluid::Settings*, const char*, char**) = nullptr;
    // optional: the choices a string setting offers (audio drivers, devices)
    void (*fluid_settings_foreach_option)(fluid::Settings*, const char*, void*,
                                          void (*)(void*, const char*, const char*)) = nullptr;
    void (*fluid_free)(void*) = nullptr;  // optional (2.1.1+); else free()

    fluid::Synth* (*new_fluid_synth)(fluid::Settings*) = nullptr;
    void (*delete_fluid_synth)(fluid::Synth*) = nullptr;
    fluid::AudioDriver* (*new_fluid_audio_driver)(fluid::Settings*, fluid::Synth*) = nullptr;
    void (*delete_fluid_audio_driver)(fluid::AudioDriver*) = nullptr;

    int (*fluid_synth_sfload)(fluid::Synth*, const char*, int) = nullptr;
    int (*fluid_synth_noteon)(fluid::Synth*, int, int, int) = nullptr;
    int (*fluid_synth_noteoff)(fluid::Synth*, int, int) = nullptr;
    int (*fluid_synth_cc)(fluid::Synth*, int, int, int) = nullptr;
    int (*fluid_synth_program_change)(fluid::Synth*, int, int) = nullptr;
    int (*fluid_synth_pitch_bend)(fluid::Synth*, int, int) = nullptr;
    int (*fluid_synth_program_select)(fluid::Synth*, int, int, int, int) = nullptr;

    // Channel info for the program-change log line: either the 1.x call or
    // the 2.x chain below it (both optional).
    int (*fluid_synth_get_channel_info)(fluid::Synth*, int, fluid::ChannelInfo*) = nullptr;
    int (*fluid_synth_get_program)(fluid::Synth*, int, int*, int*, int*) = nullptr;
    fluid::SoundFont* (*fluid_synth_get_sfont_by_id)(fluid::Synth*, int) = nullptr;
    fluid::Preset* (*fluid_sfont_get_preset)(fluid::SoundFont*, int, int) = nullptr;
    const char* (*fluid_preset_get_name)(fluid::Preset*) = nullptr;

    // Effects: the plain calls, or the *_full forms of libraries that lack
    // them. A table always has one of each pair.
    int (*fluid_synth_set_reverb)(fluid::Synth*, double, double, double, double) = nullptr;
    int (*fluid_synth_set_reverb_full)(fluid::Synth*, int, double, double, double, double) = nullptr;
    int (*fluid_synth_set_chorus)(fluid::Synth*, int, double, double, double, int) = nullptr;
    int (*fluid_synth_set_chorus_full)(fluid::Synth*, int, int, double, double, double, int) = nullptr;

    int (*fluid_synth_write_s16)(fluid::Synth*, int, void*, int, int, void*, int, int) = nullptr;
    int (*fluid_synth_write_float)(fluid::Synth*, int, void*, int, int, void*, int, int) = nullptr;
    fluid::LogFunction (*fluid_set_log_function)(int, fluid::LogFunction, void*) = nullptr;  // optional
};

// Module state, fixed by the one discovery of the process.
bool fluidsynth_available();            // FLUIDSYNTH_AVAILABLE
std::string fluidsynth_error();         // FLUIDSYNTH_ERROR; empty after a success
const FluidApi* fluidsynth_api();       // null when not available
// Full path of the bound library file; a child process is given it as
// FLUIDSYNTH_LIBRARY so that it binds the very same file.
std::string fluidsynth_library_path();

// Run mode for the Windows and macOS search rules. Call before the first
// query (from main); later calls have no effect. Linux ignores it.
void fluidsynth_configure(bool packaged, const std::string& resource_dir);

// --- Discovery with explicit inputs (the module state uses the process's) ---

struct FluidDiscoveryInputs {
    std::string label = "eerste poging";
    bool packaged = false;
    bool preset_set = false;          // FLUIDSYNTH_LIBRARY present in the environment
    std::string preset;               // its value
    // Linux: library names tried when no preset is given.
    std::vector<std::string> system_libraries = {"libfluidsynth.so.3"};
    std::string exe_path;             // Windows/macOS rules only
    std::string resource_dir;
};

struct FluidDiscovery {
    bool available = false;
    std::string error;
    std::string library_path;
    FluidApi api;
};

FluidDiscoveryInputs fluidsynth_inputs_from_process();
// Runs one discovery attempt and logs it. Does not touch the module state.
FluidDiscovery discover_fluidsynth(const FluidDiscoveryInputs& in);

// Loads `path` (a file path or a name for the system's search) and fills the
// table. Returns false with `error` set when the file does not load or a
// required function is missing.
bool bind_fluidsynth_library(const std::string& path, FluidApi& api, std::string& resolved_path,
                             std::string& error);

}  // namespace tolvo
