#pragma once
// Where the audio panel's settings go: the synthesizer child's command
// channel when a child runs, else the router's internal_synth object, else
// nowhere (the settings only concern the internal synthesizer).
//
// Every step is noted in the audio trace, tolvo_audio_debug.log in the
// program's data folder (beside tolvo.log). The trace is opened without
// following a symbolic link, so that nobody can point it at a file of
// someone else's.
//
// Thread: GUI thread only. Nothing here waits for the child: a put that
// cannot be queued at once fails and the next path is tried.

#include <QString>
#include <string>

#include "synth/synth_channel.h"

namespace tolvo {

class MidiRouter;

enum class AudioDelivery { command_channel, internal_synth, none };

AudioDelivery deliver_audio_settings(MidiRouter& router, const AudioCommand& message);

// The trace file's path.
QString audio_trace_path();

// Appends "<seconds>.<ms> [GUI] <text>\n" to the trace. Failures (no
// folder, a link in the way, a full disk) are ignored.
void append_audio_trace(const std::string& text) noexcept;

// The message as the trace shows it.
std::string describe_audio_message(const AudioCommand& message);

}  // namespace tolvo
