#pragma once
// The command-channel side of InternalSynthAudioProxy: each call becomes one
// "audio" command. send_audio() puts a whole settings map at once (gain,
// reverb and chorus in one command), the form the audio settings panel uses.
//
// Thread: any; never blocks, never throws. Errors are ignored.

#include <memory>

#include "synth/command_writer.h"
#include "synth/internal_synth_child.h"

namespace tolvo {

class ChannelAudioProxy final : public InternalSynthAudioProxy {
public:
    explicit ChannelAudioProxy(std::shared_ptr<CommandWriter> channel) : channel_(std::move(channel)) {}

    void set_gain(double gain) noexcept override;
    void set_reverb_params(double room, double damping, double width, double level) noexcept override;
    void set_chorus_params(int nr, double level, double speed, double depth, int type) noexcept override;
    bool send_audio(const AudioCommand& audio) noexcept;

private:
    std::shared_ptr<CommandWriter> channel_;
};

}  // namespace tolvo
