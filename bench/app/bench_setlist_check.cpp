// Wall time of checking a setlist of thirty generated 150 KB songs, as
// "Check setlist…" and tolvo-check --setlist do before a gig. Prints the
// median and the fastest of the runs.
//
//   bench_setlist_check [RUNS]

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "midi/heap_reuse.h"
#include "app/setlist_check.h"
#include "bench/midi/song_generator.h"

int main(int argc, char** argv) {
    tolvo::keep_freed_memory_for_reuse();  // as the programs that check do
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const std::string dir = "/tmp/tolvo_bench_setlist_" + std::to_string(::getpid());
    ::mkdir(dir.c_str(), 0700);
    tolvo::Setlist set("Gig");
    for (int i = 0; i < 30; ++i) {
        const tolvo::bench::Bytes bytes = tolvo::bench::SongGenerator::make(150u << 10, 10 + i % 6);
        const std::string path = dir + "/song" + std::to_string(i) + ".mid";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        set.songs.emplace_back(path);
    }

    std::vector<double> ms;
    std::size_t failed = 0;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const tolvo::SetlistCheck result = tolvo::check_setlist(set, tolvo::LogSink{});
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        failed += result.summary.failed;
    }
    for (const tolvo::SetlistSong& s : set.songs) std::remove(s.path.c_str());
    ::rmdir(dir.c_str());

    std::sort(ms.begin(), ms.end());
    std::printf("setlist check, 30 songs of 150 KB, %d runs: median %.1f ms, fastest %.1f ms%s\n", runs,
                ms[ms.size() / 2], ms.front(), failed ? " (songs failed to load)" : "");
    return failed ? 1 : 0;
}
