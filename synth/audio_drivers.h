#pragma once
// FluidSynth's audio drivers as the performer chooses them: the drivers the
// installed library offers, the devices a driver names, the order in which
// "Automatic" tries them on the desktop it finds, and the choice the window
// hands to every synthesizer child it starts.
//
// Automatic order. A sound server that is running comes first, since it is
// what the desktop's own programs play through and it shares the card: a
// running JACK server (a musician who starts JACK wants everything on it),
// then PipeWire, then PulseAudio (PipeWire desktops serve that one too),
// then ALSA, then whatever else the library offers. "file" and drivers that
// only make sense when asked for by name are never tried.
//
// Thread: any. The choice is guarded by a lock; the library is asked on the
// caller's thread.

#include <string>
#include <vector>

namespace tolvo {

struct FluidApi;

// The text the panel stores for "Automatic" and the child's argument for it.
inline constexpr const char* AUTOMATIC_AUDIO_DRIVER = "auto";

// Sound servers found running for this user. Each is checked by connecting
// to its socket, so the files a crashed server left behind do not count.
struct DesktopSound {
    bool jack = false;
    bool pipewire = false;
    bool pulse = false;
};
DesktopSound probe_desktop_sound();
// Whether the JACK server of this user (JACK_DEFAULT_SERVER, or "default")
// answers on its socket; makes no client.
bool jack_server_answers();

// The drivers Automatic tries, in order, among those `offered`.
std::vector<std::string> automatic_driver_order(const DesktopSound& desktop, const std::vector<std::string>& offered);

// The drivers the bound library was built with (FluidSynth's "audio.driver"
// options). Empty when FluidSynth is not available. `api` replaces the bound
// library (tests).
std::vector<std::string> offered_audio_drivers(const FluidApi* api = nullptr);

// The devices FluidSynth lists for `driver` ("audio.<driver>.device"
// options); empty when the driver takes a free name or none.
std::vector<std::string> audio_devices_of(const std::string& driver, const FluidApi* api = nullptr);

// What the next synthesizer child is started with. driver: a FluidSynth
// driver name or AUTOMATIC_AUDIO_DRIVER; device: empty for the driver's
// default. TOLVO_AUDIO_DRIVER in the environment still overrides both.
struct AudioDriverChoice {
    std::string driver = AUTOMATIC_AUDIO_DRIVER;
    std::string device;
};
void set_audio_driver_choice(const AudioDriverChoice& choice);
AudioDriverChoice audio_driver_choice();

}  // namespace tolvo
