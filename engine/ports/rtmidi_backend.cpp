#include "engine/ports/rtmidi_backend.h"

#include <rtmidi/RtMidi.h>

#include "engine/ports/jack_server_watch.h"
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace tolvo {

void PortErrorSlot::record(const char* text, std::size_t size) noexcept {
    int expected = 0;
    if (state_.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
        const std::size_t n = std::min(size, sizeof(text_) - 1);
        std::memcpy(text_, text, n);
        text_[n] = '\0';
        size_ = n;
        state_.store(2, std::memory_order_release);
    }
    count_.fetch_add(1, std::memory_order_acq_rel);
}

bool PortErrorSlot::take_first_unreported(std::string& text) {
    if (reported_ || state_.load(std::memory_order_acquire) != 2) return false;
    reported_ = true;
    text.assign(text_, size_);
    return true;
}

namespace {

void error_callback(RtMidiError::Type /*type*/, const std::string& text, void* user) {
    // With a callback installed RtMidi reports instead of throwing, on
    // whatever thread the error happened; nothing here may allocate.
    if (user) static_cast<PortErrorSlot*>(user)->record(text.data(), text.size());
}

struct ApiChoice {
    RtMidi::Api api = RtMidi::UNSPECIFIED;
    bool usable = false;
};

bool api_compiled(const std::vector<RtMidi::Api>& apis, RtMidi::Api api) {
    return std::find(apis.begin(), apis.end(), api) != apis.end();
}

ApiChoice choose_api() {
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    std::vector<RtMidi::Api> order;
#if defined(__linux__)
    // Opening the ALSA sequencer where its device is missing only prints
    // library noise on standard error before failing, so look first.
    if (api_compiled(apis, RtMidi::LINUX_ALSA) && access("/dev/snd/seq", R_OK | W_OK) == 0)
        order.push_back(RtMidi::LINUX_ALSA);
    if (api_compiled(apis, RtMidi::UNIX_JACK)) order.push_back(RtMidi::UNIX_JACK);
#endif
    for (RtMidi::Api a : apis)
        if (a != RtMidi::RTMIDI_DUMMY && std::find(order.begin(), order.end(), a) == order.end())
            order.push_back(a);
    for (RtMidi::Api a : order) {
        try {
            RtMidiOut probe(a, "Tolvo probe");
            return {a, true};
        } catch (const std::exception&) {
            // Next API.
        }
    }
    return {};
}

const ApiChoice& chosen_api() {
    static const ApiChoice choice = choose_api();
    return choice;
}

template <typename Midi>
std::unique_ptr<Midi> make_midi(const std::string& client_name, PortErrorSlot* slot, std::string& error,
                                std::uint64_t& generation) {
    const ApiChoice& choice = chosen_api();
    if (!choice.usable) {
        error = "no MIDI system available";
        return nullptr;
    }
    generation = choice.api == RtMidi::UNIX_JACK ? jack_attach_generation() : 0;
    try {
        auto midi = std::make_unique<Midi>(choice.api, client_name);
        midi->setErrorCallback(&error_callback, slot);
        return midi;
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
}

template <typename Midi>
int find_index(Midi& midi, const std::string& name) {
    const unsigned n = midi.getPortCount();
    for (unsigned i = 0; i < n; ++i)
        if (midi.getPortName(i) == name) return static_cast<int>(i);
    return -1;
}

// Objects whose JACK server has gone: kept, never used again, never
// destroyed (see jack_server_watch.h). Reachable, so leak checkers stay quiet.
template <typename Midi>
std::vector<Midi*>& abandoned() {
    static auto* list = new std::vector<Midi*>;
    return *list;
}
std::mutex abandoned_mutex;

template <typename Midi>
void release_midi(std::unique_ptr<Midi>& midi, std::uint64_t generation) noexcept {
    if (!midi) return;
    if (chosen_api().api == RtMidi::UNIX_JACK && jack_generation_gone(generation)) {
        // Only RtMidi's own bookkeeping is touched here; no call reaches
        // libjack for a client that may already have been freed.
        midi->setErrorCallback(nullptr, nullptr);
        try {
            std::lock_guard<std::mutex> lock(abandoned_mutex);
            abandoned<Midi>().push_back(midi.get());
            midi.release();
        } catch (...) {
            midi.release();  // no memory for the list: lost, but never closed
        }
        return;
    }
    try {
        midi->closePort();
    } catch (...) {
        // Best effort; destroying the object below ends the client anyway.
    }
    midi.reset();
}

template <typename Midi>
struct Lister {
    std::mutex mutex;
    PortErrorSlot slot;
    std::unique_ptr<Midi> midi;
    std::uint64_t generation = 0;

    std::vector<std::string> list(std::string& error) {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> names;
        // A client that lost its server (the JACK server was restarted) must
        // not be asked anything; one made under the running server answers.
        // A client that answers with no ports is replaced once as well, which
        // settles whether there really are none.
        if (midi && chosen_api().api == RtMidi::UNIX_JACK) {
            const std::uint64_t now = jack_attach_generation();
            if (now != generation) release_midi(midi, generation);
        }
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!midi || attempt == 1) {
                release_midi(midi, generation);
                midi = make_midi<Midi>("Tolvo-list", &slot, error, generation);
                if (!midi) return names;
            }
            try {
                const unsigned n = midi->getPortCount();
                for (unsigned i = 0; i < n; ++i) names.push_back(midi->getPortName(i));
            } catch (const std::exception& e) {
                error = e.what();
                names.clear();
            }
            if (!names.empty()) break;
        }
        return names;
    }
};

}  // namespace

std::string rtmidi_api_name() {
    const ApiChoice& choice = chosen_api();
    return choice.usable ? RtMidi::getApiDisplayName(choice.api) : std::string();
}

std::unique_ptr<RtMidiOut> make_rtmidi_out(const std::string& client_name, PortErrorSlot* slot, std::string& error,
                                           std::uint64_t& generation) {
    return make_midi<RtMidiOut>(client_name, slot, error, generation);
}

std::unique_ptr<RtMidiIn> make_rtmidi_in(const std::string& client_name, PortErrorSlot* slot, std::string& error,
                                         std::uint64_t& generation) {
    return make_midi<RtMidiIn>(client_name, slot, error, generation);
}

void release_rtmidi(std::unique_ptr<RtMidiOut>& midi, std::uint64_t generation) noexcept {
    release_midi(midi, generation);
}

void release_rtmidi(std::unique_ptr<RtMidiIn>& midi, std::uint64_t generation) noexcept {
    if (midi && !(chosen_api().api == RtMidi::UNIX_JACK && jack_generation_gone(generation))) {
        try {
            midi->cancelCallback();
        } catch (...) {
        }
    }
    release_midi(midi, generation);
}

bool rtmidi_uses_jack() noexcept { return chosen_api().api == RtMidi::UNIX_JACK; }

bool rtmidi_server_gone(std::uint64_t generation) noexcept {
    return rtmidi_uses_jack() && jack_generation_gone(generation);
}

std::vector<std::string> list_rtmidi_ports(PortDirection direction, std::string& error) {
    // The listing clients live until the process ends and are never
    // destroyed: closing a JACK client from a static destructor, after other
    // libraries may already have shut down, is not worth the risk.
    if (direction == PortDirection::output) {
        static auto* lister = new Lister<RtMidiOut>;
        return lister->list(error);
    }
    static auto* lister = new Lister<RtMidiIn>;
    return lister->list(error);
}

int find_port_index(RtMidi& midi, const std::string& name) { return find_index(midi, name); }

bool run_checked_open(PortErrorSlot& errors, const std::function<void()>& open, const char* failure,
                      std::string& error) {
    try {
        const std::uint64_t before = errors.count();
        open();
        if (errors.count() == before) return true;
        errors.take_first_unreported(error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (error.empty()) error = failure;
    return false;
}

bool open_named_port(RtMidi& midi, PortErrorSlot& errors, const std::string& name, const std::string& local_name,
                     std::string& error, const std::function<void()>& before_open) {
    int index = -1;
    try {
        index = find_port_index(midi, name);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    if (index < 0) {
        error = "port not found";
        return false;
    }
    const auto open = [&] {
        if (before_open) before_open();
        midi.openPort(static_cast<unsigned>(index), local_name);
    };
    if (!run_checked_open(errors, open, "could not open port", error)) return false;
    if (midi.isPortOpen()) return true;
    error = "could not open port";
    return false;
}

}  // namespace tolvo
