// The child with FluidSynth's JACK driver against the test JACK server: the
// live-output path a JACK user takes (TOLVO_AUDIO_DRIVER=jack).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "synth/internal_synth_child.h"
#include "synth_test_support.h"

namespace tolvo {
namespace {

using namespace std::chrono_literals;

// FluidSynth's JACK client is "fluidsynth" (numbered when taken).
int synth_ports(const std::string& listing) {
    int n = 0;
    for (std::size_t at = listing.find("fluidsynth"); at != std::string::npos; at = listing.find("fluidsynth", at + 1))
        ++n;
    return n;
}

std::string jack_ports() {
    std::string out;
    if (std::FILE* p = ::popen("jack_lsp 2>/dev/null", "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

TEST(SynthJack, ChildPlaysThroughJackAndLeavesWithClose) {
    const int before = synth_ports(jack_ports());
    ::setenv("TOLVO_AUDIO_DRIVER", "jack", 1);
    InternalSynthChild::StartResult result;
    auto child = InternalSynthChild::start(test::TIMGM6MB, 15s, result);  // generous for sanitizer builds
    ::unsetenv("TOLVO_AUDIO_DRIVER");
    ASSERT_TRUE(child);
    ASSERT_EQ(result.status, InternalSynthChild::StartStatus::ready) << result.error;

    const std::string ports = jack_ports();
    EXPECT_EQ(synth_ports(ports), before + 2) << ports;  // left and right
    EXPECT_NE(ports.find(":left"), std::string::npos) << ports;
    auto port = child->make_port();
    EXPECT_TRUE(port->send(MidiMessage::note_on(0, 60, 100), nullptr, 0));
    std::this_thread::sleep_for(200ms);

    child->send_panic();
    child->close_and_wait(1000ms);
    std::string how;
    // Generous: sanitizer builds end the child slower than the program's 1 s.
    for (int i = 0; i < 500 && !child->has_exited(&how); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(child->has_exited(&how));
    EXPECT_EQ(how, "exit 0");
    // Its JACK client is gone with it.
    const std::string after = jack_ports();
    EXPECT_EQ(synth_ports(after), before) << after;
}

}  // namespace
}  // namespace tolvo
