"""One running Tolvo, as a file manager sees it: the real program on a real X
display, started again with a song (the song must open in the first window
and the second start must end at once with status 0), started again without
a song, then killed with SIGKILL and started once more over the lock and
socket it left behind.

Runs on a private Xvfb display (DISPLAY set); run_single_instance.sh starts it. No
JACK server is needed: the program runs without MIDI ports here.
"""
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "e2e"))
import e2e_song  # noqa: E402
from e2e_support import (run_driver, LYRICS_PORT, START_TIMEOUT, Fatal, check,  # noqa: E402
                         children_of, lyrics_or_none, port_taken, wait_for)
from settings_file import write_settings  # noqa: E402

# A second start reads its settings, finds the lock taken and hands over;
# nothing it does should come near the time a window takes to build.
HAND_OVER_LIMIT = 15.0


class Setup:
    def __init__(self, args):
        self.args = args
        self.work = Path(args.work)
        self.home = self.work / "home"
        self.data = self.work / "data"
        self.runtime = self.work / "runtime"
        self.songs = self.work / "songs"
        for d in (self.home, self.data, self.runtime, self.songs):
            d.mkdir(parents=True)
        self.runtime.chmod(0o700)
        write_settings(self.data / "settings.xml", outputs=["Virtual Output: TOLVO_OUT"], token="")
        for name in ("first song.kar", "after the crash.kar"):
            (self.songs / name).write_bytes(e2e_song.song_bytes())
        self.env = dict(os.environ)
        self.env.pop("QT_QPA_PLATFORM", None)  # the real xcb platform on the Xvfb display
        self.env.update(HOME=str(self.home), TOLVO_DATA_DIR=str(self.data), XDG_RUNTIME_DIR=str(self.runtime),
                        JACK_DEFAULT_SERVER="tolvo-absent", JACK_NO_START_SERVER="1", TOLVO_AUDIO_DRIVER="none")

    def windows(self, pid):
        r = subprocess.run([self.args.closer, str(pid)], capture_output=True, text=True)
        return [tuple(line.split(" ", 1)) for line in r.stdout.splitlines()] if r.returncode == 0 else []


def start_window(setup, procs, name, *argv):
    """A start that is to become the running copy: its window shows and its
    lyrics server answers."""
    if port_taken(LYRICS_PORT):
        raise Fatal(f"something else listens on port {LYRICS_PORT}")
    p = procs.start([setup.args.tolvo, *argv], setup.work / f"{name}.out", env=setup.env)

    def shown():
        if p.poll() is not None:
            raise Fatal(f"[{name}] Tolvo ended at start with {p.returncode}; see {p.log_path}")
        return setup.windows(p.pid) and lyrics_or_none() is not None
    wait_for(f"[{name}] the window and its lyrics server", shown, START_TIMEOUT, every=0.1)
    return p


def start_again(setup, procs, name, *argv):
    """A start while Tolvo runs: it must end by itself, status 0, without
    ever showing a window."""
    started = time.monotonic()
    p = procs.start([setup.args.tolvo, *argv], setup.work / f"{name}.out", env=setup.env)
    saw_window = False
    while p.poll() is None and time.monotonic() - started < START_TIMEOUT:
        saw_window = saw_window or bool(setup.windows(p.pid))
        time.sleep(0.05)
    took = time.monotonic() - started
    if p.poll() is None:
        raise Fatal(f"[{name}] the second start still runs after {took:.0f} s; see {p.log_path}")
    check(p.returncode == 0, f"[{name}] the second start ended with status 0 (got {p.returncode}; see {p.log_path})")
    check(took < HAND_OVER_LIMIT, f"[{name}] it ended quickly ({took:.1f} s)")
    check(not saw_window, f"[{name}] it showed no window of its own")
    return took


def song_served(title):
    return lambda: (lambda l: l if l and l.get("title") == title else None)(lyrics_or_none())


def run(setup, procs):
    first = start_window(setup, procs, "first")
    idle = lyrics_or_none() or {}
    check(not idle.get("lines") and not idle.get("title", "").endswith(".kar"),
          f"[first] started without a song ({idle.get('title')!r})")

    # The song by a name relative to the second start's working folder.
    old_cwd = os.getcwd()
    os.chdir(setup.songs)
    try:
        start_again(setup, procs, "second", "first song.kar")
    finally:
        os.chdir(old_cwd)
    wait_for("the handed-over song in the first window", song_served("first song.kar"), START_TIMEOUT)
    check(True, "[first] the running window loaded the song the second start was given")
    check(first.poll() is None and len(setup.windows(first.pid)) == 1, "[first] still runs, with its one window")

    start_again(setup, procs, "third")
    check(first.poll() is None, "[first] still runs after a start without a song")
    check((lyrics_or_none() or {}).get("title") == "first song.kar", "[first] a start without a song keeps the song")

    # A crash: no clean-up of any kind.
    socket_file = setup.runtime / "tolvo-instance.sock"
    lock_file = setup.runtime / "tolvo-instance.lock"
    kids = children_of(first.pid)
    procs.extra_pids.update(kids)
    os.kill(first.pid, signal.SIGKILL)
    first.wait()
    for k in kids:
        os.kill(k, signal.SIGKILL)
    check(socket_file.exists() and lock_file.exists(), "the killed copy left its socket and lock files behind")
    wait_for(f"port {LYRICS_PORT} to be free after the kill", lambda: not port_taken(LYRICS_PORT))

    after = start_window(setup, procs, "after-crash", str(setup.songs / "after the crash.kar"))
    wait_for("the song of the start after the crash", song_served("after the crash.kar"), START_TIMEOUT)
    check(True, "[after-crash] Tolvo started over the stale socket and loaded its song")

    # And it serves second starts in turn.
    start_again(setup, procs, "after-crash-second", str(setup.songs / "first song.kar"))
    wait_for("the handed-over song after the crash", song_served("first song.kar"), START_TIMEOUT)
    check(True, "[after-crash] a second start reaches the new copy")

    (window_id, _title), = setup.windows(after.pid)[:1] or [("", "")]
    check(subprocess.run([setup.args.closer, "--close", window_id], capture_output=True).returncode == 0,
          "[after-crash] the window was asked to close")
    try:
        code = after.wait(timeout=20)
    except subprocess.TimeoutExpired:
        raise Fatal("[after-crash] Tolvo did not end after its window was closed")
    check(code == 0, f"[after-crash] ended with status 0 (got {code})")
    check(not socket_file.exists(), "a copy that ends cleanly removes its socket file")


if __name__ == "__main__":
    sys.exit(run_driver(("tolvo", "closer", "work"), lambda args, procs: run(Setup(args), procs), "*.out", tail=30))
