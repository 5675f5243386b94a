#!/usr/bin/python3
"""The recorder's start check: kdsim with the device sample's units, then
tuvo.com.kd-109 and tuvo.rec on the sample configurations below TUVO_ROOT
(the configuration must be in place); waits until the recorder has finished
a recording file, checks every finished file with tuvo-ssa, then stops both
services (SIGTERM must end each with 0) and kdsim.

usage: run_once.py REC DEVICE KDSIM TUVO_SSA DEVICE_SAMPLE_DIR"""
import glob
import os
import signal
import subprocess
import sys
import time

HANG = 60  # seconds; only catches hangs


def main():
    rec_bin, device_bin, kdsim_bin, ssa_bin, device_sample = sys.argv[1:6]
    root = os.environ["TUVO_ROOT"]
    rec_dir = os.path.join(root, "var/opt/tuvo/rec")
    kdsim = subprocess.Popen([kdsim_bin, "--config", os.path.join(device_sample, "kdsim-units.conf"),
                              "--max-seconds", "300"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    services = []
    try:
        for line in iter(kdsim.stdout.readline, ""):
            if line.strip() == "ready":
                break
        else:
            raise SystemExit("kdsim did not start (are the sample's ports 47200-47224 free?)")
        print("   kdsim ready with the sample's units")
        started = time.time()
        for program in (device_bin, rec_bin):
            services.append(subprocess.Popen([program], stdout=subprocess.DEVNULL))
        print(f"   tuvo.com.kd-109 and tuvo.rec started; recordings go to {rec_dir}")
        deadline = time.monotonic() + HANG
        finished = []
        while time.monotonic() < deadline and len(finished) < 1:
            for service in services:
                if service.poll() is not None:
                    raise SystemExit(f"{service.args[0]} ended with {service.returncode} (see its log)")
            files = sorted(f for f in glob.glob(os.path.join(rec_dir, "*", "*", "*.ssa"))
                           if os.path.getmtime(f) >= started - 1)
            finished = files[:-1]  # the newest may still be written
            time.sleep(0.2)
        if not finished:
            raise SystemExit("no recording file was finished")
        for path in finished:
            result = subprocess.run([ssa_bin, "check", path], capture_output=True, text=True, timeout=HANG)
            if result.returncode != 0:
                raise SystemExit(f"recording check failed: {result.stdout.strip()} {result.stderr.strip()}")
            print(f"   {result.stdout.strip()} ({os.path.getsize(path)} bytes)")
        for service in reversed(services):
            service.send_signal(signal.SIGTERM)
            code = service.wait(timeout=HANG)
            if code != 0:
                raise SystemExit(f"{service.args[0]} ended with {code}")
        print("   tuvo.rec and tuvo.com.kd-109 stopped (exit 0)")
    finally:
        for process in services + [kdsim]:
            if process.poll() is None:
                process.kill()
                process.wait()


if __name__ == "__main__":
    main()
