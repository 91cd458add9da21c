#pragma once
// Runs the tolvo-check executable (TOLVO_CHECK_EXE) as a performer would and
// collects its standard output line by line and its exit status.

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tolvo::test {

struct CheckRun {
    std::vector<std::string> lines;
    int status = -1;
};

inline CheckRun run_check(const std::vector<std::string>& args) {
    // Bounded: a check that blocks (on a FIFO, say) ends as status 124 or
    // 137 and fails the test instead of hanging it.
    std::string cmd = "timeout -k 2 30 '" TOLVO_CHECK_EXE "'";
    for (const std::string& a : args) cmd += " '" + a + "'";
    cmd += " 2>/dev/null";
    CheckRun r;
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    const int raw = pclose(p);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::size_t start = 0;
    for (std::size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
        r.lines.push_back(out.substr(start, nl - start));
    return r;
}

}  // namespace tolvo::test
