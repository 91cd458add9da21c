#pragma once
// Parent side of the internal synthesizer child process.
//
// The router (GUI thread) starts one child per router start and stops it in
// stop(). The port it hands out is used from the playback worker and the GUI
// thread; its send() never blocks and never allocates (messages go through a
// preallocated buffer drained by a writer thread).

#include <chrono>
#include <memory>
#include <string>

#include "midi/output_port.h"
#include "synth/synth_channel.h"

namespace tolvo {

// set_gain / set_reverb_params / set_chorus_params turned into "audio"
// commands for the child. Thread: GUI.
class InternalSynthAudioProxy {
public:
    virtual ~InternalSynthAudioProxy() = default;
    virtual void set_gain(double gain) noexcept = 0;
    virtual void set_reverb_params(double room, double damping, double width, double level) noexcept = 0;
    virtual void set_chorus_params(int nr, double level, double speed, double depth, int type) noexcept = 0;
};

class InternalSynthChild {
public:
    enum class StartStatus { ready, error, timeout, failed };
    struct StartResult {
        StartStatus status = StartStatus::failed;
        std::string error;  // text of an "error" status, or why the start failed
        std::string audio_driver;  // the driver a "ready" child plays through
    };

    virtual ~InternalSynthChild() = default;

    // Starts a fresh process of this program in child mode with the SoundFont
    // and waits up to `wait` for its first status. Returns null only when no
    // process could be started (result.status == failed).
    static std::unique_ptr<InternalSynthChild> start(const std::string& soundfont_path,
                                                     std::chrono::milliseconds wait,
                                                     StartResult& result);

    // The ProcInternalSynthPort on this child's command channel. Messages to
    // a child that has died are dropped without error.
    virtual std::unique_ptr<OutputPort> make_port() = 0;
    virtual InternalSynthAudioProxy& audio() = 0;
    // Puts one whole "audio" command on the command channel; false when it
    // could not be queued (channel full, child gone). Never blocks.
    virtual bool send_audio(const AudioCommand& audio) noexcept = 0;

    virtual void send_panic() noexcept = 0;
    // Puts "close" and waits up to `wait` for the child to end.
    virtual void close_and_wait(std::chrono::milliseconds wait) noexcept = 0;

    // True once the child has ended; `exit_status` receives its wait status
    // text (for example "exit 0" or "signal 9"). Thread: GUI.
    virtual bool has_exited(std::string* exit_status = nullptr) noexcept = 0;
    // The child's process id, for diagnostics and for tests that end it.
    virtual int pid() const noexcept = 0;
    // The audio driver the child reported when it was ready; empty while it
    // has not reported (still loading) or plays through none.
    virtual std::string audio_driver() const = 0;
};

}  // namespace tolvo
