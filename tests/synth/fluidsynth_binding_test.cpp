/*
 * Exercises FluidSynth discovery. discover_fluidsynth takes FluidDiscoveryInputs (a preset library
 * path, whether it is set, and the system library names to try). It returns whether the library
 * bound, its path, the function table and an error text. Each fixture test logs to a fresh file
 * and checks the lines discovery writes there. The last two tests cover process-wide state, one of
 * them by starting this test binary again with FLUIDSYNTH_LIBRARY pointing at a missing file.
 */
#include "synth/fluidsynth_binding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>

#include "synth/fs_log.h"
#include "synth_test_support.h"

namespace tolvo {
namespace {

class FluidDiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        log_path_ = test::make_temp_dir("discovery") + "/fluidsynth.log";
        set_fs_log_path(log_path_);
    }
    void TearDown() override { set_fs_log_path(""); }
    std::string log() const { return test::read_text(log_path_); }
    std::string log_path_;
};

TEST_F(FluidDiscoveryTest, SystemLibraryIsBoundWhenNothingIsPreset) {
    // Default inputs: no preset and the default list of system library names.
    FluidDiscoveryInputs in;
    const FluidDiscovery d = discover_fluidsynth(in);
    ASSERT_TRUE(d.available) << d.error;
    EXPECT_TRUE(d.error.empty());
    // The full path, so that a child can be pointed at the same file.
    EXPECT_EQ(d.library_path.front(), '/');
    EXPECT_NE(d.library_path.find("libfluidsynth.so.3"), std::string::npos);
    EXPECT_NE(d.api.new_fluid_synth, nullptr);
    EXPECT_NE(d.api.fluid_synth_set_reverb, nullptr);
    EXPECT_NE(log().find("[FS] _try_import_fluidsynth(eerste poging)"), std::string::npos);
}

// name becomes the test name suffix, and error_mentions is a substring the error must contain.
struct FailingDiscovery {
    const char* name;
    bool preset_set;
    std::string preset;
    std::vector<std::string> system;
    const char* error_mentions;
};

class FailingDiscoveryTest : public FluidDiscoveryTest, public ::testing::WithParamInterface<FailingDiscovery> {};

// Whatever goes wrong, discovery reports it instead of failing the program.
TEST_P(FailingDiscoveryTest, EndsUnavailableWithTheReason) {
    const FailingDiscovery& c = GetParam();
    FluidDiscoveryInputs in;
    in.preset_set = c.preset_set;
    in.preset = c.preset;
    in.system_libraries = c.system;
    const FluidDiscovery d = discover_fluidsynth(in);
    EXPECT_FALSE(d.available);
    EXPECT_NE(d.error.find(c.error_mentions), std::string::npos) << d.error;
    EXPECT_EQ(d.api.new_fluid_synth, nullptr);
    // The log line must carry the whole error text.
    EXPECT_NE(log().find("[FS] Import fluidsynth faalde (eerste poging): " + d.error), std::string::npos) << log();
}

// The first case lists a loadable system name yet expects the preset's path in the error; the
// third loads libm, which has no FluidSynth symbols.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailingDiscoveryTest,
    ::testing::Values(
        // A preset is taken as given; the system copy is not tried behind it.
        FailingDiscovery{"PresetToMissingFile", true, "/nonexistent/libfluidsynth.so.3", {"libfluidsynth.so.3"},
                         "/nonexistent/libfluidsynth.so.3"},
        // Installed without FluidSynth.
        FailingDiscovery{"NoLibraryInstalled", false, "", {"libfluidsynth-not-installed.so.3"},
                         "libfluidsynth-not-installed.so.3"},
        // A library that loads but is not FluidSynth.
        FailingDiscovery{"PresetToOtherLibrary", true, "libm.so.6", {}, "lacks new_fluid_settings"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FluidDiscoveryTest, PresetIsLoggedAndUsed) {
    FluidDiscoveryInputs probe;
    // Discovery with defaults supplies a real path. That path is then preset while the system list
    // names nothing installable, so success can only come from the preset.
    const std::string real = discover_fluidsynth(probe).library_path;
    ASSERT_FALSE(real.empty());
    FluidDiscoveryInputs in;
    in.preset_set = true;
    in.preset = real;
    in.system_libraries = {"libfluidsynth-not-installed.so.3"};
    const FluidDiscovery d = discover_fluidsynth(in);
    EXPECT_TRUE(d.available) << d.error;
    EXPECT_NE(log().find("[FS] FLUIDSYNTH_LIBRARY al gezet: " + real), std::string::npos);
}

// A whole process whose FluidSynth cannot be found still starts and says why.
TEST(FluidModule, ProcessWithoutTheLibraryStartsAndReportsIt) {
    char exe[4096];
    // readlink does not NUL-terminate, so one byte is kept for the terminator set below.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    // Runs this same test binary with the probe flag and the environment preset pointing at a
    // missing file.
    const std::string cmd = std::string("FLUIDSYNTH_LIBRARY=/nonexistent/libfluidsynth.so.3 '") + exe +
                            "' --tolvo-probe-fluidsynth";
    std::FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[1024] = {};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    // The child must exit with status 0 even though its library is missing.
    EXPECT_EQ(::pclose(p), 0);
    ASSERT_TRUE(got);
    // rfind from position 0 tests that the line starts with this prefix.
    EXPECT_EQ(std::string(line).rfind("available=0 error=", 0), 0u) << line;
    EXPECT_NE(std::string(line).find("/nonexistent/libfluidsynth.so.3"), std::string::npos) << line;
}

// The module state of this process: bound once, the same answer every time.
TEST(FluidModule, IsAvailableHere) {
    EXPECT_TRUE(fluidsynth_available()) << fluidsynth_error();
    EXPECT_TRUE(fluidsynth_error().empty());
    // Repeated calls give equal results, because binding happens once per process.
    EXPECT_EQ(fluidsynth_api(), fluidsynth_api());
    EXPECT_FALSE(fluidsynth_library_path().empty());
}

}  // namespace
}  // namespace tolvo
