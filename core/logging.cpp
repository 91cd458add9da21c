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
// playback thread never lands inside one from the GUI thread. It also guards
// the two fields below.
std::mutex g_output_mutex;
// The file standard output was sent to; log_debug does not append its lines
// there a second time.
QString g_redirected_to;
// The terminal standard error was on before the redirection, or -1.
int g_terminal_fd = -1;

bool contains_word(const std::string& text, const char* word) {
    const QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return t.contains(QLatin1String(word), Qt::CaseInsensitive);
}

void to_terminal_locked(const std::string& line) {
    if (g_terminal_fd < 0) return;
#ifdef _WIN32
    (void)::_write(g_terminal_fd, line.data(), static_cast<unsigned>(line.size()));
#else
    // A terminal that went away must not stop the program: one attempt, the
    // result ignored.
    (void)!::write(g_terminal_fd, line.data(), line.size());
#endif
}

// Qt's own warnings go to the log as before and, when a terminal was left
// behind by the redirection, to that terminal as well.
void qt_message_to_log_and_terminal(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
    const std::string line = qFormatLogMessage(type, context, msg).toStdString() + '\n';
    std::lock_guard<std::mutex> lock(g_output_mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    if (type != QtDebugMsg && type != QtInfoMsg) to_terminal_locked(line);
}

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
int keep_terminal() { return ::_isatty(2) ? ::_dup(2) : -1; }
#else
int open_append(const char* path) { return ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644); }
int dup_onto(int fd, int target) { return ::dup2(fd, target); }
void close_fd(int fd) { ::close(fd); }
int keep_terminal() { return ::isatty(2) ? ::fcntl(2, F_DUPFD_CLOEXEC, 3) : -1; }
#endif

}  // namespace

bool is_warning_line(const std::string& message) {
    return message.rfind("[WARN", 0) == 0 || message.rfind("[ERROR", 0) == 0 || contains_word(message, "error") ||
           contains_word(message, "warning") || contains_word(message, "failed") ||
           contains_word(message, "could not");
}

void log_line(const std::string& message) noexcept {
    try {
        const std::string line = message + '\n';
        std::lock_guard<std::mutex> lock(g_output_mutex);
        write_stdout_line_locked(line);
        if (g_terminal_fd >= 0 && is_warning_line(message)) to_terminal_locked(line);
    } catch (...) {
    }
}

void log_debug(const std::string& message) noexcept {
    try {
        const std::string line = message + '\n';
        const QString log_file = log_file_path();
        const QByteArray log_path = QFile::encodeName(log_file);
        std::lock_guard<std::mutex> lock(g_output_mutex);
        write_stdout_line_locked(line);
        if (g_terminal_fd >= 0 && is_warning_line(message)) to_terminal_locked(line);
        // Standard output already went to this very file.
        if (!g_redirected_to.isEmpty() && g_redirected_to == log_file) return;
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
        // Started from a terminal, the performer still sees what went wrong
        // there; everything else goes to the log only.
        const int terminal = keep_terminal();
        const bool ok = dup_onto(fd, 1) >= 0 && dup_onto(fd, 2) >= 0;
        const int saved_errno = errno;
        close_fd(fd);
        if (!ok) {
            if (terminal >= 0) close_fd(terminal);
            if (error) *error = std::strerror(saved_errno);
            return false;
        }
        if (g_terminal_fd >= 0) close_fd(g_terminal_fd);
        g_terminal_fd = terminal;
        g_redirected_to = QFileInfo(path).absoluteFilePath();
        if (terminal >= 0) qInstallMessageHandler(qt_message_to_log_and_terminal);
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
                               PathInputs{QDir::homePath(), executable_dir(), QDir::currentPath(), {}, {}});
        std::string error;
        if (!redirect_stdio_to_file(path, "=== Tolvo gestart (Windows logging actief) ===\n", &error))
            log_line("Kon tolvo.log niet openen: " + error);
    } catch (...) {
    }
}

void _redirect_stdio_to_log_macos() noexcept {
    try {
        const QString path = redirected_log_path();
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
