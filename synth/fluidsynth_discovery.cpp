// Finding the FluidSynth library file. The Windows and macOS rules follow the
// installed application's layout (a DLL beside the executable, a dylib in the
// bundle's Frameworks folder); Linux trusts the system's loader.
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "synth/fluidsynth_binding.h"
#include "synth/fs_log.h"

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace tolvo {
namespace {

namespace fs = std::filesystem;

// present tells an unset variable apart from one set to the empty string; both cases return an
// empty string.
std::string env_value(const char* name, bool* present = nullptr) {
    const char* v = std::getenv(name);
    if (present) *present = v != nullptr;
    return v ? std::string(v) : std::string();
}

#if defined(_WIN32) || defined(__APPLE__)

// An empty path counts as missing without touching the file system. File system errors come back
// through ec as false instead of throwing.
bool file_exists(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(fs::path(p), ec);
}

// Overwrites any earlier value in this process's environment, so later lookups here and any child
// started afterwards see the new path.
void set_env(const char* name, const std::string& value) {
#if defined(_WIN32)
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const char* platform_name() {
#if defined(_WIN32)
    return "win32";
#else
    return "darwin";
#endif
}

#if defined(_WIN32)
std::wstring widen(const std::string& s) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    std::wstring w(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
    return w;
}
// SetDllDirectoryW keeps a single extra folder, so each call replaces the one set before; the last
// call before a load decides which folder is searched.
void add_dll_directory(const std::string& dir) {
    // Failures are ignored: a missing folder only narrows the search.
    SetDllDirectoryW(widen(dir).c_str());
}
#endif

// The system's own answer to "where is library `name`" (empty: not found).
std::string system_lookup(const std::string& name) {
#if defined(_WIN32)
    // Splits PATH on ';' and tries each folder with the name as given and then with ".dll"
    // appended; the first existing file wins. For PATH "C:\a;;C:\b" and name "fluidsynth" the
    // order is C:\a\fluidsynth, C:\a\fluidsynth.dll, C:\b\fluidsynth, C:\b\fluidsynth.dll, and the
    // empty piece between the semicolons is skipped.
    std::string path = env_value("PATH");
    size_t start = 0;
    // After a trailing ';' start equals path.size(), which yields one final empty piece that is
    // skipped. The loop ends on the piece that has no ';' after it.
    while (start <= path.size()) {
        const size_t end = path.find(';', start);
        const std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty()) {
            for (const std::string& cand : {name, name + ".dll"}) {
                const std::string full = (fs::path(dir) / cand).string();
                if (file_exists(full)) return full;
            }
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
#else
    // Searches the folders of DYLD_LIBRARY_PATH, then DYLD_FALLBACK_LIBRARY_PATH, then three fixed
    // folders; an unset variable adds nothing. For name "libfluidsynth" the candidates in each
    // folder are "liblibfluidsynth.dylib" and then "libfluidsynth.dylib".
    std::vector<std::string> dirs;
    for (const char* var : {"DYLD_LIBRARY_PATH", "DYLD_FALLBACK_LIBRARY_PATH"}) {
        std::string v = env_value(var);
        size_t start = 0;
        while (!v.empty() && start <= v.size()) {
            const size_t end = v.find(':', start);
            dirs.push_back(v.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    for (const char* d : {"/usr/local/lib", "/opt/homebrew/lib", "/usr/lib"}) dirs.push_back(d);
    for (const std::string& dir : dirs) {
        if (dir.empty()) continue;
        for (const std::string& cand : {"lib" + name + ".dylib", name + ".dylib"}) {
            const std::string full = (fs::path(dir) / cand).string();
            if (file_exists(full)) return full;
        }
    }
    return {};
#endif
}

// How FLUIDSYNTH_LIBRARY steers lookup_library: none ignores it, dev uses it only when the file
// exists, and frozen uses any non-empty value as it stands.
enum class Redirect { none, dev, frozen };

// Library lookup with the FLUIDSYNTH_LIBRARY redirection in force.
std::string lookup_library(const std::string& name, Redirect redirect) {
    const std::string l = lower(name);
    // Only names that start with "fluidsynth" or "libfluidsynth", in any letter case, are
    // redirected. Every name that bind_by_lookup tries matches, so the redirect applies to each of
    // them.
    const bool ours = l.rfind("fluidsynth", 0) == 0 || l.rfind("libfluidsynth", 0) == 0;
    if (ours && redirect != Redirect::none) {
        bool present = false;
        const std::string lib = env_value("FLUIDSYNTH_LIBRARY", &present);
        // The frozen value is returned without checking that the file exists, so a wrong path
        // surfaces later as the load error from bind_fluidsynth_library.
        if (redirect == Redirect::frozen && present && !lib.empty()) {
            _fs_log("[FS] find_library(" + name + ") -> " + lib + " [frozen]");
            return lib;
        }
        // In dev mode an unset, empty or non-existing path is logged, and the search falls through
        // to the system lookup.
        if (redirect == Redirect::dev) {
            if (file_exists(lib)) {
                _fs_log("[FS] find_library(" + name + ") -> " + lib + " [dev]");
                return lib;
            }
            _fs_log("[FS] FLUIDSYNTH_LIBRARY ontbreekt of bestaat niet; systeem-lookup voor " + name);
        }
    }
    return system_lookup(name);
}

// Binds into a throwaway table only to log whether the file loads. On success the library stays
// loaded, because bind_fluidsynth_library keeps its handle open.
void dry_run(const std::string& path, const char* mode) {
    FluidApi scratch;
    std::string resolved, error;
    if (bind_fluidsynth_library(path, scratch, resolved, error))
        _fs_log(std::string("[FS] Proefload OK [") + mode + "]: " + path);
    else
        _fs_log(std::string("[FS] Proefload faalde [") + mode + "]: " + error);
}

// Step 7: bind through the (possibly redirected) lookup; the first name the
// lookup answers decides.
FluidDiscovery bind_by_lookup(const FluidDiscoveryInputs& in, Redirect redirect, const char* mode) {
    FluidDiscovery d;
#if defined(_WIN32)
    std::error_code ec;
    // The working directory becomes the extra DLL folder, replacing any folder set earlier, before
    // any name is looked up.
    add_dll_directory(fs::current_path(ec).string());
#endif
    std::string chosen;
    // With Redirect::frozen and FLUIDSYNTH_LIBRARY set, the very first name already returns that
    // path, so no folder search happens. If the resolved file then fails to bind, no later name is
    // tried.
    for (const char* name : {"fluidsynth", "libfluidsynth", "libfluidsynth-3", "libfluidsynth-2", "libfluidsynth-1"}) {
        chosen = lookup_library(name, redirect);
        if (!chosen.empty()) break;
    }
    if (chosen.empty()) {
        d.error = "ImportError: Couldn't find the FluidSynth library.";
    } else if (bind_fluidsynth_library(chosen, d.api, d.library_path, d.error)) {
        d.available = true;
        d.error.clear();
        _fs_log("[FS] fluidsynth geladen (" + in.label + ") [" + mode + "]: " + d.library_path);
        return d;
    }
    // Every failure path returns a table with all entries null.
    d.api = FluidApi{};
    _fs_log("[FS] Import fluidsynth faalde (" + in.label + ") [" + mode + "]: " + d.error);
    return d;
}

// _init_fluidsynth_env of the installed application.
void init_fluidsynth_env(const FluidDiscoveryInputs& in) {
    // An already present FLUIDSYNTH_LIBRARY, even an empty one, is kept as it is. Otherwise the
    // first existing candidate is chosen, and when none exists the variable stays unset and the
    // function returns early.
    const fs::path exe_dir = fs::path(in.exe_path).parent_path();
    _fs_log(std::string("[FS] _init_fluidsynth_env platform=") + platform_name() +
            " frozen=" + (in.packaged ? "True" : "False") + " exe=" + in.exe_path);
    bool present = false;
    const std::string pre = env_value("FLUIDSYNTH_LIBRARY", &present);
    std::string chosen;
    if (present) {
        _fs_log("[FS] FLUIDSYNTH_LIBRARY al gezet: " + pre);
        chosen = pre;
    } else {
        std::vector<fs::path> candidates;
#if defined(__APPLE__)
        _fs_log("[FS] Frozen app: FLUIDSYNTH_LIBRARY zetten naar dylib in app bundle.");
        // For an executable at App/Contents/MacOS/prog, the bundle's App/Contents/Frameworks
        // folder is searched before the executable's own folder.
        for (const fs::path& dir : {exe_dir.parent_path() / "Frameworks", exe_dir})
            for (const char* n : {"libfluidsynth.3.dylib", "libfluidsynth.dylib"}) candidates.push_back(dir / n);
#else
        _fs_log("[FS] Windows frozen exe_dir = " + exe_dir.string());
        _fs_log("[FS] Windows frozen resource_dir = " + in.resource_dir);
        // The executable's folder becomes both the extra DLL folder and the working directory. The
        // executable's folder is then searched before resource_dir, which was fixed from the
        // earlier working directory.
        add_dll_directory(exe_dir.string());
        std::error_code ec;
        // Changing the working directory affects the whole process; a failure lands in ec and is
        // ignored.
        fs::current_path(exe_dir, ec);
        for (const fs::path& dir : {exe_dir, fs::path(in.resource_dir)})
            for (const char* n : {"libfluidsynth-3.dll", "libfluidsynth.dll", "fluidsynth.dll"})
                candidates.push_back(dir / n);
#endif
        for (const fs::path& p : candidates) {
            _fs_log("[FS] Frozen candidate: " + p.string());
            if (file_exists(p.string())) {
                chosen = p.string();
                break;
            }
        }
        if (chosen.empty()) {
#if defined(__APPLE__)
            _fs_log("[FS] ERROR: Geen libfluidsynth*.dylib gevonden in app bundle (Contents/Frameworks of Contents/MacOS).");
#else
            _fs_log("[FS] ERROR: Geen FluidSynth DLL gevonden in exe_dir of resource_dir.");
#endif
            return;
        }
    }
    // Reached either with the preset or with a found candidate. Setting a preset again changes
    // nothing, but it logs the final path on one line.
    set_env("FLUIDSYNTH_LIBRARY", chosen);
    _fs_log("[FS] FLUIDSYNTH_LIBRARY -> " + chosen + " (frozen)");
}

// On Windows, base is resource_dir, or the executable's folder when resource_dir is empty. The
// first DLL name that exists there is exported as FLUIDSYNTH_LIBRARY and test-bound. Because
// init_fluidsynth_env keeps a value that is already present, this choice takes precedence over its
// own candidate list.
FluidDiscovery discover_packaged(const FluidDiscoveryInputs& in) {
#if defined(_WIN32)
    const fs::path exe_dir = fs::path(in.exe_path).parent_path();
    std::error_code ec;
    _fs_log("[FS] win base=" + in.resource_dir + " exe_dir=" + exe_dir.string());
    _fs_log("[FS] cwd=" + fs::current_path(ec).string());
    _fs_log("[FS] PATH=" + env_value("PATH").substr(0, 2000));
    const fs::path base = in.resource_dir.empty() ? exe_dir : fs::path(in.resource_dir);
    add_dll_directory(base.string());
    if (fs::is_directory(base / "dll", ec)) add_dll_directory((base / "dll").string());
    for (const char* n : {"libfluidsynth-3.dll", "libfluidsynth.dll", "fluidsynth.dll"}) {
        const std::string p = (base / n).string();
        if (!file_exists(p)) continue;
        set_env("FLUIDSYNTH_LIBRARY", p);
        FluidApi scratch;
        std::string resolved, error;
        if (!bind_fluidsynth_library(p, scratch, resolved, error))
            _fs_log("[FS] ERROR import fluidsynth: " + error);
        // Stops after the first existing file, whether or not it binds.
        break;
    }
#endif
    _fs_log("[FS] _try_import_fluidsynth(" + in.label + ") [frozen] \xE2\x80\x93 directe import");
    init_fluidsynth_env(in);
    bool present = false;
    const std::string lib = env_value("FLUIDSYNTH_LIBRARY", &present);
    _fs_log("[FS] Frozen FLUIDSYNTH_LIBRARY=" + (present ? "'" + lib + "'" : std::string("None")));
    // The dry run only logs; bind_by_lookup does the binding whose result is returned.
    if (file_exists(lib)) dry_run(lib, "frozen");
    return bind_by_lookup(in, Redirect::frozen, "frozen");
}

// Development runs leave the environment as it is: the preset counts only when its file exists,
// and otherwise the system lookup searches.
FluidDiscovery discover_dev(const FluidDiscoveryInputs& in) {
    _fs_log("[FS] _try_import_fluidsynth(" + in.label + ") [dev], FLUIDSYNTH_LIBRARY=" +
            (in.preset_set ? in.preset : std::string("None")));
    if (file_exists(in.preset)) dry_run(in.preset, "dev");
    return bind_by_lookup(in, Redirect::dev, "dev");
}

#else  // Linux and other systems

// With a non-empty FLUIDSYNTH_LIBRARY only that name is tried; an unset or empty one tries
// system_libraries in order. d.error keeps the last candidate's failure, and an empty candidate
// list gets the fixed message.
FluidDiscovery discover_system(const FluidDiscoveryInputs& in) {
    FluidDiscovery d;
    _fs_log("[FS] _try_import_fluidsynth(" + in.label + ") [" + (in.packaged ? "frozen" : "dev") +
            "], FLUIDSYNTH_LIBRARY=" + (in.preset_set ? in.preset : std::string("None")));
    std::vector<std::string> candidates = in.system_libraries;
    if (in.preset_set && !in.preset.empty()) {
        _fs_log("[FS] FLUIDSYNTH_LIBRARY al gezet: " + in.preset);
        candidates = {in.preset};
    }
    for (const std::string& c : candidates) {
        if (bind_fluidsynth_library(c, d.api, d.library_path, d.error)) {
            d.available = true;
            d.error.clear();
            _fs_log("[FS] fluidsynth geladen (" + in.label + "): " + d.library_path);
            return d;
        }
    }
    if (d.error.empty()) d.error = "no FluidSynth library to try";
    d.api = FluidApi{};
    _fs_log("[FS] Import fluidsynth faalde (" + in.label + "): " + d.error);
    return d;
}

#endif

}  // namespace

// preset_set distinguishes an unset variable from an empty one. resource_dir defaults to the
// working directory at the time of the call, which fluidsynth_configure may replace later.
FluidDiscoveryInputs fluidsynth_inputs_from_process() {
    FluidDiscoveryInputs in;
    in.preset = env_value("FLUIDSYNTH_LIBRARY", &in.preset_set);
    std::error_code ec;
#if defined(_WIN32)
    wchar_t buf[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    in.exe_path = fs::path(std::wstring(buf, n)).string();
#elif defined(__APPLE__)
    char buf[4096];
    uint32_t size = sizeof buf;
    if (_NSGetExecutablePath(buf, &size) == 0) in.exe_path = buf;
#elif defined(__linux__)
    // With the error_code overload a failure goes to ec and leaves exe_path empty.
    in.exe_path = fs::read_symlink("/proc/self/exe", ec).string();
#endif
    in.resource_dir = fs::current_path(ec).string();
    return in;
}

// Any exception derived from std::exception thrown during discovery becomes an unavailable result
// that carries its message.
FluidDiscovery discover_fluidsynth(const FluidDiscoveryInputs& in) {
    try {
#if defined(_WIN32) || defined(__APPLE__)
        return in.packaged ? discover_packaged(in) : discover_dev(in);
#else
        return discover_system(in);
#endif
    } catch (const std::exception& e) {
        // Discovery must never stop the program.
        FluidDiscovery d;
        d.error = e.what();
        _fs_log("[FS] Import fluidsynth faalde (" + in.label + "): " + d.error);
        return d;
    }
}

}  // namespace tolvo
