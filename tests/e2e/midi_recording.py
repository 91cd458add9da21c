"""Reading what jack_midi_recorder wrote, and the few shapes of MIDI traffic
the end-to-end test looks for in it: note-ons, the panic burst (All Sound
Off and All Notes Off on all 16 channels) and the reset sent on every load.
"""

GM_SYSTEM_ON = bytes([0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7])


def channel_reset(ch):
    """The per-channel clean-up that follows the GM reset on a load."""
    cc = 0xB0 | ch
    return [bytes([cc, 121, 0]), bytes([cc, 7, 100]), bytes([cc, 10, 64]), bytes([cc, 0, 0]),
            bytes([cc, 32, 0]), bytes([0xC0 | ch, 0]), bytes([0xE0 | ch, 0x00, 0x40]), bytes([cc, 1, 0])]


class Recording:
    def __init__(self, text):
        self.connected = None
        self.messages = []  # (monotonic seconds, bytes)
        for line in text.splitlines():
            if line.startswith("# connected"):
                self.connected = line[len("# connected "):]
            elif line and not line.startswith("#"):
                t, *hexes = line.split()
                self.messages.append((float(t), bytes(int(h, 16) for h in hexes)))

    def between(self, t0, t1):
        return [(t, m) for t, m in self.messages if t0 <= t < t1]

    def note_ons(self, t0=float("-inf"), t1=float("inf")):
        """(time, channel, pitch) of every note-on with a velocity."""
        return [(t, m[0] & 0x0F, m[1]) for t, m in self.between(t0, t1)
                if len(m) == 3 and m[0] & 0xF0 == 0x90 and m[2] > 0]

    def panic_bursts(self):
        """(start, end) of each complete panic: CC123 on channels 1 to 16 in
        order. Notes of the playing song may fall between its messages."""
        bursts = []
        expected = 0
        start = None
        for t, m in self.messages:
            if len(m) == 3 and m[0] & 0xF0 == 0xB0 and m[1] == 123:
                ch = m[0] & 0x0F
                if ch == 0:
                    start, expected = t, 1
                elif ch == expected:
                    expected += 1
                else:
                    expected = 0
                if expected == 16:
                    bursts.append((start, t))
                    expected = 0
        return bursts

    def load_reset_at(self):
        """Time of the first GM reset followed at once by the clean-up of all
        16 channels; None when there is none."""
        wanted = [m for ch in range(16) for m in channel_reset(ch)]
        for i, (t, m) in enumerate(self.messages):
            following = [later for _, later in self.messages[i + 1:i + 1 + len(wanted)]]
            if m == GM_SYSTEM_ON and following == wanted:
                return t
        return None

    def reset_difference(self, at):
        """Where the messages after the one at `at` part from the clean-up of
        all 16 channels, in words."""
        wanted = [m for ch in range(16) for m in channel_reset(ch)]
        following = [m for _, m in self.messages[at + 1:at + 1 + len(wanted)]]
        for k, m in enumerate(wanted):
            if k >= len(following):
                return f"only {k} of {len(wanted)} reset messages followed"
            if following[k] != m:
                around = " | ".join(f"{t:.6f} {b.hex(' ')}" for t, b in self.messages[at + 1 + max(0, k - 3):at + k + 5])
                return f"reset message {k} should be {m.hex(' ')}, was {following[k].hex(' ')} ({around})"
        return "the reset is complete"
