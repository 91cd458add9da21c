/*
 * Loads the FluidSynth shared library at run time and fills a FluidApi table from its exported
 * symbols, using one set of open, lookup, close and path helpers per platform under a shared bind
 * step. The public queries all read one cached FluidDiscovery that discovered() builds exactly
 * once per process under std::call_once, applying the run mode that fluidsynth_configure stored
 * beforehand. The table handed out is a pointer into that cached result, so it stays valid until
 * the process ends.
 */
#include "synth/fluidsynth_binding.h"

#include <cstdlib>
#include <mutex>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#if defined(__linux__)
#include <link.h>
#endif
#endif

namespace tolvo {
namespace {

#if defined(_WIN32)
using LibHandle = HMODULE;

// The first conversion only measures the UTF-8 path, and its count includes the terminator.
// Converting to UTF-16 lets LoadLibraryW take paths outside the ANSI code page.
LibHandle open_library(const std::string& path, std::string& error) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? n : 0, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), n);
    HMODULE h = LoadLibraryW(wide.c_str());
    if (!h) error = "OSError: LoadLibrary failed for " + path + " (error " + std::to_string(GetLastError()) + ")";
    return h;
}
void* find_symbol(LibHandle h, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(h, name));
}
void close_library(LibHandle h) { FreeLibrary(h); }
// Reports the file the handle really came from, so a bare name found by the search order becomes a
// full path. A zero result, or one that fills the whole buffer, returns the fallback instead.
std::string loaded_path(LibHandle h, const std::string& fallback) {
    wchar_t buf[MAX_PATH];
    const DWORD n = GetModuleFileNameW(h, buf, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return fallback;
    const int len = WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    std::string out(len, '\0');
    WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), out.data(), len, nullptr, nullptr);
    return out;
}
#else
using LibHandle = void*;

// RTLD_NOW resolves every symbol at load time, so a library with unresolved dependencies fails
// here with dlerror's text rather than at a later call.
LibHandle open_library(const std::string& path, std::string& error) {
    // RTLD_LOCAL: the library's symbols must not satisfy anyone else's lookups.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = dlerror();
        error = e ? e : ("cannot load " + path);
    }
    return h;
}
void* find_symbol(LibHandle h, const char* name) { return dlsym(h, name); }
void close_library(LibHandle h) { dlclose(h); }
// On Linux the link map names the file the loader actually chose, turning "libfluidsynth.so.3"
// into the full path given to child processes. On other systems, or when the map has no name, the
// fallback is returned.
std::string loaded_path(LibHandle h, const std::string& fallback) {
#if defined(__linux__)
    link_map* map = nullptr;
    if (dlinfo(h, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && map->l_name[0]) return map->l_name;
#endif
    (void)h;
    return fallback;
}
#endif

// Only the first missing required name is kept, so the error names one function. The return value
// lets the caller fall back to another symbol when an optional one is absent.
template <typename Fn>
bool bind(LibHandle h, const char* name, Fn& slot, bool required, std::string& missing) {
    slot = reinterpret_cast<Fn>(find_symbol(h, name));
    if (!slot && required && missing.empty()) missing = name;
    return slot != nullptr;
}

struct ModuleState {
    std::once_flag once;
    std::mutex config_mutex;
    bool packaged = false;
    std::string resource_dir;
    FluidDiscovery result;
};

// A function-local static, so the state exists on first use whatever the order of static
// initialisation across files.
ModuleState& module() {
    static ModuleState s;
    return s;
}

// Inside the once-only step the configured run mode overrides packaged, and a non-empty configured
// resource_dir replaces the working directory. Calls to fluidsynth_configure after this step
// change the stored fields but never the cached result.
const FluidDiscovery& discovered() {
    ModuleState& m = module();
    std::call_once(m.once, [&m] {
        FluidDiscoveryInputs in = fluidsynth_inputs_from_process();
        {
            std::lock_guard<std::mutex> lock(m.config_mutex);
            in.packaged = m.packaged;
            if (!m.resource_dir.empty()) in.resource_dir = m.resource_dir;
        }
        m.result = discover_fluidsynth(in);
    });
    return m.result;
}

}  // namespace

bool bind_fluidsynth_library(const std::string& path, FluidApi& api, std::string& resolved_path,
                             std::string& error) {
    LibHandle h = open_library(path, error);
    if (!h) return false;

    // Binding into a scratch table leaves the caller's api untouched unless every required
    // function was found.
    FluidApi t;
    std::string missing;
    bind(h, "new_fluid_settings", t.new_fluid_settings, true, missing);
    bind(h, "delete_fluid_settings", t.delete_fluid_settings, true, missing);
    bind(h, "fluid_settings_setnum", t.fluid_settings_setnum, true, missing);
    bind(h, "fluid_settings_getnum", t.fluid_settings_getnum, true, missing);
    bind(h, "fluid_settings_setint", t.fluid_settings_setint, true, missing);
    bind(h, "fluid_settings_getint", t.fluid_settings_getint, true, missing);
    bind(h, "fluid_settings_setstr", t.fluid_settings_setstr, true, missing);
    bind(h, "fluid_settings_dupstr", t.fluid_settings_dupstr, true, missing);
    bind(h, "fluid_free", t.fluid_free, false, missing);
    bind(h, "fluid_settings_foreach_option", t.fluid_settings_foreach_option, false, missing);
    bind(h, "new_fluid_synth", t.new_fluid_synth, true, missing);
    bind(h, "delete_fluid_synth", t.delete_fluid_synth, true, missing);
    bind(h, "new_fluid_audio_driver", t.new_fluid_audio_driver, true, missing);
    bind(h, "delete_fluid_audio_driver", t.delete_fluid_audio_driver, true, missing);
    bind(h, "fluid_synth_sfload", t.fluid_synth_sfload, true, missing);
    bind(h, "fluid_synth_noteon", t.fluid_synth_noteon, true, missing);
    bind(h, "fluid_synth_noteoff", t.fluid_synth_noteoff, true, missing);
    bind(h, "fluid_synth_cc", t.fluid_synth_cc, true, missing);
    bind(h, "fluid_synth_program_change", t.fluid_synth_program_change, true, missing);
    bind(h, "fluid_synth_pitch_bend", t.fluid_synth_pitch_bend, true, missing);
    bind(h, "fluid_synth_program_select", t.fluid_synth_program_select, true, missing);
    bind(h, "fluid_synth_get_channel_info", t.fluid_synth_get_channel_info, false, missing);
    bind(h, "fluid_synth_get_program", t.fluid_synth_get_program, false, missing);
    bind(h, "fluid_synth_get_sfont_by_id", t.fluid_synth_get_sfont_by_id, false, missing);
    bind(h, "fluid_sfont_get_preset", t.fluid_sfont_get_preset, false, missing);
    bind(h, "fluid_preset_get_name", t.fluid_preset_get_name, false, missing);
    bind(h, "fluid_synth_write_s16", t.fluid_synth_write_s16, true, missing);
    bind(h, "fluid_synth_write_float", t.fluid_synth_write_float, true, missing);
    bind(h, "fluid_set_log_function", t.fluid_set_log_function, false, missing);
    // The *_full form becomes required only when the plain call is absent, so a library needs one
    // of each pair. A library with neither reports the *_full name as missing.
    if (!bind(h, "fluid_synth_set_reverb", t.fluid_synth_set_reverb, false, missing))
        bind(h, "fluid_synth_set_reverb_full", t.fluid_synth_set_reverb_full, true, missing);
    if (!bind(h, "fluid_synth_set_chorus", t.fluid_synth_set_chorus, false, missing))
        bind(h, "fluid_synth_set_chorus_full", t.fluid_synth_set_chorus_full, true, missing);

    if (!missing.empty()) {
        error = "AttributeError: " + path + " lacks " + missing;
        close_library(h);
        return false;
    }
    // The handle stays open for the life of the process: the table points into it.
    resolved_path = loaded_path(h, path);
    api = t;
    return true;
}

bool fluidsynth_available() { return discovered().available; }

std::string fluidsynth_error() { return discovered().error; }

// Null when discovery failed; otherwise the address is fixed, since the cached result is never
// rebuilt.
const FluidApi* fluidsynth_api() {
    const FluidDiscovery& d = discovered();
    return d.available ? &d.api : nullptr;
}

std::string fluidsynth_library_path() { return discovered().library_path; }

// The lock pairs with the one discovered() takes while copying these fields, so a first query that
// races this call reads either the old or the new values, never a half-written string.
void fluidsynth_configure(bool packaged, const std::string& resource_dir) {
    ModuleState& m = module();
    std::lock_guard<std::mutex> lock(m.config_mutex);
    m.packaged = packaged;
    m.resource_dir = resource_dir;
}

}  // namespace tolvo
