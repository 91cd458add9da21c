// First sound on a JACK desktop: the internal synthesizer chosen with the
// JACK driver in the audio panel, its outputs wired to the system's playback
// ports by itself, and its audio captured from those ports by a libjack
// client of the test.
#include <jack/jack.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "engine/midi_router.h"
#include "gui/devices/audio_panel.h"
#include "gui/devices/sound_banner.h"
#include "gui/player/player_controls.h"
#include "synth/internal_synth_child.h"
#include "qt_printers.h"
#include "support/jack_midi_client.h"
#include "window_test_support.h"

namespace tolvo::test {
namespace {

// Listens to whatever plays into the system's playback ports: its own two
// inputs are connected to every port that feeds system:playback_1 and _2,
// and the process callback sums the squares of what arrives.
class PlaybackTap {
public:
    PlaybackTap() {
        client_ = jack_client_open("tolvo-playback-tap", JackNoStartServer, nullptr);
        if (!client_) return;
        for (int i = 0; i < 2; ++i)
            in_[i] = jack_port_register(client_, i == 0 ? "in_1" : "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &PlaybackTap::process, this);
        jack_activate(client_);
    }
    ~PlaybackTap() {
        if (client_) {
            jack_deactivate(client_);
            jack_client_close(client_);
        }
    }
    bool ok() const { return client_ && in_[0] && in_[1]; }

    // The ports that play into system:playback_N.
    std::vector<std::string> feeding(int n) const {
        std::vector<std::string> out;
        jack_port_t* playback = jack_port_by_name(client_, ("system:playback_" + std::to_string(n)).c_str());
        if (!playback) return out;
        if (const char** names = jack_port_get_all_connections(client_, playback)) {
            for (const char** p = names; *p; ++p) out.emplace_back(*p);
            jack_free(names);
        }
        return out;
    }
    // Hears what system:playback_1 and _2 hear from now on.
    void listen() {
        for (int n = 1; n <= 2; ++n)
            for (const std::string& source : feeding(n)) jack_connect(client_, source.c_str(), jack_port_name(in_[n - 1]));
        sum_.store(0.0);
        frames_.store(0);
    }
    double rms() const {
        const long frames = frames_.load();
        return frames ? std::sqrt(sum_.load() / static_cast<double>(frames)) : 0.0;
    }
    long frames() const { return frames_.load(); }

private:
    static int process(jack_nframes_t n, void* self_ptr) {
        auto* self = static_cast<PlaybackTap*>(self_ptr);
        double sum = 0.0;
        for (jack_port_t* port : self->in_) {
            const auto* samples = static_cast<const float*>(jack_port_get_buffer(port, n));
            for (jack_nframes_t i = 0; i < n; ++i) sum += static_cast<double>(samples[i]) * samples[i];
        }
        // One writer: a plain load and store is enough.
        self->sum_.store(self->sum_.load(std::memory_order_relaxed) + sum, std::memory_order_relaxed);
        self->frames_.store(self->frames_.load(std::memory_order_relaxed) + 2 * static_cast<long>(n),
                            std::memory_order_relaxed);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* in_[2] = {nullptr, nullptr};
    std::atomic<double> sum_{0.0};
    std::atomic<long> frames_{0};
};

class FirstSound : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (!jack_server_running()) GTEST_SKIP() << "no JACK server";
        // The window chooses the driver here, not the test environment.
        saved_driver_ = qgetenv("TOLVO_AUDIO_DRIVER");
        qunsetenv("TOLVO_AUDIO_DRIVER");
        outputs = {INTERNAL_TSF_NAME};
        settings().midi_output = INTERNAL_TSF_NAME;
    }
    void TearDown() override {
        WindowTest::TearDown();
        qputenv("TOLVO_AUDIO_DRIVER", saved_driver_);
    }
    static void choose_driver(MainWindow& w, const char* name) {
        const int at = w.audio_panel->combo_driver->findData(QString::fromLatin1(name));
        ASSERT_GE(at, 0) << name << " is not offered";
        w.audio_panel->combo_driver->setCurrentIndex(at);
    }

    QByteArray saved_driver_;
};

TEST_F(FirstSound, JackChosenInThePanelSoundsOnTheSystemPlaybackPorts) {
    MainWindow& w = make_window(false);
    w.btn_settings->click();
    // The library is asked which drivers it has; this FluidSynth has JACK.
    ASSERT_GE(w.audio_panel->combo_driver->findData(QStringLiteral("jack")), 0);
    EXPECT_EQ(w.audio_panel->combo_driver->itemText(0), QStringLiteral("Automatic"));

    choose_driver(w, "jack");
    ASSERT_NE(router->synth_child(), nullptr);
    EXPECT_EQ(router->synth_start_error(), "");
    EXPECT_EQ(router->synth_child()->audio_driver(), "jack");
    EXPECT_EQ(w.audio_panel->lbl_driver_state->text(), QStringLiteral("Plays through JACK"));
    EXPECT_FALSE(w.sound_banner->isVisible());
    EXPECT_EQ(settings().audio.audio_driver, "jack");
    EXPECT_EQ(load_settings(settings_path()).audio.audio_driver, "jack") << "stored at once";

    PlaybackTap tap;
    ASSERT_TRUE(tap.ok());
    // The synthesizer wired itself to the speakers.
    std::vector<std::string> sources;
    ASSERT_TRUE(wait_until([&] { return !(sources = tap.feeding(1)).empty(); }, 5000));
    bool from_synth = false;
    for (const std::string& s : sources) from_synth = from_synth || s.find("fluidsynth") != std::string::npos;
    EXPECT_TRUE(from_synth) << sources.front();
    EXPECT_FALSE(tap.feeding(2).empty());

    tap.listen();
    ASSERT_TRUE(wait_until([&] { return tap.frames() > 4800; }));
    const double silence = tap.rms();
    load_with_button(write_song(steady_song(3)));
    w.player->btn_play->click();
    ASSERT_TRUE(wait_until([&] { return tap.rms() > 0.01; }, 5000))
        << "silent on the playback ports: rms " << tap.rms() << " over " << tap.frames() << " samples";
    EXPECT_LT(silence, 0.001) << "sound before the song played";
    w.player->btn_stop->click();
}

TEST_F(FirstSound, AutomaticFindsTheRunningJackServerAndSaysSo) {
    settings().audio.audio_driver = "auto";
    MainWindow& w = make_window(false);
    ASSERT_NE(router->synth_child(), nullptr);
    EXPECT_EQ(router->synth_start_error(), "");
    EXPECT_EQ(router->synth_child()->audio_driver(), "jack");
    EXPECT_EQ(w.audio_panel->lbl_driver_state->text(), QStringLiteral("Automatic chose JACK"));
}

}  // namespace
}  // namespace tolvo::test
