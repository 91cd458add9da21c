// tolvo-check --setlist NAME | --all-setlists [--setlists FILE]: the
// pre-flight check of tonight's set. tolvo-check hands these options to this
// program, which alone needs Qt to read the setlists file, so that checking
// plain files stays quick to start.
// Exit status: 0 when every song of every checked setlist loads, 1 when one
// does not or a named setlist is not there, 2 for usage or an unreadable file.

#include <QString>
#include <cstdio>
#include <string>
#include <vector>

#include "midi/heap_reuse.h"
#include "app/setlist_check.h"
#include "core/setlists.h"
#include "core/tolvo_core.h"
#include "midi/key_signature.h"

namespace {

// Serves both as the loader's log sink and for this program's own errors, so that standard output
// carries only JSON lines.
void to_stderr(const std::string& line) {
    const std::string out = line + "\n";
    std::fwrite(out.data(), 1, out.size(), stderr);
}

// Flushes after every line, so a reader piping the output sees each song's result while the rest
// are still being checked.
void print_line(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

constexpr const char* USAGE =
    "usage: tolvo-check-setlists (--setlist NAME ... | --all-setlists) [--setlists FILE]\n"
    "       tolvo-check-setlists --help | --version\n";

// Returns the usage exit status, so that main can return it directly.
int usage() {
    std::fputs(USAGE, stderr);
    return 2;
}

int help() {
    std::printf("%s%s", USAGE,
                "Checks that every song of tonight's setlists loads, one JSON line per song\n"
                "and one summary line per setlist. tolvo-check runs this program for its\n"
                "setlist options. Exit status 0 when every song loads, 1 when one does not\n"
                "or a named setlist is missing, 2 for a usage error or an unreadable file.\n"
                "--setlist NAME    check the setlist NAME (may be repeated)\n"
                "--all-setlists    check every setlist\n"
                "--setlists FILE   read the setlists from FILE instead of Tolvo's setlists.xml\n"
                "--help            print this text and exit\n"
                "--version         print the version and exit\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    tolvo::keep_freed_memory_for_reuse();
    std::vector<std::string> names;
    bool all = false;
    QString file;
    // One pass over the arguments. --help or --version anywhere ends the program before the later
    // arguments are looked at.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return help();
        if (arg == "--version") {
            std::printf("tolvo-check-setlists %s\n", tolvo::VERSION);
            return 0;
        }
        if (arg == "--all-setlists") {
            all = true;
        } else if ((arg == "--setlist" || arg == "--setlists") && i + 1 < argc) {
            if (arg == "--setlist") names.emplace_back(argv[++i]);
            else file = QString::fromLocal8Bit(argv[++i]);
        } else {
            return usage();
        }
    }
    // Without a name or --all-setlists there is nothing to check, even when --setlists is given.
    if (names.empty() && !all) return usage();
    if (file.isEmpty()) file = tolvo::setlists_path();

    QString error;
    // An empty result means the file could not be read, and error then holds the reason.
    const auto setlists = tolvo::read_setlists(file, error);
    if (!setlists) {
        to_stderr("tolvo-check: cannot read " + file.toStdString() + ": " + error.toStdString());
        return 2;
    }

    const tolvo::LogSink log = to_stderr;
    tolvo::install_tolerant_key_signature_rule(log);
    int status = 0;
    // Prints each song's line as check_setlist reports it, then the setlist's summary line. status
    // only ever moves from 0 to 1, so one failing setlist decides the exit code.
    auto check = [&](const tolvo::Setlist& setlist) {
        const tolvo::SetlistCheck result = tolvo::check_setlist(setlist, log, [&](const tolvo::SetlistSongCheck& s) {
            print_line(tolvo::setlist_song_json(setlist.name, s));
        });
        print_line(tolvo::setlist_summary_json(result.summary));
        if (!result.summary.all_load()) status = 1;
    };
    if (all) {
        for (const tolvo::Setlist& s : *setlists) check(s);
    } else {
        // Names are compared exactly. A name shared by several setlists checks each of them, and a
        // name given twice is checked twice.
        for (const std::string& name : names) {
            bool found = false;
            for (const tolvo::Setlist& s : *setlists) {
                if (s.name != name) continue;
                found = true;
                check(s);
            }
            // A missing name sets status 1, but the remaining names are still checked.
            if (!found) {
                to_stderr("tolvo-check: no setlist named \"" + name + "\" in " + file.toStdString());
                status = 1;
            }
        }
    }
    return status;
}
