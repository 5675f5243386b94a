#!/usr/bin/python3
"""The recorder under load: kdsim with N KD-109 units streaming pictures of
a set size at a set rate, `tuvo.com.kd-109` serving them, `tuvo.rec`
recording one camera per unit continuously at that rate. Prints the
pictures lost (kdsim's count in a window against the frames recorded with
times in it), CPU seconds per 1000 pictures of tuvo.rec alone and of
tuvo.rec with tuvo.com.kd-109, their resident memory, and the time from a
picture to its finished file; and, as the baseline measured in the same run
against the same kdsim units, the CPU seconds per 1000 pictures of one
`ffmpeg -f mjpeg -i http://… -c copy -f segment -segment_time 5` per unit.
Ratios divide medians of the repetitions.

  rec_bench.py [--units 16] [--rate 15] [--bytes 40000] [--seconds 10]
               [--repetitions 3]

BUILD (default: the build-bench folder of this checkout) says where kdsim,
its media and the services are. Not run by the tests.
"""
import argparse
import glob
import os
import pathlib
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
TOP = HERE.parents[3]
sys.path.insert(0, str(TOP / "tools/kdsim/python"))
sys.path.insert(0, str(TOP / "services/com-kd109/service/bench"))
sys.path.insert(0, str(TOP / "tests/support"))
import kdsim  # noqa: E402
import live_streams_bench as device_bench  # noqa: E402
from tuvo_testing import rec_support as rs  # noqa: E402

FRAMESIZE = device_bench.FRAMESIZE


def lst_now_ms():
    return int(time.time() * 1000) - time.timezone * 1000


def write_rec_config(root, units, rate, rec_port):
    conf = root / "opt/tuvo/conf"
    listing = conf / "tuvo.discovery_config.xml"
    text = listing.read_text()
    entry = ('<_service><name value="tuvo.rec"/><group type="long" value="0"/><ip value="127.0.0.1"/>'
             '<port type="long" value="%d"/></_service>' % rec_port)
    listing.write_text(text.replace("</serviceList>", entry + "</serviceList>"))
    nodes = "".join(
        '<recNode type="long" value="%d"><targetNode value="tuvo.com.kd-109[0]/unit[%d]/ch[0]"/>'
        '<dataType value="jpeg"/><contRecFramerate type="long" value="%d"/></recNode>' % (i, i + 1, rate)
        for i in range(units))
    (conf / "tuvo.rec_config.xml").write_text(
        '<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values><_class><recNode type="long" value="0"/></_class>'
        '<recDir value="%s"/><recNodeList type="list" class="recNode">%s</recNodeList></values>\r\n'
        % (root / "rec", nodes))


def frames_between(rec_dir, start, end):
    """(frames with times in [start, end), latencies of finished files)."""
    count, latencies = 0, []
    for path in rs.ssa_files(str(rec_dir))[:-1]:
        frames = rs.read_frames(path)
        times = [rs.lst_ms(f[1]) for f in frames]
        count += sum(1 for t in times if start <= t < end)
        finished = int(os.path.getmtime(path) * 1000) - time.timezone * 1000
        if times and start <= min(times) < end:
            latencies.append(finished - min(times))
    return count, latencies


def measure_recorder(build, sim, workdir, args):
    device_port, rec_port = device_bench.free_port(), device_bench.free_port()
    units = [sim.units[k] for k in sorted(sim.units)]
    device_bench.write_config(workdir, units, args.rate, device_port)
    write_rec_config(workdir, args.units, args.rate, rec_port)
    env = dict(os.environ, TUVO_ROOT=str(workdir))
    device = subprocess.Popen([str(build / "services/com-kd109/service/tuvo.com.kd-109")], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    rec = subprocess.Popen([str(build / "services/rec/service/tuvo.rec")], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        rs.wait_for("recordings", lambda: len(rs.ssa_files(str(workdir / "rec"))) >= 3, timeout=120, step=0.5)
        runs, windows = [], []
        for _ in range(args.repetitions):
            sent = sum(device_bench.kdsim_pictures(sim, args.units))
            start = lst_now_ms()
            cpu_rec, cpu_dev = device_bench.cpu_seconds(rec.pid), device_bench.cpu_seconds(device.pid)
            time.sleep(args.seconds)
            end = lst_now_ms()
            pictures = sum(device_bench.kdsim_pictures(sim, args.units)) - sent
            cpu_rec = device_bench.cpu_seconds(rec.pid) - cpu_rec
            cpu_dev = device_bench.cpu_seconds(device.pid) - cpu_dev
            runs.append((cpu_rec * 1000 / max(pictures, 1), (cpu_rec + cpu_dev) * 1000 / max(pictures, 1)))
            windows.append((start, end, pictures))
        memory = (device_bench.memory_kib(rec.pid), device_bench.memory_kib(device.pid))
        # Everything of the last window written: a file starting after it.
        last_end = windows[-1][1]
        rs.wait_for("the windows written", lambda: any(
            rs.lst_ms(os.path.basename(p)[:17]) > last_end + 5000 for p in rs.ssa_files(str(workdir / "rec"))),
            timeout=120, step=0.5)
        counted = []
        latencies = []
        for start, end, pictures in windows:
            recorded, lat = frames_between(workdir / "rec", start, end)
            counted.append((pictures, recorded))
            latencies += lat
        return runs, memory, counted, latencies
    finally:
        device_bench.stop_process(rec)
        device_bench.stop_process(device)


def measure_ffmpeg(sim, workdir, args):
    procs = []
    out = workdir / "ffmpeg"
    out.mkdir()
    try:
        for i in range(args.units):
            u = sim.units[sorted(sim.units)[i]]
            url = "http://127.0.0.1:%d/api/video?input=1&framerate=%d&framesize=%s" % (u["jpeg"], args.rate, FRAMESIZE)
            procs.append(subprocess.Popen(
                ["ffmpeg", "-nostdin", "-v", "error", "-f", "mjpeg", "-i", url, "-c", "copy", "-f", "segment",
                 "-segment_time", "5", str(out / ("u%d-%%05d.mjpeg" % (i + 1)))],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(3.0)
        runs = []
        for _ in range(args.repetitions):
            sent = sum(device_bench.kdsim_pictures(sim, args.units))
            cpu = sum(device_bench.cpu_seconds(p.pid) for p in procs)
            time.sleep(args.seconds)
            pictures = sum(device_bench.kdsim_pictures(sim, args.units)) - sent
            cpu = sum(device_bench.cpu_seconds(p.pid) for p in procs) - cpu
            runs.append(cpu * 1000 / max(pictures, 1))
        return runs
    finally:
        for p in procs:
            device_bench.stop_process(p, signal.SIGKILL)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--units", type=int, default=16)
    ap.add_argument("--rate", type=int, default=15)
    ap.add_argument("--bytes", type=int, default=40000, help="size of every picture")
    ap.add_argument("--seconds", type=float, default=10.0, help="length of one repetition")
    ap.add_argument("--repetitions", type=int, default=3)
    args = ap.parse_args()
    build = pathlib.Path(os.environ.get("BUILD", TOP / "build-bench"))
    if not shutil.which("ffmpeg"):
        sys.exit("ffmpeg is not installed: it is the baseline")
    workdir = pathlib.Path(tempfile.mkdtemp(prefix="rec-bench-"))
    try:
        lines = ["id=%d model=KD-109 user=admin pass=sim-pass framesize=%s picture_bytes=%d"
                 % (i + 1, FRAMESIZE, args.bytes) for i in range(args.units)]
        with kdsim.Simulator(lines, binary=str(build / "tools/kdsim/kdsim"), media=str(build / "tools/kdsim/media"),
                             extra_args=["--no-generate"], max_seconds=3600) as sim:
            runs, memory, counted, latencies = measure_recorder(build, sim, workdir, args)
            baseline = measure_ffmpeg(sim, workdir, args)
    finally:
        if not os.environ.get("TUVO_KEEP_BENCH_DIR"):
            shutil.rmtree(workdir, ignore_errors=True)

    print("%d units x %d fps x %d bytes, %d repetitions of %.1f s, medians"
          % (args.units, args.rate, args.bytes, args.repetitions, args.seconds))
    rec_cpu = statistics.median(r[0] for r in runs)
    both_cpu = statistics.median(r[1] for r in runs)
    base_cpu = statistics.median(baseline)
    print("%-40s %8.4f CPU s / 1000 pictures" % ("tuvo.rec", rec_cpu))
    print("%-40s %8.4f CPU s / 1000 pictures" % ("tuvo.rec + tuvo.com.kd-109", both_cpu))
    print("%-40s %8.4f CPU s / 1000 pictures" % ("ffmpeg -c copy -f segment (baseline)", base_cpu))
    print("ratio tuvo.rec / ffmpeg: %.3f, tuvo.rec + tuvo.com.kd-109 / ffmpeg: %.3f (aim <= 1)"
          % (rec_cpu / base_cpu, both_cpu / base_cpu))
    print("resident memory: tuvo.rec VmHWM %d KiB, tuvo.com.kd-109 VmHWM %d KiB"
          % (memory[0]["VmHWM"], memory[1]["VmHWM"]))
    for sent, recorded in counted:
        # A window's edges may split one picture per unit either way.
        print("window: kdsim sent %d, recorded %d (difference %d; +-%d at the edges)"
              % (sent, recorded, sent - recorded, args.units))
    if latencies:
        print("picture to finished file: median %.1f s, max %.1f s (span 5 s + the recorders' 2 s lag + writing)"
              % (statistics.median(latencies) / 1000, max(latencies) / 1000))


if __name__ == "__main__":
    main()
