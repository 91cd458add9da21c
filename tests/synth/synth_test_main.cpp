// The synthesizer tests start real child processes from this very binary,
// so its main, like the program's, hands "--multiprocessing" starts to the
// child entry. "--tolvo-test-parent=<soundfont>" turns it into a stand-in
// parent that starts a child, prints the child's pid and waits to be killed;
// "--tolvo-probe-fluidsynth" prints what FluidSynth discovery found.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "synth/child_main.h"
#include "synth/fluidsynth_binding.h"
#include "synth/internal_synth_child.h"
#include "synth_test_support.h"

namespace tolvo::test {
namespace {
std::vector<std::string>& made_dirs() {
    static std::vector<std::string> dirs;
    return dirs;
}
}  // namespace

std::string make_temp_dir(const std::string& tag) {
    std::string pattern = (std::filesystem::temp_directory_path() / ("tolvo-synth-" + tag + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return std::filesystem::temp_directory_path().string();
    made_dirs().push_back(pattern);
    return pattern;
}

}  // namespace tolvo::test

namespace {

// Helpers run by a test in a process of their own must print exactly one
// line the test can parse.
int run_stand_in_parent(const char* soundfont) {
    tolvo::InternalSynthChild::StartResult result;
    auto child = tolvo::InternalSynthChild::start(soundfont, std::chrono::milliseconds(15000), result);
    if (!child) return 1;
    // The child's pid, found as our only child in /proc.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/task/%d/children", getpid(), getpid());
    const std::string kids = tolvo::test::read_text(path);
    std::printf("child=%s status=%d\n", kids.c_str(), static_cast<int>(result.status));
    std::fflush(stdout);
    for (;;) ::pause();
}

// Reports this process's FluidSynth discovery on one line.
int run_probe() {
    std::printf("available=%d error=%s\n", tolvo::fluidsynth_available() ? 1 : 0, tolvo::fluidsynth_error().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (tolvo::is_child_process_invocation(argc, argv)) return tolvo::run_child_process(argc, argv);
    // Keep fluidsynth.log out of the user's folder; children inherit this.
    if (!std::getenv("TOLVO_DATA_DIR")) ::setenv("TOLVO_DATA_DIR", tolvo::test::make_temp_dir("data").c_str(), 1);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--tolvo-test-parent=", 20) == 0) return run_stand_in_parent(argv[i] + 20);
        else if (std::strcmp(argv[i], "--tolvo-probe-fluidsynth") == 0) return run_probe();
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    std::error_code ec;
    for (const std::string& dir : tolvo::test::made_dirs()) std::filesystem::remove_all(dir, ec);
    return rc;
}
