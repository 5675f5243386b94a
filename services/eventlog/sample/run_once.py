#!/usr/bin/python3
"""The event log's check in `scripts/run once`: the device service's records
of this run (it reports each camera it finds) reach the status-message log,
and a record sent with `tuvo-ssp control` is written there too. Records an
earlier run left count for nothing: only those stamped after this run's
"Service Start" of tuvo.eventlog, and the check's own record by its token.
Exit 0 when both are there. TUVO_BUILD and TUVO_ROOT come from the runner."""
import glob
import os
import re
import secrets
import subprocess
import sys
import time

HANG = 90  # seconds; only catches hangs
SERVICE = "tuvo.eventlog.local"


def standard(seconds):
    """A moment as the status-message log stamps it: local standard time."""
    return time.gmtime(seconds - time.timezone)


def started(log_dir):
    """This run's start of the event log, as (YYYYMMDD, hhmmssmmm) in local standard time."""
    for path in sorted(glob.glob(os.path.join(log_dir, "tuvo.eventlog-*.log")), reverse=True):
        with open(path, encoding="utf-8", errors="replace") as f:
            starts = [line.split("\t") for line in f if "\tService Start\t" in line]
        if starts:
            day, clock, milli = starts[-1][:3]
            local = time.mktime(time.strptime(f"{day} {clock}", "%Y/%m/%d %H:%M:%S"))
            moment = standard(local)
            return time.strftime("%Y%m%d", moment), time.strftime("%H%M%S", moment) + milli.strip().zfill(3)
    sys.exit(f"no start of tuvo.eventlog in {log_dir}")


def records(log_dir, since_day):
    """(YYYYMMDD, fields) of every record in the status-message logs from since_day on."""
    found = []
    for path in sorted(glob.glob(os.path.join(log_dir, "StatusMessage-*.log"))):
        day = os.path.basename(path)[len("StatusMessage-"):-len(".log")]
        if day < since_day:
            continue
        with open(path, encoding="shift_jis", errors="replace") as f:
            for line in f:
                if line.startswith(":\t"):
                    found.append((day, re.findall(r'"((?:[^"\\]|\\.)*)"', line)))
    return found


def wait_for(what, check):
    deadline = time.monotonic() + HANG
    while time.monotonic() < deadline:
        found = check()
        if found:
            return found
        time.sleep(0.2)
    sys.exit(f"{what}: not in the status-message log within {HANG} s")


def main():
    build = os.environ["TUVO_BUILD"]
    log_dir = os.path.join(os.environ["TUVO_ROOT"], "var/opt/tuvo/log")
    day, clock = started(log_dir)

    def device_records():
        return [f for d, f in records(log_dir, day)
                if (d, f[0]) >= (day, clock) and len(f) > 3 and f[3].startswith("tuvo.com.kd-109[")]
    first = wait_for("a record of tuvo.com.kd-109 from this run", device_records)[0]
    print(f"   tuvo.com.kd-109's record reached the event log: {first[0]} {first[1]} {first[3]} {first[5]}")

    path = "/string/check/run-once-" + secrets.token_hex(4)
    stamp = time.strftime("%Y%m%d%H%M%S000", standard(time.time()))
    command = [os.path.join(build, "tools/tuvo-ssp/tuvo-ssp"), "control", "--interface", "control.eventlog",
               SERVICE, SERVICE + "[0]", "SET", "name=error", "level=INFO", "time=" + stamp, "timeType=local",
               "serviceName=tuvo-ssp", "pointName=run once", "pointType=LawName", "errorPath=" + path,
               "debugInfo=0"]
    result = subprocess.run(command, capture_output=True, text=True, timeout=HANG)
    if result.returncode != 0 or "OK.SET" not in result.stdout:
        sys.exit(f"tuvo-ssp control ended with {result.returncode}: {result.stdout.strip()} {result.stderr.strip()}")
    wait_for("the record " + path, lambda: [f for _, f in records(log_dir, day) if path in f])
    print(f"   a record sent with tuvo-ssp was written: {path}")


if __name__ == "__main__":
    main()
