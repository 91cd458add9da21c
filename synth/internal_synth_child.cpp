// Parent side of the synthesizer child: start, status wait, channel and
// end-of-life handling. The child's own loop is synth_process_main.cpp.
#include "synth/internal_synth_child.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "synth/command_writer.h"
#include "synth/internal_synth_audio_proxy.h"
#include "synth/proc_internal_synth_port.h"
#include "synth/synth_process_spawn.h"

namespace tolvo {
namespace {

// What is still queued when the parent lets go of a running child gets this
// long to reach it; the child then sees end of file and ends by itself.
constexpr std::chrono::milliseconds RELEASE_FLUSH{200};

class SynthChildProcess final : public InternalSynthChild {
public:
    explicit SynthChildProcess(const SpawnedChild& c)
        : pid_(c.pid),
          status_fd_(c.status_fd),
          channel_(std::make_shared<CommandWriter>(c.command_fd)),
          proxy_(channel_) {}

    ~SynthChildProcess() override {
        channel_->shutdown(RELEASE_FLUSH);
        ::close(status_fd_);
        if (!poll_exit()) {
            // It ends on the end of file just delivered; reap it in the
            // background so that it does not linger as a zombie.
            const pid_t pid = pid_;
            std::thread([pid] {
                int status = 0;
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        }
    }

    int status_fd() const { return status_fd_; }
    int pid() const noexcept override { return static_cast<int>(pid_); }
    std::string audio_driver() const override { return audio_driver_; }
    void set_audio_driver(const std::string& name) { audio_driver_ = name; }

    std::unique_ptr<OutputPort> make_port() override { return std::make_unique<ProcInternalSynthPort>(channel_); }
    InternalSynthAudioProxy& audio() override { return proxy_; }
    bool send_audio(const AudioCommand& audio) noexcept override { return proxy_.send_audio(audio); }

    void send_panic() noexcept override { channel_->put(encode_simple(CommandKind::panic)); }

    void close_and_wait(std::chrono::milliseconds wait) noexcept override {
        channel_->put(encode_simple(CommandKind::close));
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (!poll_exit() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    bool has_exited(std::string* exit_status) noexcept override {
        const bool ended = poll_exit();
        if (ended && exit_status) {
            std::lock_guard<std::mutex> lock(mutex_);
            *exit_status = exit_text_;
        }
        return ended;
    }

    // Reaps the child if it has ended. Thread: any.
    bool poll_exit() noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        if (reaped_) return true;
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_ || (r < 0 && errno == ECHILD)) {
            reaped_ = true;
            exit_text_ = r == pid_ ? describe_wait_status(status) : "unknown";
            channel_->mark_dead();
        }
        return reaped_;
    }

private:
    const pid_t pid_;
    std::string audio_driver_;
    const int status_fd_;
    std::shared_ptr<CommandWriter> channel_;
    ChannelAudioProxy proxy_;
    std::mutex mutex_;
    bool reaped_ = false;
    std::string exit_text_;
};

}  // namespace

std::unique_ptr<InternalSynthChild> InternalSynthChild::start(const std::string& soundfont_path,
                                                              std::chrono::milliseconds wait,
                                                              StartResult& result) {
    result = StartResult{};
    SpawnedChild spawned;
    std::string error;
    if (!spawn_synth_child(soundfont_path, spawned, error)) {
        result.status = StartStatus::failed;
        result.error = error;
        return nullptr;
    }
    std::unique_ptr<SynthChildProcess> child;
    try {
        child = std::make_unique<SynthChildProcess>(spawned);
    } catch (const std::exception& e) {
        // No channel to it (no thread or memory for the writer): a child
        // nobody can talk to must not keep running.
        ::close(spawned.command_fd);
        ::close(spawned.status_fd);
        ::kill(spawned.pid, SIGKILL);
        ::waitpid(spawned.pid, nullptr, 0);
        result.status = StartStatus::failed;
        result.error = e.what();
        return nullptr;
    }

    StatusKind kind{};
    std::string text;
    switch (read_status(child->status_fd(), monotonic_ms() + wait.count(), kind, text)) {
    case StatusRead::ok:
        result.status = kind == StatusKind::ready ? StartStatus::ready : StartStatus::error;
        result.error = kind == StatusKind::ready ? std::string() : text;
        if (kind == StatusKind::ready) {
            result.audio_driver = text;
            child->set_audio_driver(text);
        }
        break;
    case StatusRead::timeout:
        // Still loading: commands wait in the channel until it reads them.
        result.status = StartStatus::timeout;
        break;
    case StatusRead::closed:
    case StatusRead::invalid: {
        // It ended (or garbled its status) before reporting; give it a moment
        // to be reaped so that the reason can be told.
        std::string how = "unknown";
        for (int i = 0; i < 50 && !child->has_exited(&how); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        result.status = StartStatus::error;
        result.error = "synthesizer process ended without reporting (" + how + ")";
        break;
    }
    }
    return child;
}

}  // namespace tolvo
