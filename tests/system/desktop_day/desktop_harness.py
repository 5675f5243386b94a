"""What the desktop day test stands on: a network namespace of its own, the
main job through scripts/run's runner, an Xvfb display, programs started on
it, a person's mouse and keys (xdotool), the screen read over the X
server's socket (x_screen) into screenshots and pictures compared as raw
RGB (ffmpeg decodes the references).

Every wait has a deadline that only catches a hang; nothing sleeps in place
of an event."""
import fcntl
import operator
import os
import select
import signal
import subprocess
import sys
import time

from tuvo_testing import main_job
from tuvo_testing import own_network
from tuvo_testing.processes import end_with_this_process
import x_screen

SKIP = 77
START_HANG = 400     # the main job's start on a loaded machine (the runner allows 180 s a job)
STOP_HANG = 200      # the runner gives every service 35 s
X_HANG = 30
SCREEN = (1024, 768)
NETNS_MARK = "TUVO_DESKTOP_DAY_NETNS"


class StepFailed(Exception):
    """A check that did not hold: names the screenshot and what differed."""

    def __init__(self, shot, what):
        super().__init__(f"{shot}: {what}")
        self.shot = shot
        self.what = what


def say(text):
    print(text, flush=True)


def enter_own_network():
    """Runs this script again inside a network namespace of its own (the
    main job's fixed ports and kdsim's addresses then belong to this test
    alone). Returns only inside the namespace; exits 77 where none can be
    made."""
    if own_network.enter_own_network(NETNS_MARK):
        return
    say("skipped: no network namespace can be made here (unshare -n and unshare -rn refused); the test "
        "needs one so that its main job's fixed ports collide with no other")
    raise SystemExit(SKIP)


def wait_for(what, probe, hang, poll=0.2):
    """probe() until it gives something true; its value. A hang raises
    TimeoutError naming what was awaited."""
    deadline = time.monotonic() + hang
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"{what} did not happen within {hang} s")
        time.sleep(poll)


class MainJob:
    """scripts/run's table run by its runner below a root of the test's own."""

    def __init__(self, top, build, root):
        self.top, self.build, self.root = top, build, root
        self.tree = os.path.join(root, "tree")
        self.out_path = os.path.join(root, "main-job.out")
        self.proc = None
        self.table = main_job.jobs_table(top)

    def jobs(self):
        """The table's lines as word lists."""
        return main_job.job_lines(self.table)

    def start(self):
        """What scripts/run does once its build is done: the runner with the
        table and the samples that belong to no job."""
        table = os.path.join(self.root, "jobs.txt")
        with open(table, "w", encoding="utf-8") as f:
            f.write(self.table + "\n")
        env = dict(os.environ, TUVO_ROOT=self.tree)
        env.pop("DISPLAY", None)
        words = main_job.extra_sample_args(self.top)
        self.out = open(self.out_path, "w+", encoding="utf-8")
        self.proc = subprocess.Popen([sys.executable, os.path.join(self.top, "scripts/lib/run_jobs.py"), *words,
                                      self.top, self.build, table], env=env, stdout=self.out,
                                     stderr=subprocess.STDOUT, cwd=self.top, preexec_fn=end_with_this_process())

    def output(self):
        with open(self.out_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_running(self):
        def running():
            if self.proc.poll() is not None:
                raise SystemExit("the main job ended before it ran:\n" + self.output()[-4000:])
            return "\n== running " in self.output()
        wait_for("the main job's start", running, START_HANG)

    def stop(self):
        if self.proc is None or self.proc.poll() is not None:
            return self.proc.returncode if self.proc else 0
        self.proc.send_signal(signal.SIGTERM)
        try:
            return self.proc.wait(STOP_HANG)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return self.proc.wait()


def claim_display(number):
    """An open file holding this process's claim on display :number, or None
    when another test holds it. An Xvfb given -displayfd writes no lock file,
    and each part's server lives in a network namespace of its own, where its
    abstract socket collides with no other: two parts starting at once would
    both get the number (and the last one's socket file). The claim goes with
    the file, so a test that dies leaves none behind."""
    try:
        claim = open(f"/tmp/tuvo-desktop-display-{number}.lock", "a")
    except OSError:
        return None   # another user's claim file: taken as held
    try:
        fcntl.flock(claim, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        claim.close()
        return None
    return claim


class Display:
    """An Xvfb screen of 1024 x 768 on a display number nobody holds."""

    FIRST, LAST = 140, 400

    def __init__(self, shots, log_folder):
        self.shots = shots
        self.log_folder = log_folder
        self.proc = None
        self.number = None
        self.claim = None
        self.taken = []   # screenshot names, in order
        self.pending = None   # (name, pixels) of the last look, not yet written
        self.screen = None    # x_screen.ScreenReader on the display

    def start(self):
        for number in range(self.FIRST, self.LAST):
            claim = claim_display(number)
            if claim is None:
                continue
            if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
                claim.close()   # a server of somebody else's
                continue
            read, write = os.pipe()
            log = open(os.path.join(self.log_folder, "xvfb.log"), "w")
            proc = subprocess.Popen(["Xvfb", f":{number}", "-nolisten", "tcp", "-screen", "0",
                                     f"{SCREEN[0]}x{SCREEN[1]}x24", "-displayfd", str(write), "-nocursor",
                                     # No reset when the last program closes: the next
                                     # one would find no server while it resets.
                                     "-noreset"],
                                    pass_fds=(write,), stdout=log, stderr=subprocess.STDOUT,
                                    preexec_fn=end_with_this_process())
            os.close(write)
            said = b""
            deadline = time.monotonic() + X_HANG
            while b"\n" not in said and time.monotonic() < deadline:
                if select.select([read], [], [], 0.5)[0]:
                    chunk = os.read(read, 64)
                    if not chunk:
                        break  # it ended: another server took the number first
                    said += chunk
            os.close(read)
            if said.strip() == str(number).encode():
                self.proc, self.number, self.claim = proc, number, claim
                self.screen = x_screen.ScreenReader(number, X_HANG)
                return
            proc.kill()
            proc.wait()
            claim.close()
        raise SystemExit(f"no free X display between :{self.FIRST} and :{self.LAST}")

    @property
    def name(self):
        return f":{self.number}"

    def env(self, base):
        env = dict(base, DISPLAY=self.name, QT_QPA_PLATFORM="xcb")
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def xdotool(self, *args):
        done = subprocess.run(["xdotool", *map(str, args)], env=self.env(os.environ), capture_output=True,
                              text=True, timeout=X_HANG)
        if done.returncode != 0:
            raise RuntimeError(f"xdotool {' '.join(map(str, args))}: {done.stderr.strip()}")
        return done.stdout

    def click(self, x, y):
        # No --sync: it waits for a motion that never comes when the pointer is
        # there already; the server handles the move before the click anyway.
        self.xdotool("mousemove", x, y, "click", 1)

    def key(self, *names):
        self.xdotool("key", "--clearmodifiers", *names)

    def type(self, text):
        self.xdotool("type", "--delay", 30, text)

    def visible_windows(self):
        """The programs' shown windows (those with a class: not the root)."""
        try:
            out = self.xdotool("search", "--onlyvisible", "--class", ".")
        except RuntimeError:
            return []   # none found
        return out.split()

    def geometry(self, window):
        out = self.xdotool("getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def shot(self, name):
        """The whole screen into NAME.png of the screenshot folder; its path."""
        if self.pending and self.pending[0] == name:
            self.pending = None   # this shot replaces that look
        self.flush()
        path = os.path.join(self.shots, name + ".png")
        x_screen.write_png(path, self.grab((0, 0) + SCREEN), SCREEN)
        self.note(name)
        return path

    def look(self, name):
        """The whole screen's pixels as they are now, kept as NAME.png. A wait
        looks again and again under one name and only its last look is kept:
        the pixels come raw, and the picture is written once the looks move
        on to another name (or the display stops)."""
        raw = self.grab((0, 0) + SCREEN)
        if self.pending and self.pending[0] != name:
            self.flush()
        self.pending = (name, raw)
        self.note(name)
        return Pixels(raw)

    def flush(self):
        """Writes the last look not yet written."""
        if self.pending:
            name, raw = self.pending
            self.pending = None
            x_screen.write_png(os.path.join(self.shots, name + ".png"), raw, SCREEN)

    def note(self, name):
        if name not in self.taken:
            self.taken.append(name)

    def grab(self, rect):
        """The pixels of rect (left, top, right, bottom) as they are now, with no
        file between."""
        return self.screen.grab(rect)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.flush()
            self.screen.close()
            self.proc.terminate()
            try:
                self.proc.wait(X_HANG)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.claim is not None:
            self.claim.close()
            self.claim = None


class Program:
    """A desktop program on the display (Maral, MaralSetup), its output kept."""

    def __init__(self, path, display, root, log_name, args=()):
        self.path, self.display, self.root = path, display, root
        self.log_path = os.path.join(root, log_name)
        self.args = list(args)
        self.proc = None

    def start(self):
        env = self.display.env(dict(os.environ, TUVO_ROOT=os.path.join(self.root, "tree")))
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen([self.path] + self.args, env=env, stdout=self.log, stderr=subprocess.STDOUT,
                                     cwd=self.root, preexec_fn=end_with_this_process())

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def output(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def stop(self):
        if self.running():
            self.proc.terminate()
            try:
                self.proc.wait(X_HANG)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return None if self.proc is None else self.proc.returncode


# Pictures: raw RGB, 3 bytes a pixel, row by row.

class Pixels:
    """The screen's pixels at one look; crops are cut from them."""

    def __init__(self, raw):
        self.raw = raw
        if len(self.raw) != SCREEN[0] * SCREEN[1] * 3:
            raise RuntimeError(f"a look at the screen gave {len(raw)} bytes, not {SCREEN[0]} x {SCREEN[1]} pixels")

    def crop(self, rect):
        """The pixels of rect (left, top, right, bottom)."""
        left, top, right, bottom = rect
        row = SCREEN[0] * 3
        return b"".join(self.raw[y * row + left * 3:y * row + right * 3] for y in range(top, bottom))


def decode_frames(pattern, size):
    """Every picture of an ffmpeg input pattern, scaled to size (w, h)."""
    w, h = size
    out = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", pattern, "-vf", f"scale={w}:{h}",
                          "-pix_fmt", "rgb24", "-f", "rawvideo", "-"], check=True, capture_output=True,
                         timeout=120).stdout
    frame = w * h * 3
    return [out[i:i + frame] for i in range(0, len(out) - frame + 1, frame)]


STRIDE = 3 * 7   # every seventh pixel: enough to tell pictures apart, quick in Python


def distance(x, y):
    """The sum of the absolute differences of two byte strings, as far as both go."""
    return sum(map(abs, map(operator.sub, x, y)))


def difference(a, b):
    """Mean absolute difference of two pictures of one size (0 … 255)."""
    x, y = a[::STRIDE], b[::STRIDE]
    return distance(x, y) / max(1, len(x))


PART = 512   # samples summed at a time by nearest()


def nearest(a, frames):
    """(index, difference) of the one of `frames` least different from a (the
    first of equals): what difference() against each would give. A cell is
    held against every picture of kdsim's loop on each look and most are far
    off: the frames are taken in the order of their first part's sum, so the
    near one usually comes first, and a frame is given up as soon as its
    partial sum shows it cannot beat the best."""
    if not frames:
        raise ValueError("no pictures to compare with")
    x = a[::STRIDE]
    samples = [frame[::STRIDE] for frame in frames]
    first = [distance(x[:PART], y[:PART]) for y in samples]
    best, best_index = None, None
    for index in sorted(range(len(frames)), key=first.__getitem__):
        y, total = samples[index], first[index]
        for start in range(PART, len(x), PART):
            if best is not None and (total > best or total == best and index > best_index):
                break
            total += distance(x[start:start + PART], y[start:start + PART])
        else:
            if best is None or total < best or total == best and index < best_index:
                best, best_index = total, index
    return best_index, best / max(1, len(x))


def spread(a):
    """How much a picture varies (the mean distance from its mean grey): a
    flat colour gives about 0, a picture tens."""
    x = a[::STRIDE]
    mean = sum(x) / max(1, len(x))
    return sum(abs(p - mean) for p in x) / max(1, len(x))


def ink(a):
    """The share of pixels that stand out from the most common colour (text
    on a field): 0 for an empty field."""
    pixels = [a[i:i + 3] for i in range(0, len(a) - 2, 3)]
    counts = {}
    for p in pixels:
        counts[p] = counts.get(p, 0) + 1
    ground = max(counts, key=counts.get)
    far = sum(n for p, n in counts.items() if max(abs(x - y) for x, y in zip(p, ground)) > 40)
    return far / max(1, len(pixels))


def shrink(rect, margin):
    left, top, right, bottom = rect
    return left + margin, top + margin, right - margin, bottom - margin
