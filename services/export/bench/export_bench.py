#!/usr/bin/python3
"""The AVI export against two baselines measured in the same run: an
`ffmpeg -c copy` remux of the same pictures to AVI, and the floor of the
export's own exchange (`tuvo_export_step_floor`: the same two passes of
single-picture steps against the same tuvo.play, each step waiting for its
answer and its picture, and nothing else).

A recording of one camera (10 pictures/s, written by the recording store's
own writer, sound beside it) is exported whole by
`tuvo.export.avi` over a real `tuvo.play`, and the pictures it holds, cut
out of the recording files into one Motion-JPEG stream, are remuxed by
`ffmpeg -f mjpeg -framerate 10 -i pictures.mjpeg -c copy out.avi`.

The pictures, one recording per kind (`--pictures`): "padded", ffmpeg's
test pattern at 640 x 480 (about 19 KB) padded to 40 KB with comment
segments; "real640" and "real720", `testsrc2` with moving noise at 640 x 480
(about 80 KB) and 1280 x 720 (about 200 KB), as a camera's pictures look.

The contenders take turns, A B C A B C …, for every recording: one ffmpeg,
then per service build (`--build NAME=DIR`, DIR holding `tuvo.play` and
`tuvo.export.avi`; the services are started once per build and length and
run idle between their turns) the floor against that build's tuvo.play and
that build's export. An export is timed from its
EXECUTE to its last REPORT (the file closed and the sessions ended); its
CPU is that of both services over that time; ffmpeg is timed as a whole
process. Ratios divide each round's figure by the same round's ffmpeg
figure (and by the same round's floor of the same build); printed are medians over the rounds
with their range, and the milliseconds a picture. Every AVI file's video
frames are counted with ffprobe and compared with the pictures recorded.

  export_bench.py [--seconds 60 300] [--rounds 3] [--pictures padded real640 real720]
                  [--build NAME=DIR ...] [--max-disk-gb 6]

A row whose files would pass --max-disk-gb (30 min of 1280 x 720 pictures
needs about 14 GB), or leave less than 10 GB free, is skipped and says so.

BUILD (default: the build folder of this checkout) gives the services and
the fixture writer when no --build is given. Run it under `taskset -c` to
pin the whole bench (services, ffmpeg, ffprobe) to a set of cores. Not run
by the tests.
"""
import argparse
import glob
import os
import pathlib
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
TOP = HERE.parents[2]
sys.path.insert(0, str(TOP / "tests/support"))
from tuvo_testing import recording_files as rs  # noqa: E402
from tuvo_testing.service import ServiceInstance  # noqa: E402
from tuvo_testing.ssp_raw import Reader, request  # noqa: E402

HANG = 900  # seconds; only catches hangs
START = "20260417100000000"
CAMERA = "tuvo.com.kd-109[0]/unit[1]/ch[1]"
RATE = 10  # pictures per second, the fixture writer's
SIZE_LIMIT = 2130706432  # the export's file bound (2 GiB less 16 MiB): a longer export is cut


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


PADDED_BYTES = 40000
KINDS = {
    "padded": ("testsrc=size=640x480", None),
    "real640": ("testsrc2=size=640x480", "noise=alls=14:allf=t"),
    "real720": ("testsrc2=size=1280x720", "noise=alls=14:allf=t"),
}


def pad(path, size):
    """The picture grown to `size` bytes by comment segments after its start."""
    with open(path, "rb") as f:
        picture = f.read()
    segments = b""
    room = size - len(picture)
    while room >= 4:
        body = min(room - 4, 65533)
        segments += b"\xff\xfe" + (body + 2).to_bytes(2, "big") + b"\0" * body
        room -= body + 4
    with open(path, "wb") as f:
        f.write(picture[:2] + segments + picture[2:])


def make_pictures(folder, kind):
    source, noise = KINDS[kind]
    os.makedirs(folder)
    command = ["ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"{source}:rate={RATE}"]
    if noise:
        command += ["-vf", noise]
    subprocess.run(command + ["-frames:v", "10", "-q:v", "4", os.path.join(folder, "p%02d.jpg")], check=True,
                   timeout=HANG)
    pictures = sorted(glob.glob(os.path.join(folder, "p*.jpg")))
    if kind == "padded":
        for path in pictures:
            pad(path, PADDED_BYTES)
    return pictures


def recorded_pictures(rec_dir):
    """The camera's pictures in recorded order, cut out of the files."""
    frames = [frame for path in rs.ssa_files(rec_dir) for frame in rs.read_frames(path) if frame[0] == CAMERA]
    return [payload for _, _, _, payload in sorted(frames, key=lambda frame: frame[1])]


def video_frames(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                          "stream=nb_read_packets", "-of", "csv=p=0", path],
                         capture_output=True, text=True, timeout=HANG)
    return int(out.stdout.strip() or 0)


def config(ports, extra=None):
    entries = "".join(f'\t\t<_service><name value="{name}"/><group type="long" value="0"/>'
                      f'<ip value="127.0.0.1"/><port type="long" value="{port}"/></_service>\r\n'
                      for name, port in ports.items())
    head = '<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n'
    return {
        "opt/tuvo/conf/tuvo_config.xml": head + '\t<unit><groupNum type="long" value="0"/></unit>\r\n</values>\r\n',
        "opt/tuvo/conf/tuvo.discovery_config.xml":
            head + f'\t<serviceList type="list" class="_service">\r\n{entries}\t</serviceList>\r\n</values>\r\n',
        **(extra or {}),
    }


class Services:
    """One build's tuvo.play over the recording and its tuvo.export.avi."""

    def __init__(self, folder, rec_dir):
        self.play = ServiceInstance(os.path.join(folder, "tuvo.play"), lambda port: config(
            {"tuvo.play": port},
            {"opt/tuvo/conf/tuvo.play_config.xml": '<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n'
                                                   f'\t<dataDir value="{rec_dir}"/>\r\n</values>\r\n'}),
            prefix="tuvo-bench-play-")
        self.export = ServiceInstance(os.path.join(folder, "tuvo.export.avi"),
                                      lambda port: config({"tuvo.play": self.play.port, "tuvo.export.avi": port}, {
                                          "opt/tuvo/conf/tuvo.export.avi_config.xml":
                                              '<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values/>\r\n'}),
                                      prefix="tuvo-bench-export-")

    def run(self, seconds):
        """(wall s, CPU s of both services, the AVI's video frames)."""
        sock = socket.create_connection(("127.0.0.1", self.export.port), timeout=HANG)
        # A long export leaves the client silent for minutes: KEEP holds the
        # connection against the idle check.
        done = threading.Event()

        def keep():
            while not done.wait(5):
                sock.sendall(b"SSP/1.0 KEEP service\r\n\r\n")
        keeper = threading.Thread(target=keep, daemon=True)
        keeper.start()
        try:
            reader = Reader(sock)
            sock.sendall(request("START", "control.export", node="tuvo.export.avi[0]/sequencer"))
            header, _ = reader.message()
            assert header["command"] == "OK.START", header
            end = end_text(seconds)
            pids = (self.play.process.pid, self.export.process.pid)
            cpu0 = sum(cpu_seconds(pid) for pid in pids)
            t0 = time.monotonic()
            sock.sendall(request("EXECUTE", "control.export", command="export", liveNode=CAMERA, startTime=START,
                                 endTime=end, progress="true", path="", prefix="bench"))
            finals = 0
            # Two REPORTs 100 after a written file: the last picture's and the end's.
            while finals < 2:
                header, _ = reader.message()
                if header["command"] == "ERROR.EXECUTE":
                    raise AssertionError("export refused")
                if header["command"] == "REPORT" and header.get("rate") == "100":
                    finals += 1
            wall = time.monotonic() - t0
            cpu = sum(cpu_seconds(pid) for pid in pids) - cpu0
        finally:
            done.set()
            keeper.join()
            sock.close()
        files = glob.glob(os.path.join(self.export.data, "avi", "*.avi"))
        assert len(files) == 1, files
        frames = video_frames(files[0])
        os.remove(files[0])
        return wall, cpu, frames

    def stop(self):
        for instance in (self.export, self.play):
            instance.stop()


def end_text(seconds):
    return "%s%02d%02d000" % (START[:10], seconds // 60, seconds % 60)


def run_floor(program, port, seconds):
    """(wall s of both passes, 0, pictures counted)."""
    out = subprocess.run([program, str(port), CAMERA, START, end_text(seconds)], capture_output=True, text=True,
                         timeout=HANG, check=True).stdout.split()
    return float(out[0]), 0.0, int(out[1])


def run_ffmpeg(mjpeg, out):
    t0 = time.monotonic()
    process = subprocess.Popen(["ffmpeg", "-v", "error", "-y", "-f", "mjpeg", "-framerate", str(RATE), "-i", mjpeg,
                                "-c", "copy", out])
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - t0
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise AssertionError("ffmpeg failed")
    frames = video_frames(out)
    os.remove(out)
    return wall, usage.ru_utime + usage.ru_stime, frames


def spread(values, digits=2):
    return "%.*f (%.*f–%.*f)" % (digits, statistics.median(values), digits, min(values), digits, max(values))


def disk_room(work, pictures, seconds, limit_gb):
    """None when the row fits, else why not: at once it holds the recording,
    the pictures cut out of it for ffmpeg and one AVI file (each file is
    removed as soon as it is measured), on a disk that others share."""
    size = sum(os.path.getsize(p) for p in pictures) / len(pictures)
    need = 3 * (seconds + 1) * RATE * size
    free = shutil.disk_usage(work).free
    if need > limit_gb * 1e9:
        return f"needs {need / 1e9:.1f} GB, more than --max-disk-gb {limit_gb}"
    if need + 10e9 > free:
        return f"needs {need / 1e9:.1f} GB and 10 GB left to others, {free / 1e9:.1f} GB free"
    return None


def run_case(work, kind, pictures, seconds, builds, writer, floor, rounds, limit_gb):
    why = disk_room(work, pictures, seconds, limit_gb)
    if why:
        print(f"\n{kind}, {seconds} s: skipped, {why}", flush=True)
        return
    rec_dir = os.path.join(work, f"rec-{kind}-{seconds}")
    # One second more is recorded than exported: the range ends on a
    # picture after it, as when a span inside a recording is exported.
    subprocess.run([str(writer), rec_dir, START, str(seconds + 1), *pictures], check=True,
                   stdout=subprocess.DEVNULL, timeout=HANG)
    # The seek's picture at the start only tells the picture size (the
    # file begins with the one after it); the range ends at `seconds`.
    recorded = recorded_pictures(rec_dir)[1:seconds * RATE + 1]
    mjpeg = os.path.join(work, f"pictures-{kind}-{seconds}.mjpeg")
    with open(mjpeg, "wb") as f:
        f.write(b"".join(recorded))
    services = {name: Services(folder, rec_dir) for name, folder in builds}
    # Each build's export against the floor of its own tuvo.play: work taken
    # out of the sequencer shortens both.
    floors = {name: f"floor {name}" if len(services) > 1 else "floor" for name in services}
    results = {name: [] for name in ["ffmpeg", *floors.values(), *services]}
    try:
        for _ in range(rounds):
            results["ffmpeg"].append(run_ffmpeg(mjpeg, os.path.join(work, "remux.avi")))
            for name, service in services.items():
                results[floors[name]].append(run_floor(floor, service.play.port, seconds))
                results[name].append(service.run(seconds))
    finally:
        for service in services.values():
            service.stop()
    shutil.rmtree(rec_dir)
    os.remove(mjpeg)
    print(f"\n{kind}, {seconds} s recorded, {len(recorded)} pictures of {sum(map(len, recorded)) / len(recorded) / 1e3:.0f} KB"
          f" on average", flush=True)
    if sum(map(len, recorded)) > SIZE_LIMIT:
        print("  more than one AVI file holds: the export writes the pictures that fit (sizeOver) and 'lost'"
              " counts the rest; compare its walls per step", flush=True)
    base = results["ffmpeg"]
    for name, runs in results.items():
        lost = sorted({len(recorded) - frames for _, _, frames in runs})
        per_picture = [w * 1000 / len(recorded) for w, _, _ in runs]
        is_floor = name.startswith("floor")
        line = (f"  {name:>14}: wall {spread([w for w, _, _ in runs])} s, {spread(per_picture, 3)} ms a picture")
        if not is_floor:
            line += f", CPU {spread([c for _, c, _ in runs])} s"
        line += f", pictures {'counted short' if is_floor else 'lost'} {','.join(map(str, lost))}"
        if name in services:
            least = results[floors[name]]
            line += (f"; ratio wall {spread([r[0] / b[0] for r, b in zip(runs, base)])}× ffmpeg,"
                     f" {spread([r[0] / f[0] for r, f in zip(runs, least)])}× floor"
                     f" (of medians {statistics.median(r[0] for r in runs) / statistics.median(f[0] for f in least):.2f}×),"
                     f" CPU {spread([r[1] / max(b[1], 1e-3) for r, b in zip(runs, base)])}× ffmpeg")
        print(line, flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seconds", type=int, nargs="+", default=[60, 300])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--pictures", nargs="+", default=list(KINDS), choices=list(KINDS))
    parser.add_argument("--build", action="append", default=[], metavar="NAME=DIR")
    parser.add_argument("--max-disk-gb", type=float, default=6,
                        help="skip a row whose files would pass this (the disk is shared)")
    args = parser.parse_args()
    build = pathlib.Path(os.environ.get("BUILD", TOP / "build"))
    builds = [tuple(b.split("=", 1)) for b in args.build] or [("now", str(build / "services/play"))]
    if not args.build:
        folder = tempfile.mkdtemp(prefix="tuvo-bench-bin-")
        for program in (build / "services/play/tuvo.play", build / "services/export/tuvo.export.avi"):
            os.symlink(program, os.path.join(folder, program.name))
        builds = [("now", folder)]
    writer = build / "services/export/tuvo_export_fixture_writer"
    floor = build / "services/export/tuvo_export_step_floor"
    affinity = sorted(os.sched_getaffinity(0))
    print(f"cores: {','.join(map(str, affinity))} ({len(affinity)} of {os.cpu_count()}); rounds: {args.rounds}")
    with tempfile.TemporaryDirectory(prefix="tuvo-export-bench-") as work:
        for kind in args.pictures:
            pictures = make_pictures(os.path.join(work, kind), kind)
            for seconds in args.seconds:
                run_case(work, kind, pictures, seconds, builds, writer, floor, args.rounds, args.max_disk_gb)
    if not args.build:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
