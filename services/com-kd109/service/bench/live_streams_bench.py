#!/usr/bin/python3
"""The device service under load: kdsim with N KD-109 units streaming pictures
of a set size at a set rate, `tuvo.com.kd-109` serving one SSP stream client
per unit on loopback. Prints the pictures per second each client got, the
service's CPU seconds per 1000 pictures and its resident memory, and, as the
baseline measured in the same run against the same kdsim units, the CPU
seconds per 1000 pictures of one `ffmpeg -f mjpeg -i http://… -c copy -f null -`
per unit. Ratios divide medians of the repetitions. Also tells whether any
picture kdsim sent failed to reach a client, and, in a window of its own
with strace attached (strace slows the service, so that window is not one
of the timed ones), the service's system calls per picture and those of one
ffmpeg.

  live_streams_bench.py [--units 64] [--rate 15] [--bytes 40000]
                        [--seconds 3] [--repetitions 3]

BUILD (default: the build-bench folder of this checkout) says where kdsim,
its media and the service are. Not run by the tests.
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
sys.path.insert(0, str(TOP / "tests/system/ssp_raw"))
import kdsim  # noqa: E402
from ssp_raw import free_port  # noqa: E402

SERVICE_NAME = "tuvo.com.kd-109"
HANG = 60
FRAMESIZE = "320x240"
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User plus system CPU time of a process so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def memory_kib(pid):
    got = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmHWM", "VmRSS"):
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


def measure_service(build, sim, workdir, args):
    """Per repetition: pictures per second per client, CPU s / 1000 pictures;
    then memory and the pictures kdsim sent against those the clients got."""
    port = free_port()
    write_config(workdir, [sim.units[k] for k in sorted(sim.units)], args.rate, port)
    log = open(workdir / "service.out", "w")
    service = subprocess.Popen([str(build / "services/com-kd109/service" / SERVICE_NAME)],
                               env=dict(os.environ, TUVO_ROOT=str(workdir)), stdout=log, stderr=subprocess.STDOUT)
    clients = None
    try:
        deadline = time.monotonic() + HANG
        while True:
            if service.poll() is not None:
                raise RuntimeError("the service ended: " + (workdir / "service.out").read_text())
            try:
                socket.create_connection(("127.0.0.1", port), 1).close()
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise RuntimeError("the service did not open its port")
                time.sleep(0.05)
        clients = StreamClients(port, args.units, args.rate)
        # Every stream running before the clock starts.
        deadline = time.monotonic() + HANG
        while min(clients.pictures) < 2:
            if time.monotonic() > deadline:
                raise RuntimeError("not every client got pictures")
            clients.pump(0.2)
        clients.pump(1.0)
        runs = []
        for _ in range(args.repetitions):
            got, cpu, start = sum(clients.pictures), cpu_seconds(service.pid), time.monotonic()
            clients.pump(args.seconds)
            elapsed = time.monotonic() - start
            pictures = sum(clients.pictures) - got
            cpu = cpu_seconds(service.pid) - cpu
            runs.append((pictures / elapsed / args.units, cpu * 1000 / max(pictures, 1)))
        memory = memory_kib(service.pid)
        # Loss: pause kdsim's streams, let what is on the way arrive, then
        # compare every picture kdsim counted with what its client got.
        for i in range(args.units):
            sim.command("fault %d silence 3000" % (i + 1))
        clients.pump(1.5)
        sent = kdsim_pictures(sim, args.units)
        got = list(clients.pictures)
        blanks = sum(clients.blanks)
        for i in range(args.units):
            sim.command("fault %d clear" % (i + 1))
        # Last, as strace slows the service down: its system calls.
        clients.pump(1.0)
        syscalls = syscalls_during(service.pid, args.seconds, lambda: sum(clients.pictures), clients.pump)
        return runs, memory, sent, got, blanks, syscalls
    finally:
        if clients:
            clients.close()
        stop_process(service)
        log.close()


def measure_ffmpeg(sim, args):
    """Per repetition: CPU s / 1000 pictures of one ffmpeg per unit, counting
    the pictures kdsim sent them."""
    procs = []
    try:
        for i in range(args.units):
            u = sim.units[sorted(sim.units)[i]]
            url = "http://127.0.0.1:%d/api/video?input=1&framerate=%d&framesize=%s" % (u["jpeg"], args.rate, FRAMESIZE)
            procs.append(subprocess.Popen(["ffmpeg", "-nostdin", "-v", "error", "-f", "mjpeg", "-i", url,
                                           "-c", "copy", "-f", "null", "-"],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        start_count = sum(kdsim_pictures(sim, args.units))
        deadline = time.monotonic() + HANG
        while sum(kdsim_pictures(sim, args.units)) - start_count < 2 * args.units:
            if time.monotonic() > deadline or any(p.poll() is not None for p in procs):
                raise RuntimeError("ffmpeg did not start reading")
            time.sleep(0.2)
        time.sleep(1.0)
        runs = []
        for _ in range(args.repetitions):
            # Reading 64 counters takes a while: each window runs from the
            # middle of one reading to the middle of the next.
            before = time.monotonic()
            sent = sum(kdsim_pictures(sim, args.units))
            cpu = sum(cpu_seconds(p.pid) for p in procs)
            start = (before + time.monotonic()) / 2
            time.sleep(args.seconds)
            before = time.monotonic()
            pictures = sum(kdsim_pictures(sim, args.units)) - sent
            cpu = sum(cpu_seconds(p.pid) for p in procs) - cpu
            elapsed = (before + time.monotonic()) / 2 - start
            runs.append((pictures / elapsed / args.units, cpu * 1000 / max(pictures, 1)))
        syscalls = syscalls_during(procs[0].pid, args.seconds, lambda: kdsim_pictures(sim, 1)[0])
        return runs, syscalls
    finally:
        for p in procs:
            stop_process(p, signal.SIGKILL)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--units", type=int, default=64)
    ap.add_argument("--rate", type=int, default=15)
    ap.add_argument("--bytes", type=int, default=40000, help="size of every picture")
    ap.add_argument("--seconds", type=float, default=3.0, help="length of one repetition")
    ap.add_argument("--repetitions", type=int, default=3)
    args = ap.parse_args()
    build = pathlib.Path(os.environ.get("BUILD", TOP / "build-bench"))
    if not shutil.which("ffmpeg"):
        sys.exit("ffmpeg is not installed: it is the baseline")
    workdir = pathlib.Path(tempfile.mkdtemp(prefix="kd109-bench-"))
    try:
        lines = ["id=%d model=KD-109 user=admin pass=sim-pass framesize=%s picture_bytes=%d"
                 % (i + 1, FRAMESIZE, args.bytes) for i in range(args.units)]
        with kdsim.Simulator(lines, binary=str(build / "tools/kdsim/kdsim"), media=str(build / "tools/kdsim/media"),
                             extra_args=["--no-generate"], max_seconds=3600) as sim:
            runs, memory, sent, got, blanks, syscalls = measure_service(build, sim, workdir, args)
            baseline, baseline_syscalls = measure_ffmpeg(sim, args)
    finally:
        if not os.environ.get("TUVO_KEEP_BENCH_DIR"):
            shutil.rmtree(workdir, ignore_errors=True)

    print("%d units x %d fps x %d bytes, %d repetitions of %.1f s, medians"
          % (args.units, args.rate, args.bytes, args.repetitions, args.seconds))
    rate = statistics.median(r[0] for r in runs)
    cpu = statistics.median(r[1] for r in runs)
    base_rate = statistics.median(r[0] for r in baseline)
    base_cpu = statistics.median(r[1] for r in baseline)
    print("%-32s %10.2f pictures/s per client" % (SERVICE_NAME, rate))
    print("%-32s %10.2f pictures/s per stream" % ("ffmpeg -c copy (baseline)", base_rate))
    print("%-32s %10.4f CPU s / 1000 pictures" % (SERVICE_NAME, cpu))
    print("%-32s %10.4f CPU s / 1000 pictures" % ("ffmpeg -c copy (baseline)", base_cpu))
    ratio = cpu / base_cpu if base_cpu else float("inf")
    print("ratio CPU per picture %s / ffmpeg: %.3f (aim <= 1: %s)"
          % (SERVICE_NAME, ratio, "met" if ratio <= 1 else "NOT met"))
    print("%s resident memory: VmHWM %d KiB, VmRSS %d KiB" % (SERVICE_NAME, memory["VmHWM"], memory["VmRSS"]))
    print_syscalls(SERVICE_NAME, syscalls)
    print_syscalls("ffmpeg -c copy (one of them)", baseline_syscalls)
    lost = [(i + 1, s - g) for i, (s, g) in enumerate(zip(sent, got)) if s != g]
    print("pictures kdsim sent %d, clients got %d, blank pictures %d" % (sum(sent), sum(got), blanks))
    if lost:
        print("LOST pictures (unit: kdsim sent minus client got): "
              + ", ".join("%d: %d" % u for u in lost))
    else:
        print("no picture lost")


if __name__ == "__main__":
    main()
