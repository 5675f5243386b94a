#!/usr/bin/python3
"""The alarm database's check in `scripts/run once`: an alarm sent to the
event log with `tuvo-ssp control` is stored by tuvo.database.sorn, as the
sqlite3 tool reads the file. The alarm carries a fresh token, so nothing an
earlier run stored counts. Exit 0 when the row is there. TUVO_BUILD and
TUVO_ROOT come from the runner."""
import os
import secrets
import subprocess
import sys
import time

HANG = 90  # seconds; only catches hangs (the event log resends every 5 s)
EVENTLOG = "tuvo.eventlog.local"


def main():
    build = os.environ["TUVO_BUILD"]
    database = os.path.join(os.environ["TUVO_ROOT"], "var/opt/tuvo/db/Sorn_alarm.db")
    alarm = "RUN_ONCE_" + secrets.token_hex(4).upper()
    stamp = time.strftime("%Y%m%d%H%M%S000", time.gmtime())
    local = time.strftime("%Y%m%d%H%M%S000", time.localtime())
    command = [os.path.join(build, "tools/tuvo-ssp/tuvo-ssp"), "control", "--interface", "control.event",
               EVENTLOG, EVENTLOG + "[0]", "SET", "name=event", "AlarmNode=tuvo.com.kd-109[0]/unit[1]/in[0]",
               "LiveNode=tuvo.com.kd-109[0]/unit[1]/ch[0]", "UTCTime=" + stamp, "LocalTime=" + local,
               "CameraName=run once", "AlarmString=" + alarm]
    result = subprocess.run(command, capture_output=True, text=True, timeout=HANG)
    if result.returncode != 0 or "OK.SET" not in result.stdout:
        sys.exit(f"tuvo-ssp control ended with {result.returncode}: {result.stdout.strip()} {result.stderr.strip()}")
    query = f"SELECT AlarmNode, UTCTime FROM alarm WHERE AlarmString = '{alarm}';"
    deadline = time.monotonic() + HANG
    while time.monotonic() < deadline:
        if os.path.exists(database):
            found = subprocess.run(["sqlite3", "-readonly", "-cmd", ".timeout 5000", database, query],
                                   capture_output=True, text=True, timeout=HANG)
            if found.returncode == 0 and found.stdout.strip():
                print(f"   alarm {alarm} stored: {found.stdout.strip()} (sqlite3 {database})")
                return
        time.sleep(0.2)
    sys.exit(f"alarm {alarm} not in {database} within {HANG} s")


if __name__ == "__main__":
    main()
