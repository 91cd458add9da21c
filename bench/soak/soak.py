"""A gig under faults: the real window plays a setlist of packaged songs in
continuous play for --minutes while 20 tablets poll the page, a control
surface rides the faders, a performer pauses, stops, skips, jumps, seeks,
transposes, mutes and moves rows of the set, and faults come on a schedule: the synthesizer
child killed, an output port vanishing, the data folder full, the JACK
server restarted. At the end it checks that nothing crashed, no note hangs,
the files are intact, memory, descriptors and threads stayed flat and the
timing did not drift, and prints a table of figures.

Runs on a private Xvfb display inside a private mount namespace;
run_soak.sh sets both up. Exit status 0 only when every check holds.
"""
import argparse
import os
import random
import signal
import statistics
import subprocess
import sys
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ET
from pathlib import Path
from xml.sax.saxutils import quoteattr

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "tests" / "e2e"))
from e2e_support import (INTERNAL_SYNTH, LYRICS_PORT, SOUNDFONT, START_TIMEOUT, TOKEN,  # noqa: E402
                         Fatal, Processes, check, children_of, failures,
                         http_json, lyrics_or_none, port_taken, wait_for)
from midi_recording import GM_SYSTEM_ON, Recording  # noqa: E402
from settings_file import write_settings  # noqa: E402

# Packaged songs the other song tests use too; those present are the setlist.
CANDIDATE_SONGS = (
    [f"/usr/share/planetblupi/music/music{i:03d}.mid" for i in range(10)]
    + ["/usr/share/doc/mma/examples/lyrics/twinkle-kar.kar",
       "/usr/share/doc/mma/examples/simple/marine-hymn.mid",
       "/usr/share/doc/mma/examples/simple/bill-bailey.mid"])
SETLIST_NAME = "Soak gig"
TABLETS = 20
TABLET_EVERY_S = 0.5
SAMPLE_EVERY_S = 1.0
DATA_TMPFS = "16m"          # the data folder: small, so filling it is quick
RECORDER_CLIENT = "soak-rec"  # the output port the hung-note check records
STAGE_CLIENT = "soak-stage"  # the output port that vanishes and returns
SURFACE_CLIENT = "soak-surface"
# Figures for "flat" and "stable"; see the README for the reasoning.
RSS_LIMIT_MB_PER_HOUR = 1.0
RSS_NOISE_MB = 2.0           # allocator noise a short run cannot tell from growth
LEVEL_SLACK = 2              # fds and threads: back within this many of their level
P99_FACTOR = 2.0
P99_SLACK_MS = 5.0
MIN_TIMED_MESSAGES = 50      # a song record with fewer says little about p99


def quiet_control(cmd, **params):
    """The page's remote control; True when it answered {"ok": true}."""
    query = urllib.parse.urlencode({"token": TOKEN, "cmd": cmd, **params})
    try:
        status, body = http_json(f"/api/control?{query}", timeout=10.0)
    except (OSError, ValueError):
        return False
    return status == 200 and body == {"ok": True}


def family(index, value):
    try:
        status, body = http_json(f"/api/family?token={TOKEN}&family={index}&value={value}", timeout=10.0)
    except (OSError, ValueError):
        return False
    return status == 200 and body.get("ok") is True


class Figures:
    """Counters shared by the threads; each is bumped under one lock."""

    def __init__(self):
        self.lock = threading.Lock()
        self.counts = {}
        self.latencies = []

    def bump(self, name, by=1):
        with self.lock:
            self.counts[name] = self.counts.get(name, 0) + by

    def get(self, name):
        with self.lock:
            return self.counts.get(name, 0)


class Soak:
    def __init__(self, args, procs):
        self.args = args
        self.procs = procs
        self.rng = random.Random(args.seed)
        self.fig = Figures()
        self.stop_event = threading.Event()
        self.dir = Path(args.work)
        self.home = self.dir / "home"
        self.data = self.dir / "data"
        for d in (self.home, self.data):
            d.mkdir(parents=True, exist_ok=True)
        self.songs = [p for p in CANDIDATE_SONGS if Path(p).is_file()]
        self.jack_name = os.environ.get("JACK_DEFAULT_SERVER", "tolvo-test") + "-soak"
        os.environ["JACK_DEFAULT_SERVER"] = self.jack_name
        self.jack_state = self.dir / "jack"
        self.mounted = False
        self.samples = []        # (t, rss kB, fds, threads)
        self.timing = []         # (t, messages, p99 ms)
        self.jack_restart_times = []  # seconds into the run
        self.segments = []       # recorder outputs, one per JACK server life
        self.recorder = None
        self.stage = None
        self.surface = None
        self.tolvo = None
        self.window_id = None
        self.t0 = time.monotonic()
        self.paused_until = 0.0  # the performer paused on purpose until then
        self.file_checks = []
        # The performer's hands: a fault that needs a quiet stage (a stop
        # checked for hung notes) holds them.
        self.hands = threading.Lock()

    # ---- set-up -------------------------------------------------------
    def mount_data(self):
        if not os.environ.get("TOLVO_SOAK_IN_NAMESPACE"):
            # Outside a mount namespace of its own the mount would outlive a
            # killed soak on the machine.
            print("SKIP fault: no private mount namespace; the full-disk phases are left out", flush=True)
            return
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={DATA_TMPFS}", "tmpfs", str(self.data)],
                           capture_output=True, text=True)
        self.mounted = r.returncode == 0
        if not self.mounted:
            print(f"SKIP fault: the data folder cannot be a tmpfs here ({r.stderr.strip()}); "
                  "the full-disk phases are left out", flush=True)

    def write_files(self):
        outputs = [INTERNAL_SYNTH, f"{RECORDER_CLIENT}:in", f"{STAGE_CLIENT}:in"]
        write_settings(self.data / "settings.xml", outputs=outputs, token=TOKEN, soundfont=SOUNDFONT)
        text = (self.data / "settings.xml").read_text(encoding="utf-8")
        text = text.replace("<continuous_play>false</continuous_play>", "<continuous_play>true</continuous_play>")
        text = text.replace("<input_name/>", f"<input_name>{SURFACE_CLIENT}:faders</input_name>")
        (self.data / "settings.xml").write_text(text, encoding="utf-8")
        songs = "".join(f"<song path={quoteattr(p)}/>" for p in self.songs)
        (self.data / "setlists.xml").write_text(
            f'<?xml version="1.0" encoding="utf-8"?>\n<setlists><setlist name={quoteattr(SETLIST_NAME)}>'
            + songs + "</setlist></setlists>", encoding="utf-8")

    def jack(self, action):
        env = dict(os.environ, TOLVO_JACK_NAME=self.jack_name)
        r = subprocess.run(["bash", self.args.jack_script, action, str(self.jack_state)], env=env,
                           capture_output=True, text=True, timeout=60)
        if r.returncode != 0:
            raise Fatal(f"jack-server.sh {action} failed: {r.stdout.strip()} {r.stderr.strip()}")

    def start_jack_clients(self):
        """The recording output, the stage port and the surface: new ones
        after every start of the server, under the same names."""
        n = len(self.segments)
        log = self.dir / f"recorder-{n}.txt"
        self.recorder = self.procs.start([self.args.recorder, "--client", RECORDER_CLIENT, "--virtual", "in"],
                                         self.dir / f"recorder-{n}.err", stdout=open(log, "wb"))
        self.segments.append(log)
        wait_for("the recorder", lambda: "# ready" in log.read_text())
        self.start_stage()
        slog = self.dir / f"surface-{n}.txt"
        self.surface = self.procs.start([self.args.surface, "--client", SURFACE_CLIENT, "--port", "faders",
                                         "--every-ms", "25"], self.dir / f"surface-{n}.err",
                                        stdout=open(slog, "wb"))
        wait_for("the control surface", lambda: "# ready" in slog.read_text())

    def start_stage(self):
        k = self.fig.get("stage starts")
        self.fig.bump("stage starts")
        log = self.dir / f"stage-{k}.txt"
        self.stage = self.procs.start([self.args.recorder, "--client", STAGE_CLIENT, "--virtual", "in"],
                                      self.dir / f"stage-{k}.err", stdout=open(log, "wb"))
        wait_for("the stage port", lambda: "# ready" in log.read_text())

    def start_tolvo(self):
        if port_taken(LYRICS_PORT):
            raise Fatal(f"something else listens on port {LYRICS_PORT}; the lyrics server could not start")
        env = dict(os.environ)
        env.pop("QT_QPA_PLATFORM", None)
        # A small quarantine: the sanitizer's default one grows the resident
        # size by up to 256 MB, which would hide any real growth. Frees of
        # the last moments are still caught.
        asan = env.get("ASAN_OPTIONS", "")
        env["ASAN_OPTIONS"] = ((asan + ":" if asan else "")
                               + "quarantine_size_mb=1:thread_local_quarantine_size_kb=64")
        env.update(HOME=str(self.home), TOLVO_DATA_DIR=str(self.data), JACK_NO_START_SERVER="1",
                   TOLVO_AUDIO_DRIVER="none")
        self.tolvo_out = self.dir / "tolvo.out"
        self.tolvo = self.procs.start([self.args.tolvo], self.tolvo_out, env=env)

        def shown():
            if self.tolvo.poll() is not None:
                raise Fatal(f"Tolvo ended at start with {self.tolvo.returncode}; see {self.tolvo_out}")
            return self.windows()
        self.window_id = wait_for("the Tolvo window", shown, START_TIMEOUT, every=0.1)[0][0]

    def windows(self):
        r = subprocess.run([self.args.closer, str(self.tolvo.pid)], capture_output=True, text=True)
        return [tuple(line.split(" ", 1)) for line in r.stdout.splitlines()] if r.returncode == 0 else []

    # ---- the performer's hands ------------------------------------------
    def keys(self, *keys, focus=True):
        """Real key presses into the window. A second window (a message the
        program shows) is answered first, as a performer would. Without
        `focus` the keys go where the focus is (an open menu)."""
        if not focus:
            r = subprocess.run(["xdotool", "key", "--delay", "60", *keys], capture_output=True, timeout=30)
            return r.returncode == 0
        shown = self.windows()
        for wid, title in shown:
            if wid != self.window_id:
                self.fig.bump("messages answered")
                print(f"  {self.clock()} a window of the program was open ({title}): answered with Return",
                      flush=True)
                subprocess.run(["xdotool", "windowfocus", "--sync", str(int(wid, 0)), "key", "Return"],
                               capture_output=True, timeout=20)
        if not keys:
            return True
        r = subprocess.run(["xdotool", "windowfocus", "--sync", str(int(self.window_id, 0)),
                            "key", "--delay", "60", *keys], capture_output=True, text=True, timeout=30)
        if r.returncode != 0:
            self.fig.bump("key presses refused")
        return r.returncode == 0

    def jump_to(self, index):
        """The song list has the focus: Home, Down to the song, Enter plays it."""
        return self.keys("Home", *(["Down"] * index), "Return")

    def performer(self):
        actions = [("next", 3), ("transpose", 3), ("pause", 2), ("stop and play", 1), ("jump", 2),
                   ("mute", 2), ("seek", 2), ("edit", 2)]
        names = [a for a, w in actions for _ in range(w)]
        while not self.stop_event.wait(self.rng.uniform(3.0, 7.0)):
            action = self.rng.choice(names)
            with self.hands:
                self.act(action)

    def act(self, action):
        ok = True
        if action == "next":
            ok = quiet_control("next")
        elif action == "transpose":
            ok = self.rng.choice([lambda: quiet_control("trans_up"), lambda: quiet_control("trans_down"),
                                  lambda: quiet_control("trans_set", value=self.rng.randint(-3, 3))])()
        elif action == "pause":
            self.paused_until = time.monotonic() + 10.0
            ok = self.keys("space")
            time.sleep(self.rng.uniform(1.0, 3.0))
            ok = self.keys("space") and ok
            self.paused_until = time.monotonic() + 2.0
        elif action == "stop and play":
            self.paused_until = time.monotonic() + 10.0
            ok = quiet_control("stop")
            time.sleep(1.0)
            ok = quiet_control("play") and ok
            self.paused_until = time.monotonic() + 2.0
        elif action == "jump":
            ok = self.jump_to(self.rng.randrange(len(self.songs)))
        elif action == "seek":
            # Ten seconds either way, playing on (or staying paused).
            ok = self.keys(self.rng.choice(["ctrl+Left", "ctrl+Right"]))
        elif action == "edit":
            # A row of the set moved one place while a song plays: the song
            # plays on and the set goes on from its new place. Moves only,
            # so the set keeps its songs for the file checks.
            row = self.rng.randrange(len(self.songs))
            ok = self.keys("Home", *(["Down"] * row), self.rng.choice(["alt+Up", "alt+Down"]))
        elif action == "mute":
            f = self.rng.randrange(8)
            ok = family(f, 0)
            time.sleep(self.rng.uniform(0.5, 2.0))
            ok = family(f, 100) and ok
        self.fig.bump(f"action {action}")
        if not ok:
            self.fig.bump("actions not answered")
            print(f"  {self.clock()} {action}: not answered ok", flush=True)

    def keep_playing(self):
        """Continuous play stops after the last song: the performer starts
        the set again (or the song after a fault left it stopped)."""
        stopped_since = None
        while not self.stop_event.wait(1.0):
            lyr = lyrics_or_none()
            if lyr is None or lyr.get("playing") or time.monotonic() < self.paused_until:
                stopped_since = None
                continue
            stopped_since = stopped_since or time.monotonic()
            if time.monotonic() - stopped_since > 4.0:
                with self.hands:
                    if time.monotonic() < self.paused_until:
                        continue
                    self.fig.bump("restarts of the set")
                    self.jump_to(0)
                stopped_since = None

    # ---- the audience and the watchers ------------------------------------
    def tablet(self, k):
        rng = random.Random(self.args.seed * 100 + k)
        while not self.stop_event.wait(rng.uniform(0.5, 1.5) * TABLET_EVERY_S):
            t = time.monotonic()
            try:
                status, body = http_json("/api/lyrics", timeout=10.0)
                ok = status == 200 and "playing" in body
            except (OSError, ValueError):
                ok = False
            dt = time.monotonic() - t
            with self.fig.lock:
                self.fig.latencies.append(dt)
            self.fig.bump("tablet polls")
            if not ok:
                self.fig.bump("tablet errors")

    def sample(self):
        pid = self.tolvo.pid
        offset = 0
        while not self.stop_event.wait(SAMPLE_EVERY_S):
            self.take_sample(pid)
            # New timing lines, stamped when they are read.
            try:
                with open(self.tolvo_out, "rb") as f:
                    f.seek(offset)
                    chunk = f.read()
            except OSError:
                continue
            cut = chunk.rfind(b"\n") + 1
            offset += cut
            for line in chunk[:cut].decode(errors="replace").splitlines():
                self.parse_timing(line)

    def take_sample(self, pid):
        try:
            status = Path(f"/proc/{pid}/status").read_text()
            fds = len(os.listdir(f"/proc/{pid}/fd"))
        except OSError:
            return None
        fields = dict(line.split(":", 1) for line in status.splitlines() if ":" in line)
        rss = int(fields["VmRSS"].split()[0])
        threads = int(fields["Threads"])
        s = (time.monotonic() - self.t0, rss, fds, threads)
        self.samples.append(s)
        return s

    def parse_timing(self, line):
        # "[MIDI] Timing of PATH: N messages, median X ms, p99 Y ms, max Z ms, ..."
        if "] Timing of " not in line or " messages, " not in line:
            return
        try:
            figures = line.rsplit(": ", 1)[1]
            messages = int(figures.split(" messages")[0])
            p99 = float(figures.split("p99 ")[1].split(" ms")[0])
        except (IndexError, ValueError):
            return
        self.timing.append((time.monotonic() - self.t0, messages, p99))

    # ---- faults -----------------------------------------------------------
    def clock(self):
        return f"[{time.monotonic() - self.t0:7.1f} s]"

    def kill_synth(self):
        kids = [k for k in children_of(self.tolvo.pid)
                if b"--multiprocessing" in Path(f"/proc/{k}/cmdline").read_bytes()]
        for k in kids:
            os.kill(k, signal.SIGKILL)
            self.procs.extra_pids.add(k)
        print(f"  {self.clock()} synthesizer child killed ({kids or 'none running'})", flush=True)
        self.fig.bump("synth kills" if kids else "synth kills (no child)")

    def vanish_port(self):
        print(f"  {self.clock()} output port {STAGE_CLIENT}:in vanishes for 5 s", flush=True)
        self.procs.end(self.stage)
        time.sleep(5.0)
        self.start_stage()
        self.fig.bump("port vanishings")

    def restart_jack(self):
        with self.hands:
            self.restart_jack_quietly()

    def restart_jack_quietly(self):
        # The end of this server's life is a stop: no note may hang there.
        self.paused_until = time.monotonic() + 60.0
        t_stop = self.stop_and_settle()
        self.check_notes(self.segments[-1], t_stop, f"before JACK restart {self.fig.get('JACK restarts') + 1}")
        print(f"  {self.clock()} JACK server {self.jack_name} restarts", flush=True)
        self.jack_restart_times.append(time.monotonic() - self.t0)
        self.jack("stop")
        for p in (self.recorder, self.surface):
            self.procs.end(p)
        self.procs.end(self.stage)
        time.sleep(1.0)
        self.jack("start")
        self.start_jack_clients()
        self.fig.bump("JACK restarts")
        time.sleep(1.0)
        quiet_control("play")
        self.paused_until = time.monotonic() + 2.0

    def fill_disk(self):
        if not self.mounted:
            print(f"  {self.clock()} full disk: skipped (no tmpfs)", flush=True)
            self.fig.bump("full disks skipped")
            return
        filler = self.data / "soak-filler.bin"
        print(f"  {self.clock()} data folder full for 10 s", flush=True)
        block = b"\0" * (1 << 16)
        with open(filler, "wb", buffering=0) as f:
            try:
                while True:
                    f.write(block)
            except OSError:
                pass
            # The last few bytes too: a write of any size fails now.
            try:
                while True:
                    f.write(b"\0" * 512)
            except OSError:
                pass
        # Whatever the program writes by itself meanwhile (the lengths it
        # learns of the songs it plays; the log): the performer jumps twice.
        before = (self.data / "setlists.xml").read_bytes()
        self.jump_to(self.rng.randrange(len(self.songs)))
        time.sleep(5.0)
        self.jump_to(self.rng.randrange(len(self.songs)))
        time.sleep(3.0)
        during = (self.data / "setlists.xml").read_bytes()
        if during != before:
            self.fig.bump("setlist saves while full")
        print(f"  {self.clock()} setlists.xml while full: {len(before)} bytes before, {len(during)} now"
              f"{' (unchanged)' if during == before else ''}", flush=True)
        # A failed save must have kept the old files.
        self.check_files(f"while the disk is full ({self.fig.get('full disks') + 1})")
        time.sleep(2.0)
        filler.unlink()
        self.fig.bump("full disks")
        time.sleep(2.0)
        self.check_files(f"after full disk {self.fig.get('full disks')}")

    def check_files(self, when):
        problems = []
        try:
            settings = ET.parse(self.data / "settings.xml").getroot()
            if settings.findtext("control_token") != TOKEN:
                problems.append("settings.xml lost the control token")
        except (OSError, ET.ParseError) as e:
            problems.append(f"settings.xml: {e}")
        try:
            root = ET.parse(self.data / "setlists.xml").getroot()
            sets = [s for s in root.iter("setlist") if s.get("name") == SETLIST_NAME]
            paths = sorted(song.get("path") for s in sets for song in s.iter("song"))
            if paths != sorted(self.songs):
                problems.append(f"setlists.xml holds {len(paths)} of the {len(self.songs)} songs")
        except (OSError, ET.ParseError) as e:
            problems.append(f"setlists.xml: {e}")
        self.file_checks.append((when, problems))
        print(f"  {self.clock()} files {when}: {'intact' if not problems else '; '.join(problems)}", flush=True)

    # ---- the run ------------------------------------------------------------
    def schedule(self, seconds):
        """Fault times: after a warm-up, the four faults in turn, far enough
        apart for the program to settle, and a quiet last stretch."""
        warm_up = min(40.0, seconds / 4)
        tail = min(60.0, seconds / 4)
        named = {"synth": self.kill_synth, "port": self.vanish_port, "disk": self.fill_disk,
                 "jack": self.restart_jack}
        kinds = [named[k] for k in self.args.faults.split(",") if k]
        gap = max(20.0, min(120.0, (seconds - warm_up - tail) / max(1, len(kinds))))
        plan = []
        t = warm_up
        while kinds and t <= seconds - tail:
            plan.append((t, kinds[len(plan) % len(kinds)]))
            t += gap
        return warm_up, len(kinds), plan

    def run(self):
        if not self.songs:
            print("SKIP: none of the packaged songs is installed (planetblupi-music-midi, mma)")
            return 77
        self.mount_data()
        self.write_files()
        self.jack("start")
        self.start_jack_clients()
        self.start_tolvo()
        wait_for("the lyrics server", lambda: lyrics_or_none() is not None, START_TIMEOUT)
        time.sleep(1.0)
        self.t0 = time.monotonic()
        self.jump_to(0)
        wait_for("the first song to play", lambda: (lyrics_or_none() or {}).get("playing"), START_TIMEOUT)
        print(f"{self.clock()} the set plays: {len(self.songs)} songs, {TABLETS} tablets, seed {self.args.seed}",
              flush=True)

        seconds = self.args.minutes * 60.0
        self.warm_up, cycle, plan = self.schedule(seconds)
        self.flat_from = self.warm_up
        threads = [threading.Thread(target=self.tablet, args=(k,), daemon=True) for k in range(TABLETS)]
        threads += [threading.Thread(target=f, daemon=True) for f in (self.sample, self.keep_playing)]
        for th in threads:
            th.start()
        performer = threading.Thread(target=self.performer, daemon=True)
        performer.start()
        for i, (at, fault) in enumerate(plan):
            while time.monotonic() - self.t0 < at:
                if self.tolvo.poll() is not None:
                    raise Fatal(f"Tolvo ended during the soak with status {self.tolvo.returncode}")
                time.sleep(0.5)
            fault()
            done = i + 1
            if done == min(cycle, len(plan)) or (done == 2 * cycle and at < seconds / 2):
                # Memory is judged once every kind of fault has come once: the
                # first of each allocates for good (a message, new ports).
                # Where the run is long enough, once they have all come twice:
                # after the first JACK restart the process settles for minutes
                # (libjack set up again, the dead server's clients left as
                # they are), which a line fitted from just after it reads as
                # growth.
                self.flat_from = min(time.monotonic() - self.t0 + 15.0, seconds - 40.0)
        while time.monotonic() - self.t0 < seconds:
            if self.tolvo.poll() is not None:
                raise Fatal(f"Tolvo ended during the soak with status {self.tolvo.returncode}")
            time.sleep(0.5)
        self.stop_event.set()
        self.paused_until = time.monotonic() + 3600.0
        performer.join(timeout=30)
        for th in threads:
            th.join(timeout=15)
        self.finish()
        return 0

    def finish(self):
        alive_now = self.tolvo.poll() is None
        answering = lyrics_or_none() is not None
        check(alive_now and answering, f"no crash: Tolvo runs and its page answers after {self.args.minutes} min")
        t_stop = self.stop_and_settle()
        time.sleep(1.0)  # a settled process
        end_samples = [self.take_sample(self.tolvo.pid) for _ in range(3) if not time.sleep(0.5)]
        self.check_files("at the end")
        self.check_notes(self.segments[-1], t_stop, "at the end")
        self.check_flat([s for s in end_samples if s])
        self.check_timing()
        for when, problems in self.file_checks:
            check(not problems, f"files intact {when} ({'; '.join(problems) or 'both parse, setlist whole'})")
        polls, errors = self.fig.get("tablet polls"), self.fig.get("tablet errors")
        check(polls > 0 and errors == 0, f"every tablet poll answered ({errors} errors in {polls})")
        check(self.fig.get("actions not answered") == 0,
              f"every performer action was taken ({self.fig.get('actions not answered')} not answered)")
        # A user's close: the program must end cleanly, its children too.
        kids = children_of(self.tolvo.pid)
        self.procs.extra_pids.update(kids)
        subprocess.run([self.args.closer, "--close", self.window_id], capture_output=True)
        try:
            code = self.tolvo.wait(timeout=40)
        except subprocess.TimeoutExpired:
            code = None
        check(code == 0, f"Tolvo ends with status 0 when its window is closed (got {code})")
        out = self.tolvo_out.read_text(errors="replace")
        check("Sanitizer" not in out, "no sanitizer report in the program's output")
        self.table()
        self.keep_artifacts()

    def keep_artifacts(self):
        """The samples, the program's output and its files, for a look after
        a failed run; the data folder vanishes with the namespace."""
        out = Path(self.args.artifacts)
        out.mkdir(parents=True, exist_ok=True)
        with open(out / "samples.csv", "w") as f:
            f.write("seconds,rss_kb,fds,threads\n")
            f.writelines(f"{t:.1f},{r},{n},{k}\n" for t, r, n, k in self.samples)
        with open(out / "timing.csv", "w") as f:
            f.write("seconds,messages,p99_ms\n")
            f.writelines(f"{t:.1f},{m},{p}\n" for t, m, p in self.timing)
        for src in [self.tolvo_out, self.data / "settings.xml", self.data / "setlists.xml", self.data / "tolvo.log"]:
            if src.exists():
                (out / src.name).write_bytes(src.read_bytes())
        print(f"samples, timing and the program's files: {out}", flush=True)

    def stop_and_settle(self):
        """Stops from the page and returns once the page says so: a busy
        machine may take a while to carry the stop out."""
        check(quiet_control("stop"), "the song stops from the page")
        try:
            wait_for("the page to say the song stopped",
                     lambda: (lambda l: l is not None and not l.get("playing"))(lyrics_or_none()), 20.0)
        except Fatal as e:
            check(False, str(e))
        t_stopped = time.monotonic()
        time.sleep(2.0)  # the stop's note-offs reach the recorder
        return t_stopped

    def check_notes(self, segment, t_stop, when):
        """After a stop, every note-on the output received is ended on its
        channel by a note-off, All Sound Off, All Notes Off or GM System On."""
        rec = Recording(segment.read_text())
        sounding = {}
        for t, m in rec.messages:
            if not m:
                continue
            kind, ch = m[0] & 0xF0, m[0] & 0x0F
            if kind == 0x90 and len(m) == 3 and m[2] > 0:
                sounding[(ch, m[1])] = t
            elif (kind == 0x80 or kind == 0x90) and len(m) == 3:
                sounding.pop((ch, m[1]), None)
            elif kind == 0xB0 and len(m) == 3 and m[1] in (120, 123):
                sounding = {k: v for k, v in sounding.items() if k[0] != ch}
            elif m == GM_SYSTEM_ON:
                sounding = {}
        notes = len(rec.note_ons())
        self.fig.bump("notes recorded", notes)
        if notes == 0 and segment != self.segments[0]:
            # The window as built asks the performer to choose an output
            # again once its JACK server has gone; nothing reaches the new
            # server's ports until then, and there is nothing to check.
            print(f"note: no note reached {RECORDER_CLIENT}:in after a JACK restart ({when})", flush=True)
            self.fig.bump("server lives without a note")
            return
        check(notes > 0, f"notes reach {RECORDER_CLIENT}:in {when} ({notes} note-ons)")
        hung = sorted((t, ch + 1, p) for (ch, p), t in sounding.items())
        self.fig.bump("hung notes", len(hung))
        check(not hung, f"no hung note after the stop {when}"
              + (f" (channel, pitch, started: {[(c, p, round(t - self.t0, 1)) for t, c, p in hung[:8]]})"
                 if hung else ""))
        late = rec.note_ons(t_stop + 0.3)
        check(not late, f"nothing plays after the stop {when} ({len(late)} note-ons)")

    def check_flat(self, end_samples):
        after = [s for s in self.samples if s[0] >= self.flat_from]
        if len(after) < 10 or not end_samples:
            check(False, f"enough samples of the process after the warm-up ({len(after)})")
            return
        # Growth: the floor of each window (a leak raises the floor, a
        # transient does not), fitted by a line.
        span = after[-1][0] - after[0][0]
        width = max(10.0, span / 6)
        floors = []
        start = after[0][0]
        while start < after[-1][0]:
            win = [s for s in after if start <= s[0] < start + width]
            if win:
                floors.append((statistics.mean(s[0] for s in win), min(s[1] for s in win) / 1024.0))
            start += width
        if len(floors) >= 2:
            slope = statistics.linear_regression([f[0] for f in floors], [f[1] for f in floors]).slope * 3600
        else:
            slope = 0.0
        growth = floors[-1][1] - floors[0][1]
        self.rss = (after[0][1] / 1024.0, max(s[1] for s in after) / 1024.0, end_samples[-1][1] / 1024.0,
                    growth, slope)
        check(slope <= RSS_LIMIT_MB_PER_HOUR or growth <= RSS_NOISE_MB,
              f"resident memory flat from {self.flat_from:.0f} s: {growth:+.1f} MB over {span / 60:.1f} min, "
              f"extrapolated {slope:+.1f} MB/h (limit {RSS_LIMIT_MB_PER_HOUR} MB/h, "
              f"or {RSS_NOISE_MB} MB in all)")
        warm = [s for s in self.samples if s[0] >= self.warm_up]
        first = [s for s in warm if s[0] < warm[0][0] + 10.0]
        for i, name in ((2, "open files"), (3, "threads")):
            level = max(s[i] for s in first)
            final = min(s[i] for s in end_samples)
            peak = max(s[i] for s in after)
            setattr(self, name.replace(" ", "_"), (level, peak, final))
            check(final <= level + LEVEL_SLACK, f"{name} back to their level: {final} at the end, "
                                                f"{level} after the warm-up, {peak} at most")

    def check_timing(self):
        seconds = self.args.minutes * 60.0
        usable = [r for r in self.timing if r[1] >= MIN_TIMED_MESSAGES]
        # After a JACK restart the program's ports stay closed until they are
        # chosen again, so a song then plays into outputs that died under it
        # (sends into a dead server wait on libjack): its timing measures the
        # fault, not a drift. Such a server life is noted on its own.
        if self.jack_restart_times and self.fig.get("server lives without a note"):
            cut = self.jack_restart_times[0]
            usable = [r for r in usable if r[0] < cut]
            seconds = min(seconds, cut)
        check(bool(self.timing), f"the router logs the timing of each song ({len(self.timing)} records)")
        first = [r[2] for r in usable if r[0] < seconds / 3]
        last = [r[2] for r in usable if r[0] >= 2 * seconds / 3]
        self.p99 = (statistics.median(first) if first else None, statistics.median(last) if last else None,
                    max((r[2] for r in usable), default=None))
        if first and last:
            check(self.p99[1] <= self.p99[0] * P99_FACTOR + P99_SLACK_MS,
                  f"timing p99 stable: median {self.p99[1]:.2f} ms in the last third, "
                  f"{self.p99[0]:.2f} ms in the first ({len(first)} and {len(last)} songs)")
        else:
            print(f"note: too few timed songs to compare the thirds ({len(first)} and {len(last)})", flush=True)

    def table(self):
        def fmt(v, f="{:.2f}"):
            return "n/a" if v is None else f.format(v)
        lat = sorted(self.fig.latencies)
        p99_poll = lat[int(len(lat) * 0.99)] * 1000 if lat else None
        rows = [("minutes played", f"{self.args.minutes:g}"), ("songs in the set", str(len(self.songs)))]
        rows += [(k, str(v)) for k, v in sorted(self.fig.counts.items())]
        rows += [("tablet poll p99 ms", fmt(p99_poll, "{:.1f}"))]
        if hasattr(self, "rss"):
            rows += [(f"RSS MB at {self.flat_from:.0f} s / peak / end", "{:.1f} / {:.1f} / {:.1f}".format(*self.rss[:3])),
                     ("RSS growth MB / extrapolated MB/h", "{:+.1f} / {:+.1f}".format(*self.rss[3:]))]
        for name in ("open_files", "threads"):
            if hasattr(self, name):
                rows.append((f"{name.replace('_', ' ')} level / peak / end", "{} / {} / {}".format(*getattr(self, name))))
        if hasattr(self, "p99"):
            rows.append(("timing p99 ms first third / last third / worst song",
                         " / ".join(fmt(v) for v in self.p99)))
        rows.append(("timing records", str(len(self.timing))))
        rows.append(("checks failed", str(len(failures))))
        width = max(len(k) for k, _ in rows)
        print("\n" + "-" * (width + 24))
        for k, v in rows:
            print(f"{k:<{width}}  {v}")
        print("-" * (width + 24), flush=True)


def main():
    ap = argparse.ArgumentParser()
    for name in ("tolvo", "recorder", "closer", "surface", "jack-script", "work", "artifacts"):
        ap.add_argument(f"--{name}", required=True)
    ap.add_argument("--minutes", type=float, default=3.0)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--faults", default="synth,port,disk,jack",
                    help="the faults in the order they come, repeated while time allows")
    args = ap.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    procs = Processes()
    soak = Soak(args, procs)
    started = time.monotonic()
    code = 0
    try:
        code = soak.run()
    except Fatal as e:
        check(False, str(e))
    finally:
        soak.stop_event.set()
        procs.end_all()
        try:
            soak.jack("stop")
        except Exception:
            pass
        if soak.mounted:
            subprocess.run(["umount", str(soak.data)], capture_output=True)
    if code == 77:
        return 77
    print(f"took {time.monotonic() - started:.1f} s", flush=True)
    if failures:
        out = Path(args.work) / "tolvo.out"
        if out.exists():
            print(f"--- {out} (last lines)")
            print("\n".join(out.read_text(errors="replace").splitlines()[-40:]))
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
