#include "core/logging.h"

#include <fcntl.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "core/app_paths.h"
#include "core/tolvo_core.h"

namespace tolvo {

namespace {

// One lock for everything that writes to standard output, so a line from the
// playback thread never lands inside one from the GUI thread.
std::mutex g_output_mutex;

void write_stdout_line_locked(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

#ifdef _WIN32
int open_append(const char* path) {
    return ::_open(path, _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY, 0644);
}
int dup_onto(int fd, int target) { return ::_dup2(fd, target); }
void close_fd(int fd) { ::_close(fd); }
#else
int open_append(const char* path) { return ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644); }
int dup_onto(int fd, int target) { return ::dup2(fd, target); }
void close_fd(int fd) { ::close(fd); }
#endif

}  // namespace

void log_line(const std::string& message) noexcept {
    try {
        const std::string line = message + '\n';
        std::lock_guard<std::mutex> lock(g_output_mutex);
        write_stdout_line_locked(line);
    } catch (...) {
    }
}

void log_debug(const std::string& message) noexcept {
    try {
        const std::string line = message + '\n';
        const QByteArray log_path = QFile::encodeName(app_data_dir() + QStringLiteral("/tolvo.log"));
        std::lock_guard<std::mutex> lock(g_output_mutex);
        write_stdout_line_locked(line);
        // Opened per line: the file stays consistent however the process ends
        // and never keeps a descriptor that a child process would inherit.
        if (std::FILE* file = std::fopen(log_path.constData(), "ab")) {
            std::fwrite(line.data(), 1, line.size(), file);
            std::fclose(file);
        }
    } catch (...) {
    }
}

bool redirect_stdio_to_file(const QString& path, const std::string& header, std::string* error) noexcept {
    try {
        QDir().mkpath(QFileInfo(path).absolutePath());
        const int fd = open_append(QFile::encodeName(path).constData());
        if (fd < 0) {
            if (error) *error = std::strerror(errno);
            return false;
        }
        std::lock_guard<std::mutex> lock(g_output_mutex);
        std::fflush(stdout);
        std::fflush(stderr);
        const bool ok = dup_onto(fd, 1) >= 0 && dup_onto(fd, 2) >= 0;
        const int saved_errno = errno;
        close_fd(fd);
        if (!ok) {
            if (error) *error = std::strerror(saved_errno);
            return false;
        }
        std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
        std::setvbuf(stderr, nullptr, _IONBF, 0);
        write_stdout_line_locked(header);
        return true;
    } catch (...) {
        if (error) *error = "unexpected failure";
        return false;
    }
}

void _redirect_stdio_to_log_win() noexcept {
    try {
        const QString path =
            redirected_log_for(Platform::windows, is_frozen(),
                               PathInputs{QDir::homePath(), executable_dir(), QDir::currentPath(), {}});
        std::string error;
        if (!redirect_stdio_to_file(path, "=== Tolvo gestart (Windows logging actief) ===\n", &error))
            log_line("Kon tolvo.log niet openen: " + error);
    } catch (...) {
    }
}

void _redirect_stdio_to_log_macos() noexcept {
    try {
        const QString path =
            redirected_log_for(Platform::macos, is_frozen(), PathInputs{QDir::homePath(), {}, {}, {}});
        if (path.isEmpty()) return;
        redirect_stdio_to_file(path,
                               "\n" + std::string(60, '=') + "\nTolvo gestart (stdout/stderr → tolvo.log)\n");
    } catch (...) {
    }
}

void redirect_stdio_for_platform() noexcept {
    if (current_platform() == Platform::windows)
        _redirect_stdio_to_log_win();
    else
        _redirect_stdio_to_log_macos();
}

}  // namespace tolvo
