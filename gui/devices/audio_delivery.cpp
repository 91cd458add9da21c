/*
 * Sends the audio panel's settings message to the internal synthesizer and writes a timestamped
 * trace of each attempt. deliver_audio_settings tries the router's synthesizer child first. If
 * that fails, it falls back to the router's internal_synth proxy, filling any unset field with a
 * default, and reports which path took the message. Every step is appended to the trace through
 * append_audio_trace, including a caught exception; that function swallows its own failures, so
 * tracing never interrupts delivery.
 */
#include "gui/devices/audio_delivery.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include <QDateTime>
#include <QFile>
#include <cstdio>

#include "core/tolvo_core.h"
#include "engine/midi_router.h"
#include "synth/internal_synth_child.h"

namespace tolvo {

namespace {

// Unset fields print as "-" so the trace tells an absent value from zero; %g keeps numbers short,
// e.g. 0.4 prints "0.4" and 21.0 prints "21".
std::string number(const std::optional<double>& v) {
    if (!v) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", *v);
    return buf;
}

}  // namespace

QString audio_trace_path() { return app_data_dir() + QStringLiteral("/tolvo_audio_debug.log"); }

void append_audio_trace(const std::string& text) noexcept {
    try {
        const qint64 ms = QDateTime::currentMSecsSinceEpoch();
        char stamp[48];
        // Seconds and milliseconds since the epoch: 1234567 ms gives "1234.567 [GUI] ", and %03lld
        // pads the remainder so 5 ms reads ".005", not ".5".
        std::snprintf(stamp, sizeof stamp, "%lld.%03lld [GUI] ", static_cast<long long>(ms / 1000),
                      static_cast<long long>(ms % 1000));
        const std::string line = stamp + text + "\n";
        // A missing folder is not created: the trace is a diagnostic, not a
        // reason to make folders.
#if defined(_WIN32)
        QFile file(audio_trace_path());
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) file.write(line.data(), qint64(line.size()));
#else
        const QByteArray path = QFile::encodeName(audio_trace_path());
        // O_APPEND puts every write at the current end of the file, O_NOFOLLOW makes the open fail
        // on a symbolic link, and the 0600 mode applies only when the file is created.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return;
        // A failed write is ignored like every other trace failure; the descriptor is closed
        // either way.
        if (::write(fd, line.data(), line.size()) < 0) {
        }
        ::close(fd);
#endif
    } catch (...) {
    }
}

std::string describe_audio_message(const AudioCommand& m) {
    return "{gain: " + number(m.gain) + ", reverb: {room: " + number(m.room) + ", damping: " + number(m.damping) +
           ", width: " + number(m.width) + ", level: " + number(m.reverb_level) + "}, chorus: {nr: " +
           number(m.nr) + ", level: " + number(m.chorus_level) + ", speed: " + number(m.speed) +
           ", depth: " + number(m.depth) + ", type_: " + number(m.type) + "}}";
}

AudioDelivery deliver_audio_settings(MidiRouter& router, const AudioCommand& m) {
    try {
        append_audio_trace("apply audio settings: " + describe_audio_message(m));
        // The child and its output port share one command channel, so the
        // child is the queue whether or not the port is the router's output.
        if (InternalSynthChild* child = router.synth_child()) {
            // A put that fails does not return none but falls through to the internal_synth path
            // below.
            if (child->send_audio(m)) {
                append_audio_trace("sent via command channel");
                return AudioDelivery::command_channel;
            }
            append_audio_trace("command channel put failed; trying internal_synth");
        }
        if (InternalSynthAudioProxy* synth = router.internal_synth) {
            // Unset fields take these defaults, e.g. gain 0.4 and chorus speed 0.1, the bottom of
            // the panel's speed mapping; nr and type are truncated from double to int.
            synth->set_gain(m.gain.value_or(0.4));
            synth->set_reverb_params(m.room.value_or(0.0), m.damping.value_or(0.0), m.width.value_or(0.0),
                                     m.reverb_level.value_or(0.0));
            synth->set_chorus_params(static_cast<int>(m.nr.value_or(0)), m.chorus_level.value_or(0.0),
                                     m.speed.value_or(0.1), m.depth.value_or(0.0),
                                     static_cast<int>(m.type.value_or(0)));
            append_audio_trace("sent via internal_synth");
            return AudioDelivery::internal_synth;
        }
        append_audio_trace("no internal synthesizer; nothing sent");
    } catch (const std::exception& e) {
        append_audio_trace(std::string("ERROR ") + e.what());
    } catch (...) {
        append_audio_trace("ERROR unknown");
    }
    // Reached when neither path exists or an exception was caught, after the trace has noted
    // which.
    return AudioDelivery::none;
}

}  // namespace tolvo
