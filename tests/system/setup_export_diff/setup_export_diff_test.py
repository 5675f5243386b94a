"""The setup program's export compared with what it was given, key by key.

The main job's samples are laid out below a fresh TUVO_ROOT as scripts/run's
runner lays them out (one installation, as the setup program leaves it);
every service's settings are read with `tuvo-conf show` (the merged,
deciphered tree the service loads) and flattened to one line per value:
its path with list positions, its text and its kind (type="long").

1. An import followed by an export without edits changes no value.
2. An import, the installer's edits of `setup_day_edits --edit` (a camera
   renamed in its encoder's dialog, an alarm event's recording time, a
   schedule's start, two users) and an export change exactly the values of
   EXPECTED: what the edits name and what the setup derives from them.

usage: setup_export_diff_test.py TOP BUILD"""
import os
import pathlib
import re
import subprocess
import sys
import tempfile

import run_jobs
from tuvo_testing.failures import keep_or_remove, report
from tuvo_testing.main_job import extra_samples, job_lines, jobs_table
from tuvo_testing.settings_diff import differences, settings, unexpected

TOP, BUILD = map(pathlib.Path, sys.argv[1:3])
HANG = 300  # only catches a program that never ends
HASH = re.compile(r"^\$y\$")  # a password the setup stored: a salted hash, never the text typed

NIGHT, PATROL = "/userList/user[2]", "/userList/user[3]"   # by name, after the sample's admin and guard
# What the edits change, and nothing else: path -> (before, after) of a
# value's text, None where the value is not there. A user's password is a
# fresh salted hash (HASH).
EXPECTED = {
    "tuvo.camera.maral": {
        # The camera renamed in its encoder's dialog ...
        "/cameraList/camera[0]/name": ("Entrance", "Front"),
        # ... which names the input's motion detection after the camera
        # (its hold time stays as it was) ...
        "/alarmList/alarm[6]/name": ("Entrance 動き検出", "Front 動き検出"),
        # ... and the alarm events that name the camera; the event "Door"
        # → "Lobby" records 60 s now.
        "/alarmEventList/alarmEvent[0]/cameraName": ("Entrance", "Front"),
        "/alarmEventList/alarmEvent[1]/rec/period": ("30", "60"),
    },
    "tuvo.com.kd-109": {
        "/unitList/unit[0]/jpegChList/ch[0]/name": ("Entrance", "Front"),
    },
    "tuvo.schedule": {
        # The Parking schedule and its two audio copies start at 21:30.
        f"/scheduleList/schedule[{n}]/startTime": ("22:00", "21:30") for n in (3, 4, 5)
    },
    "tuvo.user": {
        f"{user}{leaf}": (None, value) for user, name, rights in ((NIGHT, "night", ("true",) * 4),
                                                                  (PATROL, "patrol", ("true", "false", "false", "false")))
        for leaf, value in [("", user[-2]), ("/name", name), ("/password", HASH), ("/winAuth", "false"),
                            *zip(("/authPlay", "/authControl", "/authRec", "/authExport"), rights)]
    },
}


def lay_out(root):
    """The samples below `root` as scripts/run's runner lays them out."""
    os.environ["TUVO_ROOT"] = str(root)
    samples = [str(TOP / job[2]) for job in job_lines(jobs_table(TOP)) if job[2] != "-"]
    samples += [str(TOP / sample) for sample in extra_samples(TOP)]
    run_jobs.install_program_folder(str(BUILD))
    run_jobs.install_samples(samples)
    run_jobs.install_registry(samples, str(BUILD))


def run_setup(root, *args):
    env = dict(os.environ, TUVO_ROOT=str(root), QT_QPA_PLATFORM="offscreen")
    run = subprocess.run([str(BUILD / "tests/system/setup_export_diff/setup_day_edits"), *args], env=env,
                         capture_output=True, text=True, timeout=HANG)
    print(run.stdout, end="")
    if run.returncode != 0:
        print(run.stderr[-4000:])
        raise SystemExit(f"setup_day_edits {' '.join(args)} failed ({run.returncode})")


def main():
    work = pathlib.Path(tempfile.mkdtemp(prefix="setup-export-diff-"))
    failures = []
    try:
        for case, args, expected in (("no edits", [], {}), ("the installer's edits", ["--edit"], EXPECTED)):
            root = work / case.replace(" ", "-").replace("'", "")
            lay_out(root)
            before = settings(root, BUILD)
            run_setup(root, *args)
            lines = unexpected(differences(before, settings(root, BUILD)), expected)
            failures += [f"{case}: {line}" for line in lines]
            print(f"{case}: {len(lines)} unexpected differences")
    finally:
        keep_or_remove(work, failures)
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
