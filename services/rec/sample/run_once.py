#!/usr/bin/python3
"""The recorder's check in `scripts/run once`, run once kdsim,
tuvo.com.kd-109 and tuvo.rec are ready: waits until the recorder has
finished a recording file since this check began (files of an earlier run do
not count) and checks each such file with `tuvo-ssa check`. Exit 0 when all
pass. TUVO_BUILD and TUVO_ROOT come from the runner."""
import glob
import os
import subprocess
import sys
import time

HANG = 90  # seconds; only catches hangs (a file spans five seconds)


def recording_files(rec_dir):
    return sorted(glob.glob(os.path.join(rec_dir, "*", "*", "*.ssa")))


def finished_since(rec_dir, began):
    """The files written since `began` but the newest, which may still grow."""
    return [f for f in recording_files(rec_dir) if os.path.getmtime(f) >= began][:-1]


def main():
    ssa = os.path.join(os.environ["TUVO_BUILD"], "tools/tuvo-ssa/tuvo-ssa")
    rec_dir = os.path.join(os.environ["TUVO_ROOT"], "var/opt/tuvo/rec")
    began = time.time() - 1  # file times have coarse steps on some file systems
    deadline = time.monotonic() + HANG
    while not finished_since(rec_dir, began):
        if time.monotonic() > deadline:
            sys.exit(f"tuvo.rec finished no recording file in {rec_dir} within {HANG} s")
        time.sleep(0.2)
    for path in finished_since(rec_dir, began):
        result = subprocess.run([ssa, "check", path], capture_output=True, text=True, timeout=HANG)
        if result.returncode != 0:
            sys.exit(f"tuvo-ssa check {path} failed: {(result.stdout + result.stderr).strip()}")
        print(f"   {result.stdout.strip()} ({os.path.getsize(path)} bytes)", flush=True)


if __name__ == "__main__":
    main()
