/*
 * Finds out which FluidSynth audio drivers and devices the bound library offers, which sound
 * servers are running for this user, and the order in which Automatic tries drivers, and keeps the
 * driver choice for the next child. Servers are detected by connecting to their local sockets.
 * Drivers and devices are read from a throwaway FluidSynth settings object. probe_desktop_sound()
 * and offered_audio_drivers() together feed automatic_driver_order(). The choice is a single
 * global that is read and written under one mutex.
 */
#include "synth/audio_drivers.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "synth/fluidsynth_binding.h"

namespace tolvo {

namespace {

// An unset variable and an empty one both give an empty string, so callers cannot tell the two
// apart.
std::string env_text(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// A socket with a listener behind it. connect() on a local socket answers at
// once, so this never holds up the start.
bool socket_answers(const std::string& path) {
    // The path plus its terminating zero must fit in sun_path, which is why the memcpy below can
    // copy size() + 1 bytes.
    if (path.empty() || path.size() >= sizeof(sockaddr_un::sun_path)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // The call succeeds only while a listener accepts. A socket file left behind by a crashed
    // server refuses the connection and counts as not running.
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// jackd2 listens on /dev/shm/jack_<server>_<uid>_0 (its default temporary
// folder on Linux).
std::string jack_socket_path() {
    std::string server = env_text("JACK_DEFAULT_SERVER");
    if (server.empty()) server = "default";
    // For example, uid 1000 with JACK_DEFAULT_SERVER unset gives "/dev/shm/jack_default_1000_0".
    return "/dev/shm/jack_" + server + "_" + std::to_string(::getuid()) + "_0";
}

// Matches the callback that fluid_settings_foreach_option expects; `data` is the output vector,
// and a null option is skipped.
void collect_option(void* data, const char*, const char* option) {
    if (option) static_cast<std::vector<std::string>*>(data)->emplace_back(option);
}

// Returns empty when no library is bound, when it lacks foreach_option, or when it cannot make a
// settings object. The settings object is deleted before returning.
std::vector<std::string> options_of(const char* key, const FluidApi* api) {
    if (!api) api = fluidsynth_api();
    std::vector<std::string> out;
    if (!api || !api->fluid_settings_foreach_option) return out;
    fluid::Settings* settings = api->new_fluid_settings();
    if (!settings) return out;
    api->fluid_settings_foreach_option(settings, key, &out, collect_option);
    api->delete_fluid_settings(settings);
    return out;
}

bool offered(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Guards g_choice in set_audio_driver_choice() and audio_driver_choice().
std::mutex g_choice_mutex;
AudioDriverChoice g_choice;

}  // namespace

bool jack_server_answers() { return socket_answers(jack_socket_path()); }

// Without XDG_RUNTIME_DIR, only JACK and a "unix:" PULSE_SERVER are checked. PipeWire's socket
// name comes from PIPEWIRE_REMOTE and defaults to "pipewire-0".
DesktopSound probe_desktop_sound() {
    DesktopSound d;
    const std::string runtime = env_text("XDG_RUNTIME_DIR");
    d.jack = socket_answers(jack_socket_path());
    if (!runtime.empty()) {
        const std::string pipewire_name = env_text("PIPEWIRE_REMOTE");
        d.pipewire = socket_answers(runtime + "/" + (pipewire_name.empty() ? "pipewire-0" : pipewire_name));
        d.pulse = socket_answers(runtime + "/pulse/native");
    }
    const std::string pulse_server = env_text("PULSE_SERVER");
    // Only the "unix:" form counts. "unix:/run/pulse/native" is checked as "/run/pulse/native";
    // other server forms leave d.pulse as the runtime-directory probe found it.
    if (pulse_server.rfind("unix:", 0) == 0) d.pulse = d.pulse || socket_answers(pulse_server.substr(5));
    return d;
}

// add() skips names the library does not offer and names already queued. With only PipeWire
// running and the list {alsa, file, jack, pipewire, pulseaudio, oss}, the order is pipewire,
// pulseaudio, alsa, oss.
std::vector<std::string> automatic_driver_order(const DesktopSound& desktop, const std::vector<std::string>& list) {
    std::vector<std::string> order;
    auto add = [&](const std::string& name) {
        if (offered(list, name) && !offered(order, name)) order.push_back(name);
    };
    if (desktop.jack) add("jack");
    if (desktop.pipewire) {
        add("pipewire");
        add("pulseaudio");
    }
    if (desktop.pulse) add("pulseaudio");
    add("alsa");
    // The rest of what the library offers, except the drivers that write a
    // file or wait for a server nobody started (libjack would try to start
    // one itself and hang the start for seconds).
    for (const std::string& name : list)
        if (name != "file" && name != "jack" && name != "pipewire" && name != "pulseaudio") add(name);
    return order;
}

std::vector<std::string> offered_audio_drivers(const FluidApi* api) { return options_of("audio.driver", api); }

std::vector<std::string> audio_devices_of(const std::string& driver, const FluidApi* api) {
    // Empty and "auto" name no driver, so the library is not asked.
    if (driver.empty() || driver == AUTOMATIC_AUDIO_DRIVER) return {};
    return options_of(("audio." + driver + ".device").c_str(), api);
}

void set_audio_driver_choice(const AudioDriverChoice& choice) {
    std::lock_guard<std::mutex> lock(g_choice_mutex);
    g_choice = choice;
    // An empty driver is stored as Automatic, so readers never see an empty name.
    if (g_choice.driver.empty()) g_choice.driver = AUTOMATIC_AUDIO_DRIVER;
}

AudioDriverChoice audio_driver_choice() {
    std::lock_guard<std::mutex> lock(g_choice_mutex);
    return g_choice;
}

}  // namespace tolvo
