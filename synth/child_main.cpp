#include "synth/child_main.h"

#include <cstring>

namespace tolvo {

bool is_child_process_invocation(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (argv[i] && std::strncmp(argv[i], "--multiprocessing", 17) == 0) return true;
    return false;
}

int run_child_process(int, char**) { return 0; }

}  // namespace tolvo
