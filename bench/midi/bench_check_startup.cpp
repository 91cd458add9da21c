// Wall time of one tolvo-check run over ten generated 140 KB songs, process
// start included, as a performer checks a setlist folder. Prints the median
// and the fastest of the runs.
//
//   bench_check_startup [RUNS]

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/midi/song_generator.h"

// Passed to posix_spawn so each child inherits this process's environment.
extern char** environ;

int main(int argc, char** argv) {
    // Text that is zero, negative or not a number becomes 1 run, since atoi yields 0 on junk; with
    // no argument 50 runs are made.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    // The pid in the directory name keeps two bench runs from sharing files.
    const std::string dir = "/tmp/tolvo_bench_check_" + std::to_string(::getpid());
    ::mkdir(dir.c_str(), 0700);
    std::vector<std::string> paths;
    for (int i = 0; i < 10; ++i) {
        // Instrument track counts cycle through 12, 13, 14 and 15, so the ten songs differ in
        // layout but not in size.
        const tolvo::bench::Bytes bytes = tolvo::bench::SongGenerator::make(140u << 10, 12 + i % 4);
        paths.push_back(dir + "/song" + std::to_string(i) + ".mid");
        std::FILE* f = std::fopen(paths.back().c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // The child's argv is the executable followed by all ten paths, ending in a null as
    // posix_spawn requires; the pointers refer into paths, which is not resized afterwards.
    std::vector<char*> args{const_cast<char*>(TOLVO_CHECK_EXE)};
    for (std::string& p : paths) args.push_back(p.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    // The child's stdout and stderr both go to /dev/null, so terminal output is not part of the
    // timing.
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);

    std::vector<double> ms;
    int failures = 0;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, TOLVO_CHECK_EXE, &quiet, nullptr, args.data(), environ) != 0) return 1;
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Each time spans from spawn to reaped exit, so process start and shutdown are counted.
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        // A nonzero exit or a death by signal counts as a failure, but its time is still kept.
        failures += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    posix_spawn_file_actions_destroy(&quiet);
    for (const std::string& p : paths) std::remove(p.c_str());
    ::rmdir(dir.c_str());

    std::sort(ms.begin(), ms.end());
    // On the sorted times, index size/2 is the median for an odd count and the upper middle for an
    // even one; for 50 runs that is ms[25].
    std::printf("tolvo-check, 10 songs of 140 KB, %d runs: median %.2f ms, fastest %.2f ms%s\n", runs,
                ms[ms.size() / 2], ms.front(), failures ? " (some runs failed)" : "");
    return failures ? 1 : 0;
}
