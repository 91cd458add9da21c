/*
 * Builds the synthesizer child and starts it. spawn_synth_child prepares argv and the environment,
 * makes a command stream and a status stream, and forks. The child, in exec_child, moves its two
 * ends to descriptors 3 and 4, closes every higher descriptor and execs the executable that
 * synth_child_executable picks. The parent keeps the write end of the command stream and the read
 * end of the status stream. The executable override is one process-wide string guarded by a mutex.
 */
#include "synth/synth_process_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "synth/fluidsynth_binding.h"
#include "synth/audio_drivers.h"

extern char** environ;

namespace tolvo {
namespace {

// synth_child_arguments passes these as --fd-cmd and --fd-status, so the child reads them from the
// arguments rather than assuming them.
constexpr int CHILD_COMMAND_FD = 3;
constexpr int CHILD_STATUS_FD = 4;

// Function-local statics are built on first use, so the setter works even during static
// initialisation of other files.
std::mutex& exe_mutex() {
    static std::mutex m;
    return m;
}
std::string& exe_override() {
    static std::string s;
    return s;
}

void close_pair(int fds[2]) {
    for (int i = 0; i < 2; ++i)
        if (fds[i] >= 0) ::close(fds[i]);
}

// A one-way stream: `fds[0]` reads, `fds[1]` writes.
bool make_stream(int fds[2]) {
    // Set first so that close_pair skips descriptors that socketpair never filled.
    fds[0] = fds[1] = -1;
#if defined(SOCK_CLOEXEC)
    // Close-on-exec keeps these ends out of any other program this process execs; dup2 in the
    // child gives descriptors 3 and 4 fresh copies without the flag, so only those survive execve.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
#else
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return false;
    for (int i = 0; i < 2; ++i) ::fcntl(fds[i], F_SETFD, FD_CLOEXEC);
#endif
    ::shutdown(fds[0], SHUT_WR);
    ::shutdown(fds[1], SHUT_RD);
#if defined(SO_NOSIGPIPE)
    // With this option, writing to a stream whose reader is gone fails with EPIPE instead of
    // raising SIGPIPE.
    const int one = 1;
    for (int i = 0; i < 2; ++i) ::setsockopt(fds[i], SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
    return true;
}

// Runs in the forked child before exec: async-signal-safe calls only.
[[noreturn]] void exec_child(pid_t parent, int cmd_fd, int status_fd, const char* exe, char* const* argv,
                             char* const* envp) {
#if defined(__linux__)
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the line above took effect.
    if (::getppid() != parent) ::_exit(127);
#else
    (void)parent;
#endif
    // The forking thread's signal mask is inherited through execve, so it is cleared here.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    // Lift both ends clear of 3 and 4 first so that neither overwrites the other.
    const int c = ::fcntl(cmd_fd, F_DUPFD, 10);
    // F_DUPFD returns the lowest free descriptor at or above 10. Without this step, if cmd_fd were
    // 4 and status_fd 3, dup2(cmd_fd, 3) would close the status end before it was moved.
    const int s = ::fcntl(status_fd, F_DUPFD, 10);
    // Status 127 reaches the parent as "exit 127" through describe_wait_status.
    if (c < 0 || s < 0 || ::dup2(c, CHILD_COMMAND_FD) < 0 || ::dup2(s, CHILD_STATUS_FD) < 0) ::_exit(127);
#if defined(SYS_close_range)
    // Closes everything from 5 up, including the copies c and s; if the call is missing or fails,
    // the loop below does the same.
    if (::syscall(SYS_close_range, CHILD_STATUS_FD + 1, ~0U, 0) != 0)
#endif
    {
        const long max_fd = ::sysconf(_SC_OPEN_MAX);
        // The bound is _SC_OPEN_MAX, or 65536 when that is unknown (non-positive) or larger.
        for (long fd = CHILD_STATUS_FD + 1; fd < (max_fd > 0 && max_fd < 65536 ? max_fd : 65536); ++fd)
            ::close(static_cast<int>(fd));
    }
    ::execve(exe, argv, envp);
    ::_exit(127);
}

}  // namespace

void set_synth_child_executable(const std::string& path) {
    std::lock_guard<std::mutex> lock(exe_mutex());
    exe_override() = path;
}

std::string synth_child_executable() {
    {
        std::lock_guard<std::mutex> lock(exe_mutex());
        // A copy is returned while the lock is held, so a concurrent setter cannot change it
        // mid-read.
        if (!exe_override().empty()) return exe_override();
    }
    // An empty value counts as unset.
    const char* env = std::getenv("TOLVO_SYNTH_CHILD_EXE");
    if (env && *env) return env;
#if defined(__linux__)
    // The running image itself, even if its file was replaced since start:
    // parent and child must speak the same wire format.
    return "/proc/self/exe";
#else
    return fluidsynth_inputs_from_process().exe_path;
#endif
}

// Each argument is one "--name=value" string; an empty driver or device still gives
// "--audio-driver=" or "--audio-device=".
std::vector<std::string> synth_child_arguments(const std::string& soundfont_path) {
    const AudioDriverChoice audio = audio_driver_choice();
    return {"--multiprocessing-synth",
            "--fd-cmd=" + std::to_string(CHILD_COMMAND_FD),
            "--fd-status=" + std::to_string(CHILD_STATUS_FD),
            "--audio-driver=" + audio.driver,
            "--audio-device=" + audio.device,
            "--soundfont=" + soundfont_path};
}

// On failure, error starts with "socketpair: " or "fork: ", out is untouched and no new descriptor
// stays open. On success, the caller owns both descriptors in out and the child pid.
bool spawn_synth_child(const std::string& soundfont_path, SpawnedChild& out, std::string& error) {
    const std::string exe = synth_child_executable();

    // Everything exec needs is built before fork: the child may not allocate.
    std::vector<std::string> args = synth_child_arguments(soundfont_path);
    // argv[0] is the executable path itself.
    args.insert(args.begin(), exe);
    std::vector<char*> argv;
    // These pointers point into args, so args must not change until exec.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The child binds the very library this process found, even when the
    // user never set FLUIDSYNTH_LIBRARY.
    std::vector<std::string> env_store;
    const std::string lib = fluidsynth_library_path();
    bool has_lib_var = false;
    // The whole environment is copied; a FLUIDSYNTH_LIBRARY the user set is kept as it is.
    for (char** e = environ; e && *e; ++e) {
        // 19 is the length of the "FLUIDSYNTH_LIBRARY=" prefix.
        if (std::strncmp(*e, "FLUIDSYNTH_LIBRARY=", 19) == 0) has_lib_var = true;
        env_store.emplace_back(*e);
    }
    // Added only when the variable is absent and a library path is known.
    if (!has_lib_var && !lib.empty()) env_store.push_back("FLUIDSYNTH_LIBRARY=" + lib);
    std::vector<char*> envp;
    for (std::string& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);

    int cmd[2], status[2];
    if (!make_stream(cmd)) {
        error = std::string("socketpair: ") + std::strerror(errno);
        return false;
    }
    if (!make_stream(status)) {
        error = std::string("socketpair: ") + std::strerror(errno);
        close_pair(cmd);
        return false;
    }

    // Taken before fork so that the child can compare getppid against it.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        close_pair(cmd);
        close_pair(status);
        return false;
    }
    if (pid == 0) exec_child(parent, cmd[0], status[1], exe.c_str(), argv.data(), envp.data());

    ::close(cmd[0]);
    ::close(status[1]);
    // Because the parent has closed the child's ends, reading status_fd reaches end of file once
    // the child exits.
    out.pid = pid;
    out.command_fd = cmd[1];
    out.status_fd = status[0];
    return true;
}

// Example: a child that calls exit(3) gives "exit 3", one killed by SIGKILL gives "signal 9", and
// any other status (a stopped child) gives the raw number.
std::string describe_wait_status(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

}  // namespace tolvo
