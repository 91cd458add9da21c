// MidiRouter: the control surface. Controllers 0-7 move the family volumes,
// four buttons drive the transport, three the tempo. Thread: GUI (inside the
// event pump).

#include "engine/midi_router.h"
#include "engine/playback_clock.h"

namespace tolvo {

namespace {
// Button controllers of the surface's transport section; a press sends 127,
// the release 0, and only the press acts.
constexpr int CC_TOGGLE_PLAY = 41;
constexpr int CC_STOP = 42;
constexpr int CC_NEXT = 44;
constexpr int CC_PANIC = 45;
// The marker buttons: set goes back to 100 %, left and right step 1 %.
constexpr int CC_TEMPO_RESET = 60;
constexpr int CC_TEMPO_DOWN = 61;
constexpr int CC_TEMPO_UP = 62;
constexpr int BUTTON_PRESSED = 127;
}  // namespace

bool MidiRouter::_handle_nano_message(const MidiMessage& msg) {
    if (msg.type != MsgType::control_change) return false;
    const int control = msg.control();
    const int value = msg.data2;
    channel_state[msg.channel & 0x0F].last_activity = mono_now();

    emit nano_activity(QStringLiteral("CC%1:%2").arg(control, 2, 10, QLatin1Char('0')).arg(value));

    if (control >= family_volume_cc_start && control <= family_volume_cc_start + 7) {
        const int family = control - family_volume_cc_start;
        if (fader_pickup_.on_fader(family, value, family_volume_value(family)))
            apply_family_volume(family, value);
    }

    if (value == BUTTON_PRESSED) {
        switch (control) {
            case CC_NEXT: emit control_action(QStringLiteral("next")); break;
            case CC_STOP: emit control_action(QStringLiteral("stop")); break;
            case CC_TOGGLE_PLAY: emit control_action(QStringLiteral("toggle_play")); break;
            case CC_PANIC: emit control_action(QStringLiteral("panic")); break;
            case CC_TEMPO_DOWN: emit control_action(QStringLiteral("tempo_down")); break;
            case CC_TEMPO_UP: emit control_action(QStringLiteral("tempo_up")); break;
            case CC_TEMPO_RESET: emit control_action(QStringLiteral("tempo_reset")); break;
            default: break;
        }
    }
    return true;
}

}  // namespace tolvo
