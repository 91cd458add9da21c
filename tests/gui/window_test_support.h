#pragma once
// Shared pieces of the main-window tests: dialogs that answer from a script
// and record what they would have shown, a private data folder, songs built
// byte by byte, and a window wired to a recording output.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "gui/window/main_window.h"
#include "gui/player/player_controls.h"
#include "gui/window/user_dialogs.h"
#include "engine/midi_router.h"
#include "support/router_recording_port.h"
#include "support/smf_builder.h"

namespace tolvo::test {

struct ShownMessage {
    std::string kind;  // "critical", "warning", "about"
    QString title;
    QString text;
};

class ScriptedDialogs : public UserDialogs {
public:
    void critical(QWidget*, const QString& title, const QString& text) override {
        shown.push_back({"critical", title, text});
    }
    void warning(QWidget*, const QString& title, const QString& text) override {
        shown.push_back({"warning", title, text});
    }
    void about(QWidget*, const QString& title, const QString& text) override { shown.push_back({"about", title, text}); }
    QString open_file(QWidget*, const QString& title, const QString&, const QString& filter) override {
        file_dialogs.push_back(title + QStringLiteral(" | ") + filter);
        if (files.empty()) return {};
        QString next = files.front();
        files.pop_front();
        return next;
    }
    std::optional<QStringList> pick_outputs(QWidget*, const QString& title, const QStringList& outputs,
                                            const QStringList& checked) override {
        picker_calls.push_back({title, outputs, checked});
        if (picks.empty()) return std::nullopt;
        const bool cancelled = !picks.front();
        QStringList chosen = cancelled ? QStringList() : *picks.front();
        picks.pop_front();
        if (cancelled) return std::nullopt;
        return chosen;
    }
    void open_url(const QUrl& url) override { urls.push_back(url.toString()); }

    struct PickerCall {
        QString title;
        QStringList outputs;
        QStringList checked;
    };

    std::vector<ShownMessage> shown;
    std::deque<QString> files;                       // answers of the file dialog; empty: cancel
    std::deque<std::optional<QStringList>> picks;    // answers of the output picker; nullopt: cancel
    std::vector<QString> file_dialogs;
    std::vector<PickerCall> picker_calls;
    std::vector<QString> urls;
};

// Runs the event loop until `done` holds or `timeout_ms` passed.
inline bool wait_until(const std::function<bool()>& done, int timeout_ms = 3000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeout_ms) return false;
        QTest::qWait(5);
    }
    return true;
}

// ---- Songs ----------------------------------------------------------------

// Event bytes: a delta time and a message.
inline Bytes ev(std::uint32_t delta, const Bytes& message) { return cat({vlq(delta), message}); }
inline Bytes track_of(const std::vector<Bytes>& events) {
    Bytes out;
    for (const Bytes& e : events) out.insert(out.end(), e.begin(), e.end());
    const Bytes end = ev(0, {0xFF, 0x2F, 0x00});
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

// 480 ticks per quarter at the default 120 bpm: 960 ticks are one second.
constexpr std::uint32_t SECOND = 960;

// `seconds` long: program 0 and CC7 100 on channel 0, a note 60 every half
// second, and one note 67 on channel 2 at the start.
inline Bytes steady_song(int seconds) {
    std::vector<Bytes> events{ev(0, {0xC0, 0}), ev(0, {0xB0, 7, 100}), ev(0, {0xC2, 40}), ev(0, {0x92, 67, 90}),
                              ev(SECOND / 4, {0x82, 67, 0})};
    std::uint32_t pending = SECOND / 4;
    for (int half = 0; half < seconds * 2; ++half) {
        events.push_back(ev(pending, {0x90, 60, 100}));
        events.push_back(ev(SECOND / 4, {0x80, 60, 0}));
        pending = SECOND / 4;
    }
    return SmfBuilder(0, 480).track(track_of(events)).bytes();
}

// ---- Fixture ----------------------------------------------------------------

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(data_.isValid());
        qputenv("TOLVO_DATA_DIR", QFile::encodeName(data_.path()));
        settings() = Settings{};
        take_settings_damage();  // a damaged file belongs to the test that made it
        // No port of the MIDI system is offered unless a test says so: the
        // window then chooses the virtual output, which cannot open here,
        // and the test puts a recording port in its place.
        ports.inputs = [this] { return inputs; };
        ports.outputs = [this] { return outputs; };
    }

    void TearDown() override {
        window.reset();
        router.reset();
    }

    // `record`: put a recording port in place of the output the window chose.
    MainWindow& make_window(bool record = true) {
        router = std::make_unique<MidiRouter>();
        MainWindowOptions options;
        options.lyric_port = 0;
        options.lyric_host = "127.0.0.1";
        options.dialogs = dialogs;
        options.ports = ports;
        options.update_url = update_url;
        options.setlist_checker = setlist_checker;
        window = std::make_unique<MainWindow>(*router, options);
        if (record) record_output();
        // The stored session's song is prepared off the GUI thread.
        EXPECT_TRUE(loads_settled());
        return *window;
    }

    // Every song load asked for so far has been installed (or failed).
    bool loads_settled(int timeout_ms = 20000) {
        return wait_until([&] { return !window->player->loading(); }, timeout_ms);
    }

    // Puts a fresh recording port where the router's output was.
    void record_output() {
        sent = std::make_shared<SendLog>();
        router->set_out_port(std::make_unique<RecordingPort>(sent));
    }

    QString data_file(const QString& name) const { return data_.filePath(name); }

    QString write_song(const Bytes& bytes, const QString& name = QStringLiteral("song.mid")) const {
        const QString path = data_.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) ADD_FAILURE() << "cannot write " << path.toStdString();
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        return path;
    }

    // Loads through the Load MIDI button with the file dialog answering `path`.
    void load_with_button(const QString& path) {
        dialogs->files.push_back(path);
        window->player->btn_load->click();
        EXPECT_TRUE(loads_settled());
    }

    // Messages sent so far whose status byte is exactly `status`.
    std::size_t count_status(std::uint8_t status) const {
        return filter_status(sent->bytes(), status, false).size();
    }
    bool was_sent(const std::vector<std::uint8_t>& bytes) const {
        for (const auto& b : sent->bytes())
            if (b == bytes) return true;
        return false;
    }

    QTemporaryDir data_;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    PortLister ports;
    std::optional<QString> update_url;  // none: the build's (empty in tests)
    SetlistChecker setlist_checker;     // none: the setlist menu offers no check
    std::unique_ptr<MidiRouter> router;
    std::unique_ptr<MainWindow> window;
    std::shared_ptr<SendLog> sent;
};

}  // namespace tolvo::test
