#!/usr/bin/python3
"""The load and the watch of scripts/soak (run inside its namespaces):
16 stream clients on the device service's cameras, playback clients that come
and go every 15 s, and a sample every 30 s of each program's memory and
threads, the ERROR records of the logs, the recordings and the recording
volume. Prints the report and exits 0 when nothing went wrong.

usage: soak_clients.py TOP TUVO_ROOT SECONDS RUNNER_PID"""
import collections
import glob
import os
import re
import socket
import sys
import threading
import time

TOP, ROOT, SECONDS, RUNNER = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
sys.path.insert(0, os.path.join(TOP, "tests/support"))
from tuvo_testing.ssp_raw import Reader, request  # noqa: E402

CAMERAS = ["tuvo.com.kd-109[0]/unit[1]/ch[0]", "tuvo.com.kd-109[0]/unit[1]/ch[1]",
           "tuvo.com.kd-109[0]/unit[2]/ch[0]", "tuvo.com.kd-113[0]/unit[3]/ch[0]"]
PLAYED = "tuvo.com.kd-109[0]/unit[1]/ch[0]"  # recorded continuously by the sample
REC = os.path.join(ROOT, "var/opt/tuvo/rec")
LOGS = os.path.join(ROOT, "var/opt/tuvo/log")
SAMPLE_S = 30
WARM_S = 120  # memory and threads are compared from here on
GAP_LIMIT_S = 10.0
stop = threading.Event()
lock = threading.Lock()


def say(text):
    print(time.strftime("%H:%M:%S ") + text, flush=True)


def runner_alive():
    try:
        os.kill(RUNNER, 0)
        return True
    except OSError:
        return False


def wait_ready():
    out = os.path.join(ROOT, "run.out")
    deadline = time.monotonic() + 1800  # a cold build included
    while time.monotonic() < deadline:
        if os.path.exists(out) and "== running" in open(out, errors="replace").read():
            return True
        if not runner_alive():
            return False
        time.sleep(1)
    return False


def port_of(name):
    with open(os.path.join(ROOT, "opt/tuvo/conf/tuvo.discovery_config.xml"), encoding="cp932") as f:
        text = f.read()
    return int(re.search(r'<name value="%s"/>.*?<port type="long" value="(\d+)"/>' % re.escape(name), text).group(1))


class StreamClient(threading.Thread):
    def __init__(self, port, node):
        super().__init__(daemon=True)
        self.port, self.node = port, node
        self.pictures = self.blanks = self.reconnects = 0
        self.max_gap = 0.0
        self.last = None

    def run(self):
        while not stop.is_set():
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=30) as sock:
                    sock.sendall(request("START", "stream.video.jpeg", node=self.node, rate=5))
                    reader = Reader(sock)
                    kept = time.monotonic()
                    while not stop.is_set():
                        if time.monotonic() - kept > 20:  # the session's idle check wants a word now and then
                            sock.sendall(b"SSP/1.0 KEEP stream.video.jpeg\r\n\r\n")
                            kept = time.monotonic()
                        header, payload, _ = reader.frame()
                        if b" DATA " not in header:
                            continue
                        now = time.monotonic()
                        with lock:
                            if payload:
                                self.pictures += 1
                                if self.last is not None:
                                    self.max_gap = max(self.max_gap, now - self.last)
                                self.last = now
                            else:
                                self.blanks += 1
            except (OSError, EOFError, ValueError):
                pass
            if not stop.is_set():
                with lock:
                    self.reconnects += 1
                time.sleep(1)


def standard_time_text(seconds):
    """17 digits of local standard time (no daylight saving), as recordings are named."""
    at = seconds - time.timezone
    return time.strftime("%Y%m%d%H%M%S", time.gmtime(at)) + "%03d" % int((at % 1) * 1000)


class PlaybackClients(threading.Thread):
    def __init__(self, port):
        super().__init__(daemon=True)
        self.port = port
        self.visits = self.with_pictures = self.refused = 0

    def visit(self):
        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as control, \
                socket.create_connection(("127.0.0.1", self.port), timeout=30) as video:
            control.sendall(request("START", "control.play", node="tuvo.play[0]/sequencer"))
            head = Reader(control).head()
            found = re.search(rb" id=(\d+)", head)
            if not found:
                with lock:
                    self.refused += 1
                return
            video.sendall(request("START", "stream.video.jpeg", id=int(found.group(1)),
                                  node="tuvo.play[0]/" + PLAYED, rate=5))
            control.sendall(request("SET", "control.play", command="play",
                                    time=standard_time_text(time.time() - 60), speed=1))
            reader, got, until = Reader(video), 0, time.monotonic() + 8
            video.settimeout(2)
            while time.monotonic() < until:
                try:
                    header, payload, _ = reader.frame()
                except (socket.timeout, OSError, EOFError):
                    break
                got += 1 if b" DATA " in header and payload else 0
            with lock:
                self.visits += 1
                self.with_pictures += 1 if got else 0

    def run(self):
        while not stop.wait(15):
            try:
                self.visit()
            except (OSError, EOFError, ValueError):
                with lock:
                    self.visits += 1


def programs():
    """{name: pid} of the main job's processes (those with this run's TUVO_ROOT)."""
    found = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if ("TUVO_ROOT=" + ROOT).encode() not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        name = os.path.basename(args[0].decode(errors="replace"))
        if name in ("python3", "bash", "sh", "unshare", "env") or not name:
            continue
        found[name if name not in found else f"{name}#{pid}"] = int(pid)
    return found


def status_of(pid):
    fields = {}
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                key, _, value = line.partition(":")
                fields[key] = value.strip()
    except OSError:
        return None
    return int(fields["VmRSS"].split()[0]), int(fields["Threads"])


ERROR = re.compile(r"^\S+\t\S+\t *\d+\t\[ERROR\]\t\d+\t\d+\t\d+\t([^\t]*)\t([^\t\n]*)", re.M)


def errors():
    """{(log name, subject, text): count} over every log of the run."""
    counts = collections.Counter()
    for path in glob.glob(os.path.join(LOGS, "*.log")):
        name = re.sub(r"-\d{8}\.log$", "", os.path.basename(path))
        with open(path, errors="replace") as f:
            for m in ERROR.finditer(f.read()):
                counts[(name, m.group(1), m.group(2)[:80])] += 1
    return counts


def spans():
    return sorted(os.path.basename(p)[:17] for p in glob.glob(os.path.join(REC, "*", "*", "*.ssa")))


def span_seconds(name):
    return time.mktime(time.strptime(name[:14], "%Y%m%d%H%M%S")) + int(name[14:17]) / 1000


def main():
    if not wait_ready():
        say("the main job did not get ready: " + os.path.join(ROOT, "run.out"))
        return 1
    say("main job ready; load for %d s" % SECONDS)
    streams = [StreamClient(port_of("tuvo.com.kd-109"), CAMERAS[i % len(CAMERAS)]) for i in range(16)]
    playback = PlaybackClients(port_of("tuvo.play"))
    for client in streams + [playback]:
        client.start()
    began = time.monotonic()
    samples = []          # (seconds, {program: (rss KiB, threads)})
    errors_per_minute = []
    seen = set()
    missing_spans = set()
    last_errors = sum(errors().values())
    while time.monotonic() - began < SECONDS and runner_alive():
        stop.wait(SAMPLE_S)
        at = time.monotonic() - began
        samples.append((at, {n: s for n, p in programs().items() if (s := status_of(p))}))
        total = sum(errors().values())
        errors_per_minute.append((total - last_errors) * 60 / SAMPLE_S)
        last_errors = total
        present = spans()
        seen.update(present)
        # Spans between the oldest and the newest present file must all be there
        # (the purge takes the oldest; the newest may still be written).
        for a, b in zip(present, present[1:]):
            step = span_seconds(b) - span_seconds(a)
            if step > 5.5:
                missing_spans.add((a, b, step))
        with lock:
            pictures = sum(c.pictures for c in streams)
        free = os.statvfs(REC)
        say("t=%4ds pictures %d, spans %d (%d ever), rec free %.1f MiB, ERROR/min %.0f, %s" % (
            at, pictures, len(present), len(seen), free.f_bavail * free.f_frsize / 2**20, errors_per_minute[-1],
            " ".join(f"{n}={s[0] // 1024}M/{s[1]}t" for n, s in sorted(samples[-1][1].items()))))
    stop.set()

    ok = True
    lines = ["", "== soak report (%d s of load)" % (time.monotonic() - began)]
    warm = next((s for s in samples if s[0] >= WARM_S), samples[0] if samples else None)
    if warm and samples:
        lines.append("memory and threads (after %d s -> end, peak):" % warm[0])
        for name in sorted(samples[-1][1]):
            if name not in warm[1]:
                continue
            (rss0, th0), (rss1, th1) = warm[1][name], samples[-1][1][name]
            peak = max(s[1][name][0] for s in samples if name in s[1])
            grew = rss1 > rss0 * 1.2 + 10240 or th1 > th0 + 5
            ok &= not grew
            lines.append("  %-22s %6d -> %6d KiB (peak %6d), threads %3d -> %3d%s" % (
                name, rss0, rss1, peak, th0, th1, "   GREW" if grew else ""))
    with lock:
        for c in streams:
            gap = c.max_gap > GAP_LIMIT_S or c.pictures == 0
            ok &= not gap
            lines.append("  stream %-36s pictures %7d blanks %4d reconnects %2d longest gap %5.1f s%s" % (
                c.node, c.pictures, c.blanks, c.reconnects, c.max_gap, "   GAP" if gap else ""))
        lines.append("playback visits %d, with pictures %d, refused %d" % (
            playback.visits, playback.with_pictures, playback.refused))
    present = spans()
    lines.append("recordings: %d spans now, %d written in all, %d deleted by the purge; missing in between: %d" % (
        len(present), len(seen), len(seen - set(present)), len(missing_spans)))
    for a, b, step in sorted(missing_spans)[:10]:
        lines.append("  gap %s -> %s (%.0f s)" % (a, b, step))
    ok &= not missing_spans
    flood = max(errors_per_minute, default=0)
    ok &= flood <= 60
    lines.append("ERROR records: %d, at most %.0f a minute%s" % (
        sum(errors().values()), flood, "   FLOOD" if flood > 60 else ""))
    for (name, subject, text), count in errors().most_common(8):
        lines.append("  %6d  %s  %s  %s" % (count, name, subject, text))
    lines.append("result: " + ("ok" if ok else "PROBLEMS (above)"))
    report = "\n".join(lines)
    print(report, flush=True)
    with open(os.path.join(ROOT, "soak-report.txt"), "w") as f:
        f.write(report + "\n")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
