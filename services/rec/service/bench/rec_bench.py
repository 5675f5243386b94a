#!/usr/bin/python3
"""The recorder under load: kdsim with N KD-109 units streaming pictures of
a set size at a set rate, `tuvo.com.kd-109` serving them and `tuvo.rec`
recording one camera per unit continuously at that rate, against the
baseline of one `ffmpeg -f mpjpeg -i http://… -c copy -f segment
-segment_time 5` per unit on the same kdsim units, and against the floor:
`tuvo_rec_floor`, our least program that reads the same streams and writes
the same five-second files (one thread, whole reads, each span's file
written past the page cache as the recorder writes its files), and against
the pair's floor: two tuvo_rec_floor processes, one forwarding each
picture with an eight-byte head over one loopback connection to the other,
which writes the files (what a device service and a recorder with a socket
between them must at least do), and against the
design's floor: the same two processes with the threads our programs keep
(`--forward --threads`: a thread per unit that waits for its camera's
socket, reads and sends each picture on its own connection;
`--receive --threads`: an event thread per accepted connection that waits
for its socket and reads into that connection's span buffer, and one writer
thread that writes each span's file). `--help` says what each floor is.

Pictures come in kinds (`--pictures`): "padded" (kdsim's 320x240 test
pictures padded to `--bytes`), "vga" and "hd" (real-looking 640x480 and
1280x720 JPEGs: ffmpeg's testsrc2 with noise, made once in the work folder).

The contenders take turns, A B A B …: in every round each of them is
started on the units, warmed up and timed over one window, alone. The
recorder's CPU time (tuvo.rec and tuvo.com.kd-109 together, and tuvo.rec
alone) per 1000 pictures is divided by the baseline's of the same round, so
a ratio holds while the machine's load drifts; the figures are medians over
the rounds with their range. Several builds can be given (`--service
before=DIR --service after=DIR`, each DIR holding both programs) to compare
a change in one run. For every recorder turn it also counts, per camera and
exactly, the pictures kdsim sent between two quiet moments (kdsim's
streams paused) and the recorded pictures whose own stamp (kdsim's, in the
picture's head) lies between them, once the files of that stretch are
complete, and names the pictures (unit, kdsim's time) missing from them. With
`--trace` it counts the system calls per picture of tuvo.rec and of the
floor with strace in a window of their own (strace slows them: that window
is not timed), of tuvo.com.kd-109 too, and with `--profile DIR` records perf
call graphs of both programs side by side in that window.

  rec_bench.py [--units 16 32 64] [--rate 15] [--pictures padded vga hd]
               [--bytes 40000] [--seconds 5] [--rounds 3] [--trace [--profile DIR]]
               [--service NAME=DIR ...]

BUILD (default: the build-bench folder of this checkout) says where kdsim,
its media and the services are. Run it under `taskset -c` to pin the whole
bench (kdsim, services, ffmpegs) to a set of cores. Not run by the tests.
"""
import argparse
import collections
import glob
import os
import pathlib
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

FLOORS = """the baselines, all measured in the same rounds (A B A B):
  ffmpeg        one `ffmpeg -f mpjpeg -c copy -f segment -segment_time 5` a unit
  floor         tuvo_rec_floor: one process, one thread, one epoll reads every
                unit's stream into its span buffer; each span's file goes
                out through one reused aligned buffer with O_DIRECT, as the
                recorder writes (the page cache's fresh pages cost more)
  pair's floor  tuvo_rec_floor --forward | --receive: two processes, one
                loopback connection, one epoll loop each; every picture sent
                once whole with an eight-byte head (camera, size)
  design floor  tuvo_rec_floor --forward --threads | --receive --threads: the
                pair's floor with the threads the programs keep: a thread per
                unit that waits for its camera's socket, reads and sends on a
                connection of its own (a device service's worker); an event
                thread per connection that waits for its socket and reads into
                the connection's span buffer (a TCP transport's event thread)
                and one writer thread a span; same heads, same files
Ratios "to the design floor" are part for part: the pair against both design
processes, tuvo.rec against its receiver, tuvo.com.kd-109 against its
forwarder (the epoll pair's rows likewise)."""

HERE = pathlib.Path(__file__).resolve().parent
TOP = HERE.parents[3]
sys.path.insert(0, str(TOP / "tools/kdsim/python"))
sys.path.insert(0, str(TOP / "services/com-kd109/service/bench"))
import kdsim  # noqa: E402
import live_streams_bench as device_bench  # noqa: E402

PADDED_FRAMESIZE = device_bench.FRAMESIZE
KINDS = {"padded": PADDED_FRAMESIZE, "vga": "640x480", "hd": "1280x720"}
FLOOR = "tuvo_rec_floor"
HANG = device_bench.HANG
REC = "tuvo.rec"
DEVICE = device_bench.SERVICE_NAME


def lst_now_ms():
    """Now as the recorder stamps its frames: local standard time in ms."""
    return int(time.time() * 1000) - time.timezone * 1000


def lst_ms(text):
    t = time.strptime(text[:14], "%Y%m%d%H%M%S")
    import calendar
    return calendar.timegm(t) * 1000 + int(text[14:17])


def node_of(unit):
    return "%s[0]/unit[%d]/ch[0]" % (DEVICE, unit)


def write_rec_config(root, units, rate, rec_port):
    conf = root / "opt/tuvo/conf"
    listing = conf / "tuvo.discovery_config.xml"
    entry = ('<_service><name value="%s"/><group type="long" value="0"/><ip value="127.0.0.1"/>'
             '<port type="long" value="%d"/></_service>' % (REC, rec_port))
    listing.write_text(listing.read_text().replace("</serviceList>", entry + "</serviceList>"))
    nodes = "".join(
        '<recNode type="long" value="%d"><targetNode value="%s"/>'
        '<dataType value="jpeg"/><contRecFramerate type="long" value="%d"/></recNode>' % (i, node_of(i + 1), rate)
        for i in range(units))
    (conf / (REC + "_config.xml")).write_text(
        '<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values><_class><recNode type="long" value="0"/></_class>'
        '<recDir value="%s"/><recNodeList type="list" class="recNode">%s</recNodeList></values>\r\n'
        % (root / "rec", nodes))


def make_media(folder, framesize, build_media):
    """25 real-looking JPEGs of one size (about 77 KB at 640x480): a moving
    test picture with noise, as a camera's sensor gives; kdsim's sound
    beside them."""
    out = folder / framesize
    if out.is_dir():
        return
    out.mkdir(parents=True)
    if not (folder / "sine.ulaw").exists():
        shutil.copy(build_media / "sine.ulaw", folder / "sine.ulaw")
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=%s:rate=25" % framesize, "-vf", "noise=alls=9:allf=t", "-frames:v", "25",
                    "-q:v", "3", str(out / "f%03d.jpg")], check=True)


def stream_url(u, args, framesize):
    return "http://127.0.0.1:%d/api/video?input=1&framerate=%d&framesize=%s" % (u["jpeg"], args.rate, framesize)


def cpu_split(pid):
    """User and system CPU seconds of a process so far (clock ticks)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    tick = os.sysconf("SC_CLK_TCK")
    return int(fields[11]) / tick, int(fields[12]) / tick


def wall_now_ms():
    """Now as kdsim stamps its pictures: local wall time (daylight saving
    included, where the zone has it) in ms."""
    now = time.time()
    return int(now * 1000) + time.localtime(now).tm_gmtoff * 1000


def index_of(path):
    """[(node, time ms, kdsim's stamp ms or None)] of a recording file: the
    recorder's time from the index, kdsim's own stamp from the head of the
    picture each record points at (bytes 120-136 after its start code)."""
    out = []
    with open(path, "rb") as f:
        head = f.read(4096)
        fields = head.split(b"\0", 1)[0].decode().split(",")
        count, start = int(fields[1]), int(fields[2])
        records = f.read(start - 4096).decode().split(" ")[:count]
        for record in records:
            node, stamp, size, offset = record.rsplit(",", 3)
            f.seek(start + int(offset))
            item = f.read(min(int(size), 2048))
            jpeg = item.find(b"\xff\xd8")
            sim = None
            if jpeg >= 0 and item[jpeg + 108:jpeg + 117] == b"timestamp":
                sim = lst_ms(item[jpeg + 120:jpeg + 137].decode())
            out.append((node, lst_ms(stamp), sim))
    return out


def span_start(path):
    return lst_ms(os.path.basename(path)[:17])


def recorded_between(rec_dir, start, end):
    """kdsim's stamps per node of the pictures it sent within (start, end)
    (its own clock, so a picture delayed on its way is still counted in the
    stretch it was sent in), from every file of the run: the spans up to
    the end are complete once a later span's file exists."""
    times = collections.defaultdict(list)
    for path in sorted(glob.glob(os.path.join(rec_dir, "*", "*", "*.ssa"))):
        for node, _, sim in index_of(path):
            if sim is not None and start < sim < end:
                times[node].append(sim)
    return times


def missing_pictures(times, start, end, rate):
    """Where a camera's recorded pictures leave a gap of more than one and a
    half picture periods (the pictures missing there, as (time after which,
    how many)), the edges of the stretch included."""
    period = 1000.0 / rate
    gaps = []
    stamps = [start] + sorted(times) + [end]
    for a, b in zip(stamps, stamps[1:]):
        if b - a > 1.5 * period and not (a == start and b == end):
            edge = a == start or b == end
            gaps.append((a, int(round((b - a) / period)) - (0 if edge else 1), edge))
    return gaps


def clock_text(ms):
    return time.strftime("%H:%M:%S", time.gmtime(ms / 1000)) + ".%03d" % (ms % 1000)


# How long a quiet moment lets what is on the way arrive. A camera that
# sends nothing for one of the device service's once-a-second looks is
# reconnected, and a picture kdsim sends just then into the connection being
# given up is counted but never read: the pause stays well under a look so
# that the count is of recording, not of reconnects the bench provoked.
QUIET_SETTLE_S = 0.3


def quiet(sim, units):
    """Pauses every unit's stream, lets what is on the way arrive, and
    returns the moment (kdsim's clock) and kdsim's counters then."""
    for i in range(units):
        sim.command("fault %d silence 6000" % (i + 1))
    time.sleep(QUIET_SETTLE_S)
    return wall_now_ms(), device_bench.kdsim_pictures(sim, units)


def recorder_warnings(workdir, most=8):
    """The recorder's own WARN and ERROR records of the turn (the last
    `most`): a picture that reached the collection buffer after its span was
    written is counted there as behind the span clock, one that found its
    time taken ten times as dropped."""
    lines = []
    for name in sorted(glob.glob(str(workdir / "var/opt/tuvo/log" / (REC + "-*.log")))):
        with open(name, encoding="utf-8", errors="replace") as f:
            lines += [line.rstrip() for line in f if "WARN" in line or "ERROR" in line]
    return lines[-most:]


def run_recorder(build, sim, workdir, units, args, trace):
    """One turn of a build: CPU per 1000 pictures over the window, memory and
    threads, and per-camera loss between two quiet moments."""
    for folder in ("opt", "rec", "var"):
        shutil.rmtree(workdir / folder, ignore_errors=True)
    device_port, rec_port = device_bench.free_port(), device_bench.free_port()
    device_bench.FRAMESIZE = args.framesize  # the device service asks kdsim for this size
    device_bench.write_config(workdir, [sim.units[k] for k in sorted(sim.units)][:units], args.rate, device_port)
    write_rec_config(workdir, units, args.rate, rec_port)
    env = dict(os.environ, TUVO_ROOT=str(workdir))
    log = open(workdir / "services.out", "w")
    device = subprocess.Popen([str(build / DEVICE)], env=env, stdout=log, stderr=subprocess.STDOUT)
    rec = subprocess.Popen([str(build / REC)], env=env, stdout=log, stderr=subprocess.STDOUT)
    rec_dir = str(workdir / "rec")
    try:
        # Recording: the first span written.
        deadline = time.monotonic() + HANG
        while not glob.glob(os.path.join(rec_dir, "*", "*", "*.ssa")):
            if time.monotonic() > deadline or rec.poll() is not None or device.poll() is not None:
                raise RuntimeError("nothing recorded: " + (workdir / "services.out").read_text()[-2000:])
            time.sleep(0.2)
        start, sent_before = quiet(sim, units)
        device_bench.resume(sim, units)
        time.sleep(1.5)
        sent = sum(device_bench.kdsim_pictures(sim, units))
        cpu_rec, cpu_dev = device_bench.cpu_seconds(rec.pid), device_bench.cpu_seconds(device.pid)
        split = cpu_split(rec.pid)
        switches = [context_switches(p.pid) for p in (rec, device)]
        time.sleep(args.seconds)
        pictures = sum(device_bench.kdsim_pictures(sim, units)) - sent
        switches = [(context_switches(p.pid) - n) / max(pictures, 1) for p, n in zip((rec, device), switches)]
        cpu_rec = device_bench.cpu_seconds(rec.pid) - cpu_rec
        cpu_dev = device_bench.cpu_seconds(device.pid) - cpu_dev
        user, system = (b - a for a, b in zip(split, cpu_split(rec.pid)))
        status = (device_bench.process_status(rec.pid), device_bench.process_status(device.pid))
        count = lambda: sum(device_bench.kdsim_pictures(sim, units))  # noqa: E731
        traced = device_bench.syscalls_during(rec.pid, 2.0, count) if trace else None
        traced_device = device_bench.syscalls_during(device.pid, 2.0, count) if trace else None
        if trace and args.profile:
            profile_both(args, "%s-%s-%d" % (build.name, args.kind, units), {REC: rec.pid, DEVICE: device.pid}, units)
        end, sent_after = quiet(sim, units)
        device_bench.resume(sim, units)
        # The stretch is on disk once a file of a later span exists.
        deadline = time.monotonic() + HANG
        # The recorder stamps in local standard time; a picture sent before
        # the end may come a little later: one span more.
        end_rec = end - (wall_now_ms() - lst_now_ms())
        while not any(span_start(p) > end_rec + 5000 for p in glob.glob(os.path.join(rec_dir, "*", "*", "*.ssa"))):
            if time.monotonic() > deadline:
                raise RuntimeError("the stretch was not written")
            time.sleep(0.5)
        recorded = recorded_between(rec_dir, start, end)
        lost = []
        for i, (a, b) in enumerate(zip(sent_after, sent_before)):
            times = recorded[node_of(i + 1)]
            if a - b != len(times):
                lost.append((i + 1, a - b - len(times), missing_pictures(times, start, end, args.rate),
                             len(times) - len(set(times))))
        per = 1000 / max(pictures, 1)
        return dict(both=(cpu_rec + cpu_dev) * per, rec=cpu_rec * per, status=status,
                    system=system / max(user + system, 1e-9), split=(user, system),
                    traced=traced, traced_device=traced_device, switches=switches,
                    sent=sum(sent_after) - sum(sent_before), lost=lost,
                    warnings=recorder_warnings(workdir) if lost else [])
    finally:
        device_bench.stop_process(rec)
        device_bench.stop_process(device)
        log.close()
        device_bench.resume(sim, units)


def profile_both(args, label, pids, units):
    """perf call graphs of every process in `pids` over one window, side by
    side (perf slows them a little: not timed). The event is the CPU clock,
    whose count is nanoseconds of CPU time. kdsim sends at a fixed rate,
    so the window holds units x rate x seconds pictures: a report's samples
    over them (at 8 kHz) give its microseconds a picture. The window is one
    span long unless --profile-seconds says otherwise (a whole number of
    spans: the recorder's writer writes that many spans' files in it, not
    none or one for 3 s of pictures; longer windows give finer profiles). The call graphs unwind with DWARF: the
    Release build keeps no frame pointers, and the callers of malloc, memcpy
    and the mutex functions are what the profile is for."""
    seconds = args.profile_seconds
    out = pathlib.Path(args.profile)
    out.mkdir(parents=True, exist_ok=True)
    recorders = [subprocess.Popen(["perf", "record", "-e", "cpu-clock", "--call-graph", "dwarf,32768", "-F", "8000", "-o", str(out / ("%s-%s.data" % (label, n))),
                                   "-p", str(pid), "--", "sleep", str(seconds)],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for n, pid in pids.items()]
    for r in recorders:
        r.wait(HANG + seconds)
    print("perf %s: %d pictures in %.1f s, data in %s" % (label, units * args.rate * seconds, seconds, out))
    for n in pids:
        share, cpu_ns = kernel_share(out / ("%s-%s.data" % (label, n)))
        print("perf %s: %s, %.1f us a picture, kernel share of its samples %s"
              % (label, n, cpu_ns / 1000 / max(units * args.rate * seconds, 1), share))


def kernel_share(data):
    """The kernel's part of a perf recording's samples (thousands of samples
    where the scheduler's user and system split rests on a few dozen ticks),
    and the CPU time the samples stand for, in ns."""
    report = subprocess.run(["perf", "report", "-i", str(data), "--no-children", "--sort", "dso", "--stdio",
                             "-g", "none"], capture_output=True, text=True).stdout
    share, cpu_ns = "unknown", 0
    for row in report.splitlines():
        if row.strip().endswith("[kernel.kallsyms]"):
            share = row.split()[0]
        if row.startswith("# Event count (approx.):"):
            cpu_ns = int(row.split(":")[1])
    return share, cpu_ns


def context_switches(pid):
    """Voluntary and involuntary context switches of every thread of a
    process so far (threads that ended are not counted)."""
    total = 0
    for status in glob.glob("/proc/%d/task/*/status" % pid):
        try:
            with open(status) as f:
                total += sum(int(line.split()[1]) for line in f if "ctxt_switches" in line)
        except OSError:
            pass
    return total


def timed_window(sim, units, args, procs, what, switched=None):
    """Once `procs` read (kdsim has sent two pictures a unit more) and after
    a warm-up: each process's CPU seconds and its user and system split over
    one window, and the pictures kdsim sent in it; each process's context
    switches a picture go to `switched` when it is given."""
    start_count = sum(device_bench.kdsim_pictures(sim, units))
    deadline = time.monotonic() + HANG
    while sum(device_bench.kdsim_pictures(sim, units)) - start_count < 2 * units:
        if time.monotonic() > deadline or any(p.poll() is not None for p in procs):
            raise RuntimeError("%s did not start reading" % what)
        time.sleep(0.2)
    time.sleep(1.5)
    sent = sum(device_bench.kdsim_pictures(sim, units))
    cpu = [device_bench.cpu_seconds(p.pid) for p in procs]
    split = [cpu_split(p.pid) for p in procs]
    switches = [context_switches(p.pid) for p in procs]
    time.sleep(args.seconds)
    pictures = sum(device_bench.kdsim_pictures(sim, units)) - sent
    cpu = [device_bench.cpu_seconds(p.pid) - c for p, c in zip(procs, cpu)]
    split = [tuple(b - a for a, b in zip(s, cpu_split(p.pid))) for p, s in zip(procs, split)]
    if switched is not None:
        switched += [(context_switches(p.pid) - n) / max(pictures, 1) for p, n in zip(procs, switches)]
    return cpu, split, pictures


def floor_streams(sim, units, args):
    streams = []
    for i in range(units):
        u = sim.units[sorted(sim.units)[i]]
        streams.append("%d:%s" % (u["jpeg"], stream_url(u, args, args.framesize).split(str(u["jpeg"]), 1)[1]))
    return streams


def check_floor_files(out, units):
    """The files a floor's receiver wrote are recording files: their index
    parses, every record points at a JPEG start code, and every unit has
    pictures. The newest file may still be being written: it is left out,
    and the check waits for a second file when there is only one."""
    deadline = time.monotonic() + HANG
    while True:
        files = sorted(glob.glob(os.path.join(str(out), "*", "*", "*.ssa")))
        if len(files) >= 2:
            break
        if time.monotonic() > deadline:
            raise RuntimeError("%s: the floor wrote %d files" % (out, len(files)))
        time.sleep(0.5)
    nodes = set()
    for path in files[:-1]:
        with open(path, "rb") as f:
            head = f.read(4096)
            fields = head.split(b"\0", 1)[0].decode().split(",")
            count, start = int(fields[1]), int(fields[2])
            records = f.read(start - 4096).decode().split(" ")[:count]
            if len(records) != count:
                raise RuntimeError("%s: %d records, the header says %d" % (path, len(records), count))
            end = start
            for record in records:
                node, _, size, offset = record.rsplit(",", 3)
                f.seek(start + int(offset))
                if f.read(2) != b"\xff\xd8":
                    raise RuntimeError("%s: %s's picture at %s is no JPEG" % (path, node, offset))
                nodes.add(node)
                end = max(end, start + int(offset) + int(size))
        if os.path.getsize(path) != end:
            raise RuntimeError("%s: %d bytes, its index ends at %d" % (path, os.path.getsize(path), end))
    if nodes != {"unit[%d]" % (i + 1) for i in range(units)}:
        raise RuntimeError("%s: pictures of %d of %d units" % (out, len(nodes), units))


def run_pair_floor(floor, sim, workdir, units, args, trace=False, threads=False):
    """One turn of the pair's floor (with `threads`, of the design's floor):
    two tuvo_rec_floor processes, one forwarding every unit's pictures over
    loopback to the other, which writes the files; CPU of both."""
    name = "design-floor" if threads else "pair-floor"
    out = workdir / name
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir()
    port = device_bench.free_port()
    mode = ["--threads"] if threads else []
    receiver = subprocess.Popen([str(floor), "--receive"] + mode + [str(out), str(port)], stdout=subprocess.DEVNULL)
    forwarder = subprocess.Popen([str(floor), "--forward"] + mode + [str(port)] + floor_streams(sim, units, args),
                                 stdout=subprocess.DEVNULL)
    procs = (receiver, forwarder)
    try:
        switched = []
        cpu, _, pictures = timed_window(sim, units, args, procs, "the %s" % name, switched)
        count = lambda: sum(device_bench.kdsim_pictures(sim, units))  # noqa: E731
        traced = [device_bench.syscalls_during(p.pid, 2.0, count) for p in procs] if trace else None
        if trace and args.profile:
            profile_both(args, "%s-%s-%d" % (name, args.kind, units),
                         {name + "-receive": receiver.pid, name + "-forward": forwarder.pid}, units)
        check_floor_files(out, units)
        per = 1000 / max(pictures, 1)
        return dict(cpu=sum(cpu) * per, receiver=cpu[0] * per, forwarder=cpu[1] * per, traced=traced,
                    switches=switched)
    finally:
        for p in reversed(procs):  # the forwarder first: it has nobody to send to after
            device_bench.stop_process(p)


def run_floor(floor, sim, workdir, units, args, trace):
    """One turn of the floor: one tuvo_rec_floor reading every unit."""
    out = workdir / "floor"
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir()
    proc = subprocess.Popen([str(floor), str(out)] + floor_streams(sim, units, args), stdout=subprocess.DEVNULL)
    try:
        switched = []
        (cpu,), ((user, system),), pictures = timed_window(sim, units, args, [proc], "the floor", switched)
        traced = (device_bench.syscalls_during(proc.pid, 2.0, lambda: sum(device_bench.kdsim_pictures(sim, units)))
                  if trace else None)
        check_floor_files(out, units)
        return dict(cpu=cpu * 1000 / max(pictures, 1), traced=traced, system=system / max(user + system, 1e-9),
                    split=(user, system), switches=switched)
    finally:
        device_bench.stop_process(proc, signal.SIGKILL)
        shutil.rmtree(out, ignore_errors=True)


def run_ffmpeg(sim, workdir, units, args):
    """One turn of the baseline: one ffmpeg writing 5 s segments per unit."""
    out = workdir / "ffmpeg"
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir()
    procs = []
    try:
        for i in range(units):
            u = sim.units[sorted(sim.units)[i]]
            url = stream_url(u, args, args.framesize)
            # The demuxer of the stream's own form: multipart parts with their lengths.
            procs.append(subprocess.Popen(
                ["ffmpeg", "-nostdin", "-v", "error", "-f", "mpjpeg", "-i", url, "-c", "copy", "-f", "segment",
                 "-segment_time", "5", str(out / ("u%d-%%05d.mjpeg" % (i + 1)))],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        cpu, _, pictures = timed_window(sim, units, args, procs, "ffmpeg")
        cpu = sum(cpu)
        return dict(cpu=cpu * 1000 / max(pictures, 1))
    finally:
        for p in procs:
            device_bench.stop_process(p, signal.SIGKILL)
        shutil.rmtree(out, ignore_errors=True)


def system_share(runs):
    """The system share of each round, and of all rounds together. The
    kernel splits a thread's time into user and system by what it was doing
    at each scheduler tick (250 a second): a window of a few hundred CPU
    milliseconds holds only some dozens of ticks, so one round's share is
    good to about a tenth; the rounds pooled are the better figure."""
    user = sum(r["split"][0] for r in runs)
    system = sum(r["split"][1] for r in runs)
    return "%s, all rounds %.3f" % (device_bench.spread([r["system"] for r in runs], "%.3f"),
                                    system / max(user + system, 1e-9))


def report(units, args, builds, results, load):
    spread = device_bench.spread
    baseline = [r["cpu"] for r in results["ffmpeg"]]
    print("== %s pictures (%s): %d units x %d fps, %d rounds of %.1f s windows, taking turns; "
          "load average %.1f before, %.1f after, %d cores allowed"
          % (args.kind, args.framesize + (" padded to %d bytes" % args.bytes if args.kind == "padded" else ""),
             units, args.rate, len(baseline), args.seconds, load[0], load[1], len(os.sched_getaffinity(0))))
    floor = [r["cpu"] for r in results["floor"]]
    pair_floor = [r["cpu"] for r in results["pair-floor"]]
    design = {part: [r[part] for r in results["design-floor"]] for part in ("cpu", "forwarder", "receiver")}
    row = "%-44s %-30s %-26s %-26s %-26s %s"
    print(row % ("", "CPU s per 1000 pictures", "ratio to ffmpeg", "ratio to the floor", "ratio to the pair's floor",
                 "ratio to the design floor, part for part"))

    def line(label, values, part="cpu"):
        print(row % (label, spread(values, "%.4f"), spread([v / b for v, b in zip(values, baseline)], "%.3f"),
                     spread([v / f for v, f in zip(values, floor)], "%.3f"),
                     spread([v / f for v, f in zip(values, pair_floor)], "%.3f"),
                     spread([v / f for v, f in zip(values, design[part])], "%.3f")))
    line("ffmpeg -f mpjpeg -c copy -f segment", baseline)
    line("tuvo_rec_floor (one process)", floor)
    print("%-44s %s" % ("tuvo_rec_floor: system time / its CPU", system_share(results["floor"])))
    for key, label in (("pair-floor", "pair's floor"), ("design-floor", "design floor")):
        line("%s (forward + receive)" % label, [r["cpu"] for r in results[key]])
        line("%s: the forwarder" % label, [r["forwarder"] for r in results[key]], "forwarder")
        line("%s: the receiver" % label, [r["receiver"] for r in results[key]], "receiver")
    for name, _ in builds:
        runs = results[name]
        line("%s: tuvo.rec + tuvo.com.kd-109" % name, [r["both"] for r in runs])
        line("%s: tuvo.rec" % name, [r["rec"] for r in runs], "receiver")
        line("%s: tuvo.com.kd-109" % name, [r["both"] - r["rec"] for r in runs], "forwarder")
        print("%-44s %s" % ("%s: tuvo.rec system time / its CPU" % name, system_share(runs)))
    print("%-44s %s" % ("context switches a picture", "; ".join(
        "%s %s" % (label, spread([r["switches"][k] for r in runs], "%.2f")) for label, runs, k in
        [("floor", results["floor"], 0)]
        + [("%s's %s" % (key, part), results[key], k) for key in ("pair-floor", "design-floor")
           for k, part in enumerate(("receiver", "forwarder"))]
        + [("%s's %s" % (name, program), results[name], k) for name, _ in builds
           for k, program in enumerate((REC, DEVICE))])))
    for name, _ in builds:
        runs = results[name]
        rec, device = runs[-1]["status"]
        # Taken at the end of each window, once the first files are written:
        # by then the recorder holds what it holds in the steady state (a
        # span's pictures and those of the next until the span is written).
        peaks = [r["status"][0]["VmHWM"] / 1024 for r in runs]
        print("%s: tuvo.rec VmHWM %s MB (%.1f MB a camera), %d threads; tuvo.com.kd-109 VmHWM %d KiB, %d threads "
              "(last round)" % (name, spread(peaks, "%.0f"), statistics.median(peaks) / units, rec["Threads"],
                                device["VmHWM"], device["Threads"]))
        sent = sum(r["sent"] for r in runs)
        lost = [u for r in runs for u in r["lost"]]
        if lost:
            print("%s: kdsim sent %d, LOST (unit: sent minus recorded, per round): %s"
                  % (name, sent, ", ".join("%d: %d" % u[:2] for u in lost)))
            for unit, _, gaps, twice in lost:
                inside = [(t, n) for t, n, edge in gaps if not edge]
                print("  unit %d (kdsim's times): %s%s" % (unit, "; ".join(
                    "%d missing after the picture of %s" % (n, clock_text(t)) for t, n in inside)
                    or "no gap inside the stretch: its first or last picture",
                    ", %d recorded twice" % twice if twice else ""))
            for line in [w for r in runs if r["lost"] for w in r["warnings"]]:
                print("  the recorder's log: %s" % line)
        else:
            print("%s: kdsim sent %d pictures between the quiet moments, every one recorded" % (name, sent))
        if args.trace:
            device_bench.print_syscalls("%s: tuvo.rec" % name, runs[0]["traced"])
            device_bench.print_syscalls("%s: tuvo.com.kd-109" % name, runs[0]["traced_device"])
    if args.trace:
        device_bench.print_syscalls("tuvo_rec_floor", results["floor"][0]["traced"])
        for key in ("pair-floor", "design-floor"):
            for part, traced in zip(("receiver", "forwarder"), results[key][0]["traced"]):
                device_bench.print_syscalls("%s: the %s" % (key, part), traced)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0], epilog=FLOORS,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--units", type=int, nargs="+", default=[16, 32, 64])
    ap.add_argument("--rate", type=int, default=15)
    ap.add_argument("--pictures", nargs="+", choices=sorted(KINDS), default=["padded", "vga"])
    ap.add_argument("--bytes", type=int, default=40000, help="size of every padded picture")
    ap.add_argument("--trace", action="store_true", help="count system calls per picture (strace)")
    ap.add_argument("--profile", metavar="DIR", help="with --trace: perf call graphs of both programs into DIR")
    ap.add_argument("--profile-seconds", type=float, default=5.0,
                    help="length of each profiled window (default one span; longer windows give finer profiles)")
    ap.add_argument("--seconds", type=float, default=5.0, help="length of one timed window")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--service", action="append", default=[], metavar="NAME=DIR",
                    help="a folder with tuvo.rec and tuvo.com.kd-109 to time (repeatable); default the build's")
    args = ap.parse_args()
    # Absolute: the build's programs are linked from a folder elsewhere, where
    # a relative BUILD (BUILD=build-bench) would name nothing.
    build = pathlib.Path(os.environ.get("BUILD", TOP / "build-bench")).absolute()
    if not shutil.which("ffmpeg"):
        sys.exit("ffmpeg is not installed: it is the baseline")
    builds = [(n, pathlib.Path(d)) for n, d in (s.split("=", 1) for s in args.service)]
    floor = build / "services/rec/service" / FLOOR
    if not floor.exists():
        sys.exit("%s is missing: scripts/build bench %s" % (floor, FLOOR))
    most = max(args.units)
    workdir = pathlib.Path(tempfile.mkdtemp(prefix="rec-bench-"))
    if not builds:
        # Below the work folder, so that it goes with it.
        here = workdir / "bin"
        here.mkdir()
        for binary in (build / "services/rec/service" / REC, build / "services/com-kd109/service" / DEVICE):
            os.symlink(binary, here / binary.name)
        builds = [("tuvo", here)]
    try:
        for kind in args.pictures:
            args.kind, args.framesize = kind, KINDS[kind]
            if kind == "padded":
                media, padding = build / "tools/kdsim/media", args.bytes
            else:
                media, padding = workdir / "media", 0
                make_media(media, args.framesize, build / "tools/kdsim/media")
            lines = ["id=%d model=KD-109 user=admin pass=sim-pass framesize=%s picture_bytes=%d"
                     % (i + 1, args.framesize, padding) for i in range(most)]
            with kdsim.Simulator(lines, binary=str(build / "tools/kdsim/kdsim"), media=str(media),
                                 extra_args=["--no-generate"], max_seconds=7200) as sim:
                for units in args.units:
                    load_before = os.getloadavg()[0]
                    floors = ["ffmpeg", "floor", "pair-floor", "design-floor"]
                    results = {name: [] for name in floors + [n for n, _ in builds]}
                    turns = [("ffmpeg", None), ("floor", floor), ("pair-floor", floor), ("design-floor", floor)] + builds
                    for round_no in range(args.rounds):
                        trace = args.trace and round_no == 0
                        # A B, then B A: neither side always runs after the other.
                        for name, folder in (turns if round_no % 2 == 0 else turns[::-1]):
                            if folder is None:
                                results[name].append(run_ffmpeg(sim, workdir, units, args))
                            elif name == "floor":
                                results[name].append(run_floor(folder, sim, workdir, units, args, trace))
                            elif name in ("pair-floor", "design-floor"):
                                results[name].append(run_pair_floor(folder, sim, workdir, units, args, trace,
                                                                    threads=name == "design-floor"))
                            else:
                                results[name].append(run_recorder(folder, sim, workdir, units, args, trace))
                    report(units, args, builds, results, (load_before, os.getloadavg()[0]))
                    sys.stdout.flush()
    finally:
        if not os.environ.get("TUVO_KEEP_BENCH_DIR"):
            shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
