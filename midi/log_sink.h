#pragma once
// Where the loader's diagnostic lines go. An empty sink silences them.

#include <functional>
#include <string>

namespace tolvo {

using LogSink = std::function<void(const std::string&)>;

// Writes each line to standard output, which the start sequence redirects to
// tolvo.log. Safe to call from any thread: each line is written whole.
LogSink process_log_sink();

inline void log_to(const LogSink& log, const std::string& line) {
    if (log) log(line);
}

}  // namespace tolvo
