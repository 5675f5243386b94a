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
import xml.etree.ElementTree as ET

import run_jobs
from tuvo_testing.failures import keep_or_remove, report
from tuvo_testing.main_job import extra_samples, job_lines, jobs_table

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


def flatten(xml_text):
    """{path: (text, kind)} of every value; list elements by position."""
    root = ET.fromstring(re.sub(r"^<\?xml[^>]*\?>", "", xml_text.strip()))
    out = {}

    def walk(node, path):
        seen = {}
        for child in node:
            if not isinstance(child.tag, str):
                continue
            n = seen[child.tag] = seen.get(child.tag, -1) + 1
            here = f"{path}/{child.tag}" + (f"[{n}]" if node.get("type") == "list" else "")
            out[here] = (child.get("value") or "", child.get("type") or "")
            walk(child, here)
    walk(root, "")
    return out


def lay_out(root):
    """The samples below `root` as scripts/run's runner lays them out."""
    os.environ["TUVO_ROOT"] = str(root)
    samples = [str(TOP / job[2]) for job in job_lines(jobs_table(TOP)) if job[2] != "-"]
    samples += [str(TOP / sample) for sample in extra_samples(TOP)]
    run_jobs.install_program_folder(str(BUILD))
    run_jobs.install_samples(samples)
    run_jobs.install_registry(samples, str(BUILD))


def settings(root):
    """{service: flattened settings} of every service with a configuration."""
    conf = root / "opt/tuvo/conf"
    names = sorted(p.name[:-len("_config.xml")] for p in conf.glob("*_config.xml") if p.name != "tuvo_config.xml")
    shown = {}
    for name in names:
        run = subprocess.run([str(BUILD / "tools/tuvo-conf/tuvo-conf"), "show", name], capture_output=True,
                             timeout=HANG, env=dict(os.environ, TUVO_ROOT=str(root)))
        if run.returncode != 0:
            raise SystemExit(f"tuvo-conf show {name} failed: {run.stderr.decode(errors='replace')}")
        shown[name] = flatten(run.stdout.decode("cp932"))  # as the files declare it
    return shown


def differences(before, after):
    """{service: {path: (before, after)}}: texts as they stand, a kind that
    changed as "text (kind)"."""
    found = {}
    for name in sorted(set(before) | set(after)):
        a, b = before.get(name, {}), after.get(name, {})
        changed = {}
        for path in sorted(set(a) | set(b)):
            if a.get(path) == b.get(path):
                continue
            old, new = a.get(path), b.get(path)
            if old is not None and new is not None and old[0] == new[0]:
                changed[path] = (f"{old[0]} ({old[1]})", f"{new[0]} ({new[1]})")
            else:
                changed[path] = (old and old[0], new and new[0])
        if changed:
            found[name] = changed
    return found


def unexpected(found, expected):
    """What `found` differs in from `expected`, one line each."""
    lines = []
    for name in sorted(set(found) | set(expected)):
        got, want = found.get(name, {}), expected.get(name, {})
        for path in sorted(set(got) | set(want)):
            g, w = got.get(path), want.get(path)
            if g is not None and w is not None and w[0] == g[0] and (w[1] == g[1] or (w[1] is HASH and g[1] and
                                                                                    HASH.match(g[1]))):
                continue
            if g is None:
                lines.append(f"{name} {path}: expected {w[0]!r} -> {w[1]!r}, but it did not change")
            elif w is None:
                lines.append(f"{name} {path}: {g[0]!r} -> {g[1]!r}, which no edit asked for")
            else:
                lines.append(f"{name} {path}: {g[0]!r} -> {g[1]!r}, not {w[0]!r} -> {w[1]!r}")
    return lines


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
            before = settings(root)
            run_setup(root, *args)
            lines = unexpected(differences(before, settings(root)), expected)
            failures += [f"{case}: {line}" for line in lines]
            print(f"{case}: {len(lines)} unexpected differences")
    finally:
        keep_or_remove(work, failures)
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
