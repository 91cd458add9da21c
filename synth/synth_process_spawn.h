#pragma once
// Starting the synthesizer child: a fresh process of the program's own
// executable (not a copy of the running process) with the child marker
// argument, its two channel ends on descriptors 3 (commands) and 4
// (statuses), and nothing else inherited but standard input, output and
// error.
//
// The child is tied to the thread that starts it: on Linux it gets SIGKILL
// when that thread's process ends (PR_SET_PDEATHSIG fires when the creating
// thread exits, so start children from a thread that lives as long as the
// program: the GUI thread). Independently, it ends when its command stream
// reaches end of file, which also happens when the parent dies.
//
// Thread: any.

#include <sys/types.h>

#include <string>
#include <vector>

namespace tolvo {

// The executable started as the child. By default the running program
// (/proc/self/exe on Linux); TOLVO_SYNTH_CHILD_EXE or this setter override
// it (the setter wins). An empty path restores the default.
void set_synth_child_executable(const std::string& path);
std::string synth_child_executable();

struct SpawnedChild {
    pid_t pid = -1;
    int command_fd = -1;  // parent's end, write only
    int status_fd = -1;   // parent's end, read only
};

// The arguments the child is started with (after argv[0]).
std::vector<std::string> synth_child_arguments(const std::string& soundfont_path);

bool spawn_synth_child(const std::string& soundfont_path, SpawnedChild& out, std::string& error);

// "exit N" or "signal N" for a wait status.
std::string describe_wait_status(int status);

}  // namespace tolvo
