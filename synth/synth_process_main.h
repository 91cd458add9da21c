#pragma once
// The synthesizer child's whole program: build the synth, report "ready" or
// "error" on the status channel, then carry out commands until "close" or
// until the command channel ends (the parent closed it or died).
//
// Thread: the child's main thread; the loop is the only caller of the synth.

#include <string>

#include "synth/fluid_gm_internal_synth.h"
#include "synth/synth_channel.h"

namespace tolvo {

// Returns the process exit status (0, also after an "error" status). The
// "ready" status carries the name of the audio driver that plays.
int _internal_synth_process_main(int command_fd, int status_fd, const std::string& soundfont_path,
                                 const FluidAudioOutput& output = FluidAudioOutput::from_environment());

enum class CommandOutcome { next, close };

// Carries out one command. Never throws; a failing command never ends the
// loop, only "close" does.
CommandOutcome apply_synth_command(FluidGMInternalSynth& synth, const CommandRecord& rec) noexcept;

}  // namespace tolvo
