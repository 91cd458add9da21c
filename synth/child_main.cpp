/*
 * Entry point for the synthesizer child process. It recognises the child invocation and parses its
 * file descriptors, SoundFont path and audio choice from argv. It then hands them to the synth
 * process main loop; TOLVO_AUDIO_DRIVER still overrides the audio choice through
 * FluidAudioOutput::chosen().
 */
#include "synth/child_main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "synth/synth_process_main.h"
#include "synth/audio_drivers.h"
#include "synth/fluid_gm_internal_synth.h"

namespace tolvo {
namespace {

bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// Accepts only a whole decimal number from 0 to 1 << 20 (1048576). "7" gives fd 7, while "7x", ""
// and "-1" are rejected.
bool parse_fd(const char* text, int& fd) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 0 || v > 1 << 20) return false;
    fd = static_cast<int>(v);
    return true;
}

}  // namespace

// Looks at every argument after argv[0], skipping null ones, so the marker may appear in any
// position.
bool is_child_process_invocation(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (argv[i] && starts_with(argv[i], "--multiprocessing")) return true;
    return false;
}

int run_child_process(int argc, char** argv) {
    int cmd_fd = -1, status_fd = -1;
    std::string soundfont;
    // A child started without a choice plays through Automatic.
    std::string driver = AUTOMATIC_AUDIO_DRIVER, device;
    bool synth = false, ok = true;
    // Unknown arguments are ignored, and a repeated argument overwrites the earlier value. The
    // offsets 9, 12, 12, 15 and 15 are the lengths of the matched prefixes. Once one fd fails to
    // parse, `ok` stays false.
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!a) continue;
        if (std::strcmp(a, "--multiprocessing-synth") == 0) synth = true;
        else if (starts_with(a, "--fd-cmd=")) ok = ok && parse_fd(a + 9, cmd_fd);
        else if (starts_with(a, "--fd-status=")) ok = ok && parse_fd(a + 12, status_fd);
        else if (starts_with(a, "--soundfont=")) soundfont = a + 12;
        else if (starts_with(a, "--audio-driver=")) driver = a + 15;
        else if (starts_with(a, "--audio-device=")) device = a + 15;
    }
    // Both descriptors and the --multiprocessing-synth flag are required. Without them the child
    // exits with status 2 before touching FluidSynth.
    if (!synth || !ok || cmd_fd < 0 || status_fd < 0) {
        std::fprintf(stderr, "[FS] child process started without its channels; ending\n");
        return 2;
    }
    return _internal_synth_process_main(cmd_fd, status_fd, soundfont, FluidAudioOutput::chosen(driver, device));
}

}  // namespace tolvo
