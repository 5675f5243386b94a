#!/usr/bin/python3
"""The AVI export's check in `scripts/run once`, run after tuvo.rec's check
(a recording file of this run is finished): exports four seconds of that
file's camera through tuvo.play with `EXECUTE command=export`, waits for the
finished AVI (ffprobe reads as many pictures as its header counts) and
prints what ffprobe sees. TUVO_BUILD and TUVO_ROOT come from the runner."""
import datetime
import glob
import json
import os
import subprocess
import sys
import time

HANG = 90  # seconds; only catches hangs
CAMERA = "tuvo.com.kd-109[0]/unit[1]/ch[0]"


def shifted(stamp, milliseconds):
    moment = datetime.datetime.strptime(stamp[:14], "%Y%m%d%H%M%S") + datetime.timedelta(
        milliseconds=int(stamp[14:]) + milliseconds)
    return moment.strftime("%Y%m%d%H%M%S") + "%03d" % (moment.microsecond // 1000)


def probe(path):
    """(pictures the header counts, pictures read), or None while unreadable."""
    result = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                             "-show_entries", "stream=codec_name,width,height,nb_frames,nb_read_frames",
                             "-of", "json", path], capture_output=True, text=True, timeout=HANG)
    if result.returncode != 0:
        return None
    streams = json.loads(result.stdout or "{}").get("streams", [])
    return streams[0] if streams else None


def main():
    root = os.environ["TUVO_ROOT"]
    # The newest but one is finished: tuvo.rec's check before this one waited for it.
    files = sorted(glob.glob(os.path.join(root, "var/opt/tuvo/rec/*/*/*.ssa")))
    if len(files) < 2:
        sys.exit("no finished recording file to export")
    start = os.path.basename(files[-2])[:17]
    prefix = "check%d" % os.getpid()
    command = [os.path.join(os.environ["TUVO_BUILD"], "tools/tuvo-ssp/tuvo-ssp"), "control",
               "--interface", "control.export", "tuvo.export.avi", "tuvo.export.avi[0]/sequencer",
               "EXECUTE", "command=export", "liveNode=" + CAMERA, "startTime=" + start,
               "endTime=" + shifted(start, 4000), "progress=true", "path=", "prefix=" + prefix]
    result = subprocess.run(command, capture_output=True, text=True, timeout=HANG)
    if result.returncode != 0:
        sys.exit(f"EXECUTE export: tuvo-ssp exit {result.returncode}: {(result.stdout + result.stderr).strip()}")
    deadline = time.monotonic() + HANG
    while True:
        found = glob.glob(os.path.join(root, "var/opt/tuvo/avi", prefix + "_*.avi"))
        stream = found and probe(found[0])
        if stream and stream.get("nb_frames", "0") not in ("0", "N/A") \
                and stream.get("nb_frames") == stream.get("nb_read_frames"):
            break
        if time.monotonic() > deadline:
            sys.exit(f"no finished export {prefix}_*.avi within {HANG} s (last: {stream})")
        time.sleep(0.2)
    print(f"   {os.path.basename(found[0])}: {stream['codec_name']} {stream['width']}x{stream['height']},"
          f" {stream['nb_frames']} pictures", flush=True)
    os.remove(found[0])


if __name__ == "__main__":
    main()
