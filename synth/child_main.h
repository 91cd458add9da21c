#pragma once
// Child-process mode of the program: the internal synthesizer runs in a fresh
// process of the same executable, recognised by an argument that begins with
// "--multiprocessing".

namespace tolvo {

// True when any argument begins with "--multiprocessing".
bool is_child_process_invocation(int argc, char** argv);

// Runs the synthesizer child to its end and returns the process exit status.
int run_child_process(int argc, char** argv);

}  // namespace tolvo
