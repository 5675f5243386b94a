#!/usr/bin/python3
"""The device service under load: kdsim with N KD-109 units streaming pictures
of a set size at a set rate, `tuvo.com.kd-109` serving one SSP stream client
per unit on loopback, against the baseline of one
`ffmpeg -f mjpeg -i http://… -c copy -f null -` per unit on the same kdsim
units.

The contenders take turns, A B C A B C …: in every round each of them is
started, warmed up for a second and timed over one window, alone on the
units. Its CPU time per picture is divided by the baseline's of the same
round, so a ratio holds while the machine's load drifts; the figures are
medians over the rounds with their range. Several service binaries can be
given (`--service before=PATH --service after=PATH`) to compare a change in
one run. For every service run it also counts, per camera and exactly, the
pictures kdsim sent and the client got between two quiet moments (kdsim's
streams paused), and in the first round, in a window of its own with strace
attached (strace slows the service, so that window is not a timed one), the
system calls per picture of the service and of one ffmpeg.

  live_streams_bench.py [--units 16 64] [--rate 15] [--bytes 40000]
                        [--seconds 3] [--rounds 3] [--service NAME=PATH ...]

BUILD (default: the build-bench folder of this checkout) says where kdsim,
its media and the service are. Run it under `taskset -c` to pin the whole
bench (kdsim, clients, service, ffmpegs) to a set of cores. Not run by the
tests.
"""
import argparse
import os
import pathlib
import selectors
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
TOP = HERE.parents[3]
sys.path.insert(0, str(TOP / "tools/kdsim/python"))
sys.path.insert(0, str(TOP / "tests/support"))
import kdsim  # noqa: E402
from tuvo_testing.ports import free_port  # noqa: E402

SERVICE_NAME = "tuvo.com.kd-109"
HANG = 60
FRAMESIZE = "320x240"


def cpu_seconds(pid):
    """CPU time of a process's threads so far, to the nanosecond (the
    scheduler's count; /proc/PID/stat counts in ticks of 10 ms, too coarse
    for a window of a few hundred CPU milliseconds). A thread that ends
    takes its time along, so windows are taken while no thread starts or
    ends."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total / 1e9


def process_status(pid):
    """VmHWM and VmRSS in KiB and the number of threads."""
    got = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmHWM", "VmRSS", "Threads"):
                got[key] = int(value.split()[0])
    return got


def write_config(root, units, rate, service_port):
    """The service's configuration: one camera channel on each kdsim unit."""
    conf = root / "opt/tuvo/conf"
    conf.mkdir(parents=True)
    head = '<?xml version="1.0" encoding="Shift_JIS"?>\r\n'
    # The service looks up the camera services' entries too (all on its own port).
    names = ["tuvo.com.kd-11%d" % n for n in range(8)] + [SERVICE_NAME]
    service = "".join(
        '<_service><name value="%s"/><group type="long" value="0"/><ip value="127.0.0.1"/>'
        '<port type="long" value="%d"/></_service>' % (name, service_port) for name in names)
    (conf / "tuvo.discovery_config.xml").write_text(
        head + '<values><serviceList type="list" class="_service">' + service + "</serviceList></values>\r\n")
    (conf / "tuvo_config.xml").write_text(head + '<values><unit><groupNum type="long" value="0"/></unit></values>\r\n')
    entries = []
    for index, u in enumerate(units):
        entries.append(
            '<unit type="long" value="%d"><id type="long" value="%d"/><ip value="127.0.0.1"/>'
            '<httpPort type="long" value="%d"/><alarmPort type="long" value="%d"/><jpegPort type="long" value="%d"/>'
            '<g711Port type="long" value="%d"/><g711InPort type="long" value="%d"/><com1Port type="long" value="%d"/>'
            '<com2Port type="long" value="%d"/><userName value="admin"/><password value="sim-pass"/>'
            '<notConnectTimeout type="long" value="5000"/>'
            '<jpegChList type="list" class="ch"><ch type="long" value="0"><id type="long" value="0"/>'
            '<name value="cam%d"/><framerate type="long" value="%d"/><framesize value="%s"/></ch></jpegChList>'
            '<g711ChList type="list" class="ch"></g711ChList></unit>'
            % (index, index + 1, u["http"], u["alarm"], u["jpeg"], u["audio"], u["audioin"], u["com1"], u["com2"],
               index + 1, rate, FRAMESIZE))
    (conf / (SERVICE_NAME + "_config.xml")).write_text(
        head + '<values><_class><unit type="long" value="0"/><ch type="long" value="0"/></_class>'
        '<comServiceInfo><searchHttpPort type="long" value="%d"/></comServiceInfo>'
        '<errorMessage><notConnect value="Not Connect"/><notFoundCamera value="Not Found"/>'
        '<notEncoded value="Not Encoded"/></errorMessage><unitList type="list" class="unit">%s</unitList>'
        "</values>\r\n" % (units[0]["http"], "".join(entries)))


class StreamClients:
    """SSP stream clients on one selector, with literal bytes: only counting,
    so that the time measured is the service's, not a client's."""

    def __init__(self, port, count, rate):
        self.sel = selectors.DefaultSelector()
        self.socks = []
        self.buffers = [bytearray() for _ in range(count)]
        self.pictures = [0] * count
        self.blanks = [0] * count
        for i in range(count):
            s = socket.create_connection(("127.0.0.1", port), timeout=HANG)
            node = '%s[0]/unit[%d]/ch[0]' % (SERVICE_NAME, i + 1)
            s.sendall(('SSP/1.0 START stream.video.jpeg node="%s" rate=%d timeout=300\r\n\r\n'
                       % (node, rate)).encode())
            s.setblocking(False)
            self.sel.register(s, selectors.EVENT_READ, i)
            self.socks.append(s)

    def _parse(self, i):
        buf = self.buffers[i]
        pos = 0
        while True:
            end = buf.find(b"\r\n", pos)
            if end < 0 or len(buf) < end + 4:
                break
            size = 0
            body = end + 2
            if buf[body:body + 2] != b"\r\n":
                size_end = buf.find(b"\r\n", body)
                if size_end < 0:
                    break
                # The payload's size is the data line's "length" item (a
                # line without one announces none).
                items = dict(item.split(b"=", 1) for item in bytes(buf[body:size_end]).split() if b"=" in item)
                size = int(items.get(b"length", b"0"))
                body = size_end + 2 + size + 2
            if len(buf) < body + 2:
                break
            head = bytes(buf[pos:end])
            if b" DATA stream.video" in head:
                if b"blank=" in head or size == 0:
                    self.blanks[i] += 1
                else:
                    self.pictures[i] += 1
            pos = body + 2
        del buf[:pos]

    def pump(self, seconds):
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            for key, _ in self.sel.select(timeout=left):
                i = key.data
                try:
                    chunk = key.fileobj.recv(1 << 20)
                except BlockingIOError:
                    continue
                if not chunk:
                    raise RuntimeError("the service closed stream %d" % (i + 1))
                self.buffers[i] += chunk
                self._parse(i)

    def close(self):
        for s in self.socks:
            s.close()


def kdsim_pictures(sim, units):
    return [int(sim.command("counters %d" % (i + 1)).split("pictures=", 1)[1].split()[0]) for i in range(units)]


def stop_process(proc, sig=signal.SIGTERM):
    if proc.poll() is None:
        proc.send_signal(sig)
        try:
            proc.wait(HANG)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def syscalls_during(pid, seconds, count_pictures, wait=time.sleep):
    """System calls of every thread of `pid` while `wait(seconds)` runs
    (strace -c), and the pictures `count_pictures()` moved on in the
    meantime. None without strace."""
    if not shutil.which("strace"):
        return None
    out = tempfile.NamedTemporaryFile(prefix="strace-", suffix=".txt", delete=False)
    out.close()
    tracer = subprocess.Popen(["strace", "-f", "-c", "-o", out.name, "-p", str(pid)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait(0.5)  # attached to every thread
        before = count_pictures()
        wait(seconds)
        pictures = count_pictures() - before
    finally:
        tracer.send_signal(signal.SIGINT)
        tracer.wait(HANG)
    # Lines "% time, seconds, usecs/call, calls, [errors,] syscall".
    calls = {}
    with open(out.name) as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 5 and fields[0][0].isdigit() and fields[-1] != "total":
                calls[fields[-1]] = int(fields[3])
    os.unlink(out.name)
    return sum(calls.values()), pictures, calls


def print_syscalls(label, traced):
    if traced is None:
        print("%s: no strace, no system call count" % label)
        return
    total, pictures, calls = traced
    per = total / max(pictures, 1)
    top = sorted(calls.items(), key=lambda item: -item[1])[:6]
    print("%-32s %10.2f system calls per picture (%d pictures traced: %s)"
          % (label, per, pictures, ", ".join("%s %.2f" % (n, c / max(pictures, 1)) for n, c in top)))


def wait_for_port(service, workdir, port):
    deadline = time.monotonic() + HANG
    while True:
        if service.poll() is not None:
            raise RuntimeError("the service ended: " + (workdir / "service.out").read_text())
        try:
            socket.create_connection(("127.0.0.1", port), 1).close()
            return
        except OSError:
            if time.monotonic() > deadline:
                raise RuntimeError("the service did not open its port")
            time.sleep(0.05)


def quiet(sim, units, settle):
    """Pauses every unit's stream and lets `settle(seconds)` take in what is
    on the way; returns kdsim's picture counters then."""
    for i in range(units):
        sim.command("fault %d silence 4000" % (i + 1))
    settle(1.5)
    return kdsim_pictures(sim, units)


def resume(sim, units):
    for i in range(units):
        sim.command("fault %d clear" % (i + 1))


def run_service(binary, sim, workdir, units, args, trace):
    """One turn of a service binary: pictures/s per client and CPU ms per
    picture over the window, its memory and threads, per-camera loss
    between two quiet moments, and system calls when `trace`."""
    port = free_port()
    write_config(workdir, [sim.units[k] for k in sorted(sim.units)][:units], args.rate, port)
    sent_before = kdsim_pictures(sim, units)  # nothing connected: a quiet moment
    log = open(workdir / "service.out", "w")
    service = subprocess.Popen([binary], env=dict(os.environ, TUVO_ROOT=str(workdir)),
                               stdout=log, stderr=subprocess.STDOUT)
    clients = None
    try:
        wait_for_port(service, workdir, port)
        clients = StreamClients(port, units, args.rate)
        deadline = time.monotonic() + HANG
        while min(clients.pictures) < 2:
            if time.monotonic() > deadline:
                raise RuntimeError("not every client got pictures")
            clients.pump(0.2)
        clients.pump(1.0)
        got, cpu, start = sum(clients.pictures), cpu_seconds(service.pid), time.monotonic()
        clients.pump(args.seconds)
        elapsed = time.monotonic() - start
        pictures = sum(clients.pictures) - got
        cpu = cpu_seconds(service.pid) - cpu
        status = process_status(service.pid)
        sent = quiet(sim, units, clients.pump)
        lost = [(i + 1, s - b - g) for i, (s, b, g) in enumerate(zip(sent, sent_before, clients.pictures))
                if s - b != g]
        sent_total = sum(sent) - sum(sent_before)
        syscalls = None
        if trace:
            resume(sim, units)
            clients.pump(1.0)
            syscalls = syscalls_during(service.pid, args.seconds, lambda: sum(clients.pictures), clients.pump)
            quiet(sim, units, clients.pump)
        return dict(rate=pictures / elapsed / units, cpu=cpu * 1000 / max(pictures, 1), status=status,
                    sent=sent_total, lost=lost, blanks=sum(clients.blanks), syscalls=syscalls)
    finally:
        if clients:
            clients.close()
        stop_process(service)
        log.close()
        resume(sim, units)


def run_ffmpeg(sim, units, args, trace):
    """One turn of the baseline: one ffmpeg per unit, pictures counted by kdsim."""
    procs = []
    try:
        for i in range(units):
            u = sim.units[sorted(sim.units)[i]]
            url = "http://127.0.0.1:%d/api/video?input=1&framerate=%d&framesize=%s" % (u["jpeg"], args.rate, FRAMESIZE)
            procs.append(subprocess.Popen(["ffmpeg", "-nostdin", "-v", "error", "-f", "mjpeg", "-i", url,
                                           "-c", "copy", "-f", "null", "-"],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        start_count = sum(kdsim_pictures(sim, units))
        deadline = time.monotonic() + HANG
        while sum(kdsim_pictures(sim, units)) - start_count < 2 * units:
            if time.monotonic() > deadline or any(p.poll() is not None for p in procs):
                raise RuntimeError("ffmpeg did not start reading")
            time.sleep(0.2)
        time.sleep(1.0)
        # Reading the counters takes a while: the window runs from the middle
        # of one reading to the middle of the next.
        before = time.monotonic()
        sent = sum(kdsim_pictures(sim, units))
        cpu = sum(cpu_seconds(p.pid) for p in procs)
        start = (before + time.monotonic()) / 2
        time.sleep(args.seconds)
        before = time.monotonic()
        pictures = sum(kdsim_pictures(sim, units)) - sent
        cpu = sum(cpu_seconds(p.pid) for p in procs) - cpu
        elapsed = (before + time.monotonic()) / 2 - start
        syscalls = None
        if trace:
            syscalls = syscalls_during(procs[0].pid, args.seconds, lambda: kdsim_pictures(sim, 1)[0])
        return dict(rate=pictures / elapsed / units, cpu=cpu * 1000 / max(pictures, 1), syscalls=syscalls)
    finally:
        for p in procs:
            stop_process(p, signal.SIGKILL)


def spread(values, fmt):
    """Median [min – max] of the values."""
    return (fmt + " [" + fmt + " - " + fmt + "]") % (statistics.median(values), min(values), max(values))


def report(units, args, services, results, load):
    baseline = results["ffmpeg"]
    print("== %d units x %d fps x %d bytes, %d rounds of %.1f s windows, taking turns; "
          "load average %.1f before, %.1f after, %d cores allowed"
          % (units, args.rate, args.bytes, len(baseline), args.seconds, load[0], load[1],
             len(os.sched_getaffinity(0))))
    print("%-34s %-26s %-28s %s" % ("", "pictures/s per client", "CPU ms per picture", "ratio to ffmpeg, same round"))
    print("%-34s %-26s %-28s %s" % ("ffmpeg -c copy (baseline)", spread([r["rate"] for r in baseline], "%.2f"),
                                    spread([r["cpu"] for r in baseline], "%.4f"), "1"))
    for name, _ in services:
        runs = results[name]
        ratios = [r["cpu"] / b["cpu"] for r, b in zip(runs, baseline)]
        print("%-34s %-26s %-28s %s" % (name, spread([r["rate"] for r in runs], "%.2f"),
                                        spread([r["cpu"] for r in runs], "%.4f"), spread(ratios, "%.3f")))
    for name, _ in services:
        runs = results[name]
        last = runs[-1]["status"]
        print("%s: VmHWM %d KiB, VmRSS %d KiB, %d threads (last round)"
              % (name, last["VmHWM"], last["VmRSS"], last["Threads"]))
        print_syscalls(name, runs[0]["syscalls"])
        sent = sum(r["sent"] for r in runs)
        lost = [u for r in runs for u in r["lost"]]
        blanks = sum(r["blanks"] for r in runs)
        if lost:
            print("%s: kdsim sent %d, LOST (unit: sent minus got, per round): %s"
                  % (name, sent, ", ".join("%d: %d" % u for u in lost)))
        else:
            print("%s: kdsim sent %d pictures, every client got every one of its camera's (%d blank)"
                  % (name, sent, blanks))
    print_syscalls("ffmpeg -c copy (one of them)", baseline[0]["syscalls"])


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--units", type=int, nargs="+", default=[16, 64])
    ap.add_argument("--rate", type=int, default=15)
    ap.add_argument("--bytes", type=int, default=40000, help="size of every picture")
    ap.add_argument("--seconds", type=float, default=3.0, help="length of one timed window")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--service", action="append", default=[], metavar="NAME=PATH",
                    help="a service binary to time (repeatable); default the build's")
    args = ap.parse_args()
    build = pathlib.Path(os.environ.get("BUILD", TOP / "build-bench"))
    if not shutil.which("ffmpeg"):
        sys.exit("ffmpeg is not installed: it is the baseline")
    services = [tuple(s.split("=", 1)) for s in args.service] or [
        (SERVICE_NAME, str(build / "services/com-kd109/service" / SERVICE_NAME))]
    most = max(args.units)
    workdir = pathlib.Path(tempfile.mkdtemp(prefix="kd109-bench-"))
    try:
        lines = ["id=%d model=KD-109 user=admin pass=sim-pass framesize=%s picture_bytes=%d"
                 % (i + 1, FRAMESIZE, args.bytes) for i in range(most)]
        with kdsim.Simulator(lines, binary=str(build / "tools/kdsim/kdsim"), media=str(build / "tools/kdsim/media"),
                             extra_args=["--no-generate"], max_seconds=3600) as sim:
            for units in args.units:
                load_before = os.getloadavg()[0]
                results = {name: [] for name in ["ffmpeg"] + [n for n, _ in services]}
                for round_no in range(args.rounds):
                    trace = round_no == 0
                    results["ffmpeg"].append(run_ffmpeg(sim, units, args, trace))
                    for name, binary in services:
                        shutil.rmtree(workdir / "opt", ignore_errors=True)
                        results[name].append(run_service(binary, sim, workdir, units, args, trace))
                report(units, args, services, results, (load_before, os.getloadavg()[0]))
                sys.stdout.flush()
    finally:
        if not os.environ.get("TUVO_KEEP_BENCH_DIR"):
            shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
