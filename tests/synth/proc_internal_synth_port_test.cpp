// The send path the playback worker uses: no allocation, no blocking, and
// nothing but drops once the port or its child is gone.
#include "synth/proc_internal_synth_port.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <new>

#include "synth/internal_synth_audio_proxy.h"

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define TOLVO_COUNT_ALLOCATIONS 1
namespace {
thread_local bool g_counting = false;
thread_local long g_allocations = 0;
}  // namespace
// Out of line, so that the compiler does not pair a new-expression with the
// free() inside and warn about a mismatch that is none.
[[gnu::noinline]] void* operator new(std::size_t n) {
    if (g_counting) ++g_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace tolvo {
namespace {

class PortTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
        channel_ = std::make_shared<CommandWriter>(fds_[1]);
        port_ = std::make_unique<ProcInternalSynthPort>(channel_);
    }
    void TearDown() override {
        port_.reset();
        channel_.reset();
        ::close(fds_[0]);
    }
    int fds_[2] = {-1, -1};
    std::shared_ptr<CommandWriter> channel_;
    std::unique_ptr<ProcInternalSynthPort> port_;
};

TEST_F(PortTest, SendAndAudioCommandsDoNotAllocate) {
#if !defined(TOLVO_COUNT_ALLOCATIONS)
    GTEST_SKIP() << "allocation counting needs a build without sanitizers";
#else
    ChannelAudioProxy proxy(channel_);
    const std::uint8_t sysex[300] = {0x7E};
    MidiMessage sx;
    sx.type = MsgType::sysex;
    g_counting = true;
    for (int i = 0; i < 500; ++i) {
        port_->send(MidiMessage::note_on(i % 16, i % 128, 100), nullptr, 0);
        port_->send(MidiMessage::control_change(0, 7, 100), nullptr, 0);
        port_->send(sx, sysex, sizeof sysex);
        proxy.set_gain(0.4);
        proxy.set_reverb_params(0.5, 0.3, 80, 0.4);
        proxy.set_chorus_params(3, 3.0, 1.5, 8.4, 1);
    }
    g_counting = false;
    EXPECT_EQ(g_allocations, 0);
#endif
}

TEST_F(PortTest, ClosedPortPutsCloseOnceThenDrops) {
    port_->close();
    port_->close();
    EXPECT_FALSE(port_->send(MidiMessage::note_on(0, 60, 100), nullptr, 0));
    channel_->shutdown(std::chrono::milliseconds(1000));
    CommandRecord r;
    std::size_t records = 0;
    while (::read(fds_[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r)) {
        ++records;
        EXPECT_EQ(r.kind, CommandKind::close);
    }
    EXPECT_EQ(records, 1u);
    EXPECT_EQ(port_->name(), "Tolvo Internal GM (FluidSynth)");
}

TEST_F(PortTest, SendNeverWaitsForAChildThatDoesNotRead) {
    // Nobody reads: the socket buffer and then the ring fill up. Each send
    // must still return at once, queued or dropped.
    long dropped = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 200000; ++i)
        if (!port_->send(MidiMessage::note_on(0, 60, 100), nullptr, 0)) ++dropped;
    const auto spent = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(spent, std::chrono::seconds(20));  // generous: a blocking send would hang for good
    EXPECT_GT(dropped, 0);  // 19 MB offered: more than ring, socket and backlog hold
    EXPECT_EQ(channel_->dropped(), static_cast<std::uint64_t>(dropped));
}

}  // namespace
}  // namespace tolvo
