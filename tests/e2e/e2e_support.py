"""What the end-to-end test needs around one start of the real program:
checks that are counted, patient waits, the processes it starts and ends,
the lyrics server's API, and the program's window on the X display."""
import argparse
import json
import os
import signal
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request
import xml.etree.ElementTree as ET
from pathlib import Path

import e2e_song
from midi_recording import Recording
from settings_file import write_settings

LYRICS_PORT = 8765  # the program serves only there
TOKEN = "e2e-stage-token"
VIRTUAL_OUTPUT = "Virtual Output: TOLVO_OUT"
INTERNAL_SYNTH = "Tolvo Internal GM (FluidSynth)"
SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2"
# Generous: a sanitizer build on a busy two-core machine starts slowly.
START_TIMEOUT = 30.0
STEP_TIMEOUT = 10.0
NOTES_PER_PHASE = 8   # note-ons of each part awaited per phase: 8 steps of 0.25 s
QUIET_AFTER_STOP = 1.0  # four note steps with nothing allowed to sound

failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


class Fatal(Exception):
    """A step the rest of the test cannot go on without."""


def report(started, logs, tail=40):
    """Ends a run: its time, and on failure the last lines of each program log."""
    print(f"took {time.monotonic() - started:.1f} s", flush=True)
    if not failures:
        return 0
    for p in logs:
        print(f"--- {p} (last lines)")
        print("\n".join(p.read_text(errors="replace").splitlines()[-tail:]))
    print(f"{len(failures)} check(s) failed")
    return 1


def wait_for(what, predicate, timeout=STEP_TIMEOUT, every=0.05):
    until = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > until:
            raise Fatal(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(every)


class Processes:
    """Every process the test starts, ended on every way out."""

    def __init__(self):
        self.started = []
        self.extra_pids = set()

    def start(self, args, log_path, env=None, stdout=None):
        log = open(log_path, "wb")
        p = subprocess.Popen(args, env=env, stdout=stdout or log, stderr=log, stdin=subprocess.DEVNULL)
        p.log_path = log_path
        self.started.append(p)
        return p

    @staticmethod
    def end(p):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()

    def end_all(self):
        for p in reversed(self.started):
            self.end(p)
        for pid in self.extra_pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def children_of(pid):
    """PIDs whose parent is `pid`, read from /proc (never by name: a child
    left behind is reparented, and PID 1 here reaps slowly)."""
    kids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        # The command name may hold spaces and parentheses; fields follow the last ")".
        fields = stat[stat.rindex(")") + 2:].split()
        if int(fields[1]) == pid and fields[0] != "Z":
            kids.append(int(entry))
    return kids


def alive(pid):
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return False
    return stat[stat.rindex(")") + 2:].split()[0] != "Z"


def http_json(path, timeout=5.0):
    url = f"http://127.0.0.1:{LYRICS_PORT}{path}"
    try:
        with urllib.request.urlopen(url, timeout=timeout) as r:
            return r.status, json.loads(r.read().decode("ascii"))
    except urllib.error.HTTPError as e:
        return e.code, json.loads(e.read().decode("ascii"))


def lyrics_or_none():
    try:
        return http_json("/api/lyrics")[1]
    except (OSError, ValueError):
        return None


def control(cmd, **params):
    query = "&".join([f"token={TOKEN}", f"cmd={cmd}"] + [f"{k}={v}" for k, v in params.items()])
    status, body = http_json(f"/api/control?{query}")
    check(status == 200 and body == {"ok": True}, f"/api/control {cmd} answered ok (got {status} {body})")


def port_taken(port):
    with socket.socket() as s:
        s.settimeout(1.0)
        return s.connect_ex(("127.0.0.1", port)) == 0


def line_texts(lyrics):
    out = []
    for segments in lyrics.get("lines", []):
        text = ""
        for i, seg in enumerate(segments):
            text += ("" if i == 0 or seg["join_left"] else " ") + seg["text"]
        out.append(text)
    return out


class Run:
    """One start of the program with its own HOME, data folder and recorder."""

    def __init__(self, name, args, procs, outputs, recorder_mode):
        self.name = name
        self.args = args
        self.procs = procs
        self.dir = Path(args.work) / name
        self.home = self.dir / "home"
        self.data = self.dir / "data"
        for d in (self.home, self.data):
            d.mkdir(parents=True)
        self.song = self.dir / "song.kar"
        self.song.write_bytes(e2e_song.song_bytes())
        write_settings(self.data / "settings.xml", outputs=outputs, token=TOKEN,
                       soundfont=SOUNDFONT if INTERNAL_SYNTH in outputs else "")
        self.recorder_log = self.dir / "recorder.txt"
        self.recorder = procs.start(
            [args.recorder, "--client", f"tolvo-e2e-{name}", *recorder_mode],
            self.dir / "recorder.err", stdout=open(self.recorder_log, "wb"))
        wait_for(f"the recorder of run {name}", lambda: "# ready" in self.recorded_text())
        self.tolvo = None
        self.window_id = None
        self.children = []

    def recorded_text(self):
        return self.recorder_log.read_text() if self.recorder_log.exists() else ""

    def recording(self):
        return Recording(self.recorded_text())

    def start_tolvo(self):
        if port_taken(LYRICS_PORT):
            raise Fatal(f"something else listens on port {LYRICS_PORT}; the lyrics server could not start")
        env = dict(os.environ)
        env.pop("QT_QPA_PLATFORM", None)  # the real xcb platform on the Xvfb display
        env.update(HOME=str(self.home), TOLVO_DATA_DIR=str(self.data),
                   JACK_DEFAULT_SERVER=os.environ.get("JACK_DEFAULT_SERVER", "tolvo-test"),
                   JACK_NO_START_SERVER="1", TOLVO_AUDIO_DRIVER="none")
        self.tolvo = self.procs.start([self.args.tolvo, str(self.song)], self.dir / "tolvo.out", env=env)
        self.wait_window()

    def windows(self):
        """(id, title) of the program's shown windows, bottom to top."""
        r = subprocess.run([self.args.closer, str(self.tolvo.pid)], capture_output=True, text=True)
        return [tuple(line.split(" ", 1)) for line in r.stdout.splitlines()] if r.returncode == 0 else []

    def wait_window(self):
        def shown():
            if self.tolvo.poll() is not None:
                raise Fatal(f"Tolvo ended at start with {self.tolvo.returncode}; see {self.tolvo.log_path}")
            return self.windows()
        self.window_id, title = wait_for("the Tolvo window on the display", shown, START_TIMEOUT, every=0.1)[0]
        check(title.startswith("TOLVO"), f"[{self.name}] the window is shown with its title ({title})")

    def loaded_lyrics(self):
        return wait_for("the song in /api/lyrics",
                        lambda: (lambda l: l if l and l.get("title") == self.song.name else None)(lyrics_or_none()),
                        START_TIMEOUT)

    def close_like_a_user(self):
        """Closes the window through the display, as its close button does."""
        # A message box would block the close; none belongs in this story.
        shown = self.windows()
        check([w for w, _ in shown] == [self.window_id], f"[{self.name}] only the main window is open ({shown})")
        self.end_and_check("the window was closed", lambda: subprocess.run(
            [self.args.closer, "--close", self.window_id], capture_output=True).returncode == 0)

    def terminate(self):
        """Ends the program with SIGTERM, as a logout or `kill` does."""
        self.end_and_check("SIGTERM", lambda: os.kill(self.tolvo.pid, signal.SIGTERM) is None)

    def end_and_check(self, how, ask_to_end):
        """Remembers the program's children, asks it to end and checks that
        the program and its children are gone."""
        self.children = children_of(self.tolvo.pid)
        self.procs.extra_pids.update(self.children)
        check(ask_to_end(), f"[{self.name}] asked to end: {how}")
        try:
            code = self.tolvo.wait(timeout=STEP_TIMEOUT * 2)
        except subprocess.TimeoutExpired:
            raise Fatal(f"[{self.name}] Tolvo did not end after {how}")
        check(code == 0, f"[{self.name}] Tolvo ended with status 0 after {how} (got {code}; see {self.tolvo.log_path})")
        # A child is given up to a second to end by the router.
        left = []
        until = time.monotonic() + 3.0
        while True:
            left = [pid for pid in self.children if alive(pid)]
            if not left or time.monotonic() > until:
                break
            time.sleep(0.05)
        check(not left, f"[{self.name}] no child process of Tolvo is left (children {self.children}, alive {left})")

    def settings_after_close(self):
        path = self.data / "settings.xml"
        try:
            root = ET.parse(path).getroot()
        except (OSError, ET.ParseError) as e:
            check(False, f"[{self.name}] settings.xml is well-formed after the close ({e})")
            return None
        check(root.tag == "settings", f"[{self.name}] settings.xml is well-formed with its settings root")
        check(root.findtext("control_token") == TOKEN, f"[{self.name}] the control token survived the close")
        return root


def run_driver(options, story, log_glob, tail=40):
    """The main of a driver: takes --NAME for each of `options`, runs
    story(args, procs), ends every process started whatever happened, and
    reports with the logs under --work that match `log_glob`."""
    ap = argparse.ArgumentParser()
    for name in options:
        ap.add_argument(f"--{name}", required=True)
    args = ap.parse_args()
    # Ended from outside (a user, a harness): the processes still go.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    procs = Processes()
    started = time.monotonic()
    try:
        story(args, procs)
    except Fatal as e:
        check(False, str(e))
    finally:
        procs.end_all()
    return report(started, sorted(Path(args.work).glob(log_glob)), tail=tail)
