// tolvo-check FILE...: tells before the gig which songs are damaged. One JSON
// line per file on standard output; the loader's diagnostic lines go to
// standard error so that the output stays machine-readable.
// Exit status: 0 when every file loaded, 1 when one did not, 2 for usage.

#include <cstdio>
#include <string>

#include "app/check_report.h"
#include "midi/key_signature.h"

namespace {

void to_stderr(const std::string& line) {
    const std::string out = line + "\n";
    std::fwrite(out.data(), 1, out.size(), stderr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: tolvo-check FILE...\n", stderr);
        return 2;
    }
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
