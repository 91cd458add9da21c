// tolvo-check FILE...: tells before the gig which songs are damaged. One JSON
// line per file on standard output; the loader's diagnostic lines go to
// standard error so that the output stays machine-readable.
// Exit status: 0 when every file loaded, 1 when one did not, 2 for usage.
// The setlist options are carried out by tolvo-check-setlists beside this
// program (see there).

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "midi/heap_reuse.h"
#include "app/check_report.h"
#include "core/version.h"
#include "midi/key_signature.h"

namespace {

void to_stderr(const std::string& line) {
    const std::string out = line + "\n";
    std::fwrite(out.data(), 1, out.size(), stderr);
}

bool is_setlist_option(const char* arg) {
    return std::strcmp(arg, "--setlist") == 0 || std::strcmp(arg, "--all-setlists") == 0 ||
           std::strcmp(arg, "--setlists") == 0;
}

// Replaces this process with the setlist checker installed beside it.
int run_setlist_checker(char** argv) {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        std::fputs("tolvo-check: cannot find its own folder\n", stderr);
        return 2;
    }
    self[n] = '\0';
    std::string exe(self);
    exe = exe.substr(0, exe.rfind('/') + 1) + "tolvo-check-setlists";
    argv[0] = exe.data();
    ::execv(exe.c_str(), argv);
    std::fprintf(stderr, "tolvo-check: cannot run %s: %s\n", exe.c_str(), std::strerror(errno));
    return 2;
}

constexpr const char* USAGE =
    "usage: tolvo-check FILE...\n"
    "       tolvo-check (--setlist NAME ... | --all-setlists) [--setlists FILE]\n"
    "       tolvo-check --help | --version\n";

constexpr const char* HELP =
    "Reads each FILE as Tolvo does and prints one JSON line per song: the loader\n"
    "tier that read it, its size and length, its first lyrics and chords, or the\n"
    "loader's error. Exit status 0 when every file loaded, 1 when one did not,\n"
    "2 for a usage error.\n"
    "--setlist NAME    check every song of the setlist NAME (may be repeated)\n"
    "--all-setlists    check every setlist\n"
    "--setlists FILE   read the setlists from FILE instead of Tolvo's setlists.xml\n"
    "--help            print this text and exit\n"
    "--version         print the version and exit\n"
    "A file named like an option is given as ./NAME.\n";

}  // namespace

int main(int argc, char** argv) {
    tolvo::keep_freed_memory_for_reuse();
    if (argc < 2) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::printf("%s%s", USAGE, HELP);
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("tolvo-check %s\n", tolvo::VERSION);
        return 0;
    }
    if (is_setlist_option(argv[1])) return run_setlist_checker(argv);
    const tolvo::LogSink log = to_stderr;
    // Read songs exactly as the player does.
    tolvo::install_tolerant_key_signature_rule(log);

    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const tolvo::SongCheck check = tolvo::check_song(argv[i], log);
        if (!check.ok) status = 1;
        std::string line;
        try {
            line = tolvo::song_check_json(check) + "\n";
        } catch (...) {
            line = "{\"path\": null, \"ok\": false, \"error\": \"out of memory\"}\n";
            status = 1;
        }
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    return status;
}
