#pragma once
// Diagnostic lines. Every function here may be called from any thread and
// never throws: a failing diagnostic must not take a performance down with it.
// Lines written by different threads never interleave within a line.

#include <QString>
#include <string>

namespace tolvo {

// The line on standard output and appended, with a line feed, to tolvo.log
// (log_file_path()). Failures of either are ignored. When the redirection
// found standard error on a terminal, warning lines (is_warning_line) reach
// that terminal too.
void log_debug(const std::string& message) noexcept;

// The line on standard output only (which the packaged program sends to its
// redirected log).
void log_line(const std::string& message) noexcept;

// Whether a line reports a problem: a [WARN] or [ERROR] tag, or words such as
// "error", "failed" or "could not".
bool is_warning_line(const std::string& message);

// Sends standard output and standard error to `path` (appending; the folder is
// created), makes standard output line-buffered so that each line reaches the
// file when it ends, and writes `header`. Child processes started afterwards
// inherit the redirection. When standard error was a terminal, a copy of it is
// kept for warnings (and Qt's warnings go there too). On failure nothing is redirected, `error` (when
// given) receives the reason and false is returned.
bool redirect_stdio_to_file(const QString& path, const std::string& header,
                            std::string* error = nullptr) noexcept;

// Start step 2 for the running system: Windows always redirects (and reports
// a failure on the console); other systems redirect only the packaged program,
// and a failure there is silent.
void _redirect_stdio_to_log_win() noexcept;
void _redirect_stdio_to_log_macos() noexcept;
void redirect_stdio_for_platform() noexcept;

}  // namespace tolvo
