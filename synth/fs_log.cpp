/*
 * Writes diagnostic lines to one append-mode file for the whole process, opening it on the first
 * write. A single LogState, held in a function-local static, keeps the path, the open handle and a
 * failure flag under one mutex. Each entry point takes that mutex, so the path can be computed,
 * replaced or written from any thread. After a failed open, later lines are dropped until
 * set_fs_log_path clears the flag.
 */
#include "synth/fs_log.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace tolvo {
namespace {

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::filesystem::path default_log_folder() {
#if defined(_WIN32)
    std::string base = env_or_empty("LOCALAPPDATA");
    // An empty LOCALAPPDATA falls back to USERPROFILE; if both are empty the result is the
    // relative path "Tolvo".
    if (base.empty()) base = env_or_empty("USERPROFILE");
    return std::filesystem::path(base) / "Tolvo";
#elif defined(__APPLE__)
    return std::filesystem::path(env_or_empty("HOME")) / "Library" / "Logs" / "Tolvo";
#else
    const std::string over = env_or_empty("TOLVO_DATA_DIR");
    if (!over.empty()) return std::filesystem::path(over);
    // Beside tolvo.log (core/app_paths.h states the same rule).
    const std::filesystem::path state = env_or_empty("XDG_STATE_HOME");
    // A relative or empty XDG_STATE_HOME fails is_absolute and is ignored, so the home folder
    // fallback below is used instead.
    if (state.is_absolute()) return state / "Tolvo";
    return std::filesystem::path(env_or_empty("HOME")) / ".local" / "state" / "Tolvo";
#endif
}

struct LogState {
    std::mutex mutex;
    std::string path;      // empty until first use
    std::FILE* file = nullptr;
    bool failed = false;   // opening failed; do not retry on every line
};

LogState& state() {
    static LogState s;
    return s;
}

// Caller holds the mutex.
void ensure_open(LogState& s) {
    if (s.file || s.failed) return;
    if (s.path.empty()) s.path = (default_log_folder() / "fluidsynth.log").string();
    std::error_code ec;
    const auto folder = std::filesystem::path(s.path).parent_path();
    // Errors from creating the folder go to ec and are not checked here; a missing folder shows up
    // as a failed fopen below.
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    s.file = std::fopen(s.path.c_str(), "a");
    if (!s.file) s.failed = true;
}

}  // namespace

void _fs_log(const std::string& line) noexcept {
    try {
        LogState& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        ensure_open(s);
        if (!s.file) return;
        std::fwrite(line.data(), 1, line.size(), s.file);
        std::fputc('\n', s.file);
        // Flushing after each line puts it in the file even if the process later ends without
        // closing the handle.
        std::fflush(s.file);
    } catch (...) {
    }
}

std::string fs_log_path() {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.path.empty()) s.path = (default_log_folder() / "fluidsynth.log").string();
    return s.path;
}

void set_fs_log_path(const std::string& path) {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.file) std::fclose(s.file);
    s.file = nullptr;
    // Clearing failed lets the next _fs_log try the open again at the new path; an empty path is
    // replaced by the default path at that point.
    s.failed = false;
    s.path = path;
}

}  // namespace tolvo
