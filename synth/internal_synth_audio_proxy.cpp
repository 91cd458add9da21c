/*
 * Turns each settings call into one AudioCommand that holds only the fields that call sets, and
 * queues it on the shared command writer through send_audio.
 */
#include "synth/internal_synth_audio_proxy.h"

namespace tolvo {

void ChannelAudioProxy::set_gain(double gain) noexcept {
    AudioCommand a;
    a.gain = gain;
    send_audio(a);
}

void ChannelAudioProxy::set_reverb_params(double room, double damping, double width, double level) noexcept {
    AudioCommand a;
    // Setting the reverb flag marks the reverb key present, so all four values travel together.
    a.reverb = true;
    a.room = room;
    a.damping = damping;
    a.width = width;
    a.reverb_level = level;
    send_audio(a);
}

void ChannelAudioProxy::set_chorus_params(int nr, double level, double speed, double depth, int type) noexcept {
    AudioCommand a;
    a.chorus = true;
    a.nr = nr;
    a.chorus_level = level;
    a.speed = speed;
    a.depth = depth;
    a.type = type;
    send_audio(a);
}

bool ChannelAudioProxy::send_audio(const AudioCommand& audio) noexcept {
    return channel_->put(encode_audio(audio));
}

}  // namespace tolvo
