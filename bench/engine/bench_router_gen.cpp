// Writes the router benchmarks' generated songs.
//   bench_router_gen dense OUT.mid    2 min, 16 channels, 32nd notes at 180 BPM
//   bench_router_gen typical OUT.mid  about 150 KB with lyrics

#include <cstdio>
#include <cstring>

#include "bench/engine/bench_router_song.h"

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "dense") != 0 && std::strcmp(argv[1], "typical") != 0)) {
        std::fprintf(stderr, "usage: bench_router_gen dense|typical OUT.mid\n");
        return 2;
    }
    const bool dense = std::strcmp(argv[1], "dense") == 0;
    const auto bytes = tolvo::bench::make_song(dense ? tolvo::bench::dense_shape() : tolvo::bench::typical_shape());
    if (!tolvo::bench::write_song(argv[2], bytes)) {
        std::fprintf(stderr, "bench_router_gen: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%s: %zu bytes\n", argv[2], bytes.size());
    return 0;
}
