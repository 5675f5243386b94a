#!/usr/bin/python3
"""The playback check in `scripts/run once`, run after the recorder's: the
printed `tuvo-ssp play` command seeks to the start of a recording file that
tuvo.rec finished in this run and steps through it; the pictures must come
in recorded order, from that file's five seconds, and decode (ffmpeg).
Exit 0 when they do. TUVO_BUILD and TUVO_ROOT come from the runner."""
import importlib.util
import os
import subprocess
import sys
import tempfile
import time

# The recorder's check knows which files are done.
_spec = importlib.util.spec_from_file_location(
    "rec_run_once", os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../rec/sample/run_once.py"))
rec_check = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(rec_check)
finished_since = rec_check.finished_since

HANG = 90  # seconds; only catches hangs
NODE = "tuvo.com.kd-109[0]/unit[1]/ch[0]"
STEPS = 4
SPAN_MS = 5000


def ms(stamp):
    """A 17-digit time as milliseconds on its own scale (differences only)."""
    seconds = time.mktime(time.strptime(stamp[:14], "%Y%m%d%H%M%S"))
    return int(seconds) * 1000 + int(stamp[14:17])


def main():
    build = os.environ["TUVO_BUILD"]
    rec_dir = os.path.join(os.environ["TUVO_ROOT"], "var/opt/tuvo/rec")
    began = time.time() - 1
    deadline = time.monotonic() + HANG
    while len(finished_since(rec_dir, began)) < 1:
        if time.monotonic() > deadline:
            sys.exit(f"tuvo.rec finished no recording file in {rec_dir} within {HANG} s")
        time.sleep(0.2)
    start = os.path.basename(finished_since(rec_dir, began)[0])[:17]
    with tempfile.TemporaryDirectory(prefix="tuvo-run-once-") as out:
        command = [os.path.join(build, "tools/tuvo-ssp/tuvo-ssp"), "play", "--steps", str(STEPS),
                   "--timeout", str(HANG * 1000), "--out", out, "tuvo.play", start, NODE]
        result = subprocess.run(command, capture_output=True, text=True, timeout=HANG + 30)
        if result.returncode != 0:
            sys.exit(f"tuvo-ssp play ended with {result.returncode}: {result.stderr.strip()}")
        pictures = sorted(os.listdir(out))
        if len(pictures) != STEPS + 1:
            sys.exit(f"tuvo-ssp play saved {len(pictures)} pictures, not {STEPS + 1}: {pictures}")
        stamps = [name.split("-", 1)[1][:17] for name in pictures]
        if any(ms(b) <= ms(a) for a, b in zip(stamps, stamps[1:])):
            sys.exit(f"the pictures are not in recorded order: {stamps}")
        if not ms(start) <= ms(stamps[0]) < ms(start) + SPAN_MS:
            sys.exit(f"the first picture ({stamps[0]}) is not from the file of {start}")
        for name in pictures:
            path = os.path.join(out, name)
            check = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"],
                                   capture_output=True, text=True, timeout=HANG)
            if check.returncode != 0 or check.stderr.strip():
                sys.exit(f"{name} does not decode: {check.stderr.strip()}")
            print(f"   {name}: {os.path.getsize(path)} bytes, played back, decodes", flush=True)


if __name__ == "__main__":
    main()
