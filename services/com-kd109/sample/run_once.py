#!/usr/bin/python3
"""The main job's check, run by `scripts/run once` as soon as kdsim and
tuvo.com.kd-109 are ready: the printed command (`tuvo-ssp stream` through the
service list below TUVO_ROOT) fetches a few pictures, and ffmpeg decodes
each of them. Exit 0 when all decode."""
import os
import subprocess
import sys
import tempfile

HANG = 60  # seconds; only catches hangs
NODE = "tuvo.com.kd-109[0]/unit[1]/ch[0]"
PICTURES = 3


def check_pictures(service, node):
    """Also the check of the other device services' samples."""
    ssp = os.path.join(os.environ["TUVO_BUILD"], "tools/tuvo-ssp/tuvo-ssp")
    with tempfile.TemporaryDirectory(prefix="tuvo-run-once-") as temp:
        out = os.path.join(temp, "pictures")
        command = [ssp, "stream", "--rate", "5", "--count", str(PICTURES), "--timeout", str(HANG * 1000),
                   "--out", out, service, node]
        result = subprocess.run(command, capture_output=True, text=True, timeout=HANG + 30)
        if result.returncode != 0:
            sys.exit(f"tuvo-ssp stream ended with {result.returncode}: {result.stderr.strip()}")
        pictures = sorted(os.listdir(out))
        if len(pictures) != PICTURES:
            sys.exit(f"tuvo-ssp stream saved {len(pictures)} pictures, not {PICTURES}")
        for name in pictures:
            path = os.path.join(out, name)
            check = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"],
                                   capture_output=True, text=True, timeout=HANG)
            if check.returncode != 0 or check.stderr.strip():
                sys.exit(f"{name} does not decode: {check.stderr.strip()}")
            print(f"   {name}: {os.path.getsize(path)} bytes, decodes", flush=True)


if __name__ == "__main__":
    check_pictures("tuvo.com.kd-109", NODE)
