#!/usr/bin/env python3
"""The real-folders guard of scripts/test, on folders made for each case:
a write by the guarded run is named and fails it, a write by a process
outside the run at the same time is not blamed, and the real folders keep
neither the run's writes nor anything of the guard's own.

    real_folders_guard_test.py REAL_FOLDERS_GUARD
"""
import os
import subprocess
import sys
import tempfile
import time
import unittest

GUARD = None
HANG = 60  # seconds: only a hang runs into it


def namespace_unavailable():
    """Why the guard cannot make its namespace here, or None."""
    if os.geteuid() == 0:
        probe = ["unshare", "--mount", "true"]
    else:
        probe = ["unshare", "--user", "--map-root-user", "--mount", "true"]
    done = subprocess.run(probe, capture_output=True, text=True)
    return None if done.returncode == 0 else "no mount namespace here: " + done.stderr.strip()


class Site:
    """Two guarded folders below a temporary top: `kept`, which exists and
    holds a file from before, and `fresh`, which does not exist yet (its
    parent does, with a sibling the run must still see)."""

    def __init__(self, top):
        self.top = top
        self.kept = os.path.join(top, "var-opt", "tuvo")
        self.fresh = os.path.join(top, "etc-opt", "tuvo")
        os.makedirs(self.kept)
        os.makedirs(os.path.dirname(self.fresh))
        with open(os.path.join(self.kept, "from-before"), "w", encoding="utf-8") as f:
            f.write("x")
        with open(os.path.join(os.path.dirname(self.fresh), "sibling"), "w", encoding="utf-8") as f:
            f.write("still here")

    def env(self, **extra):
        env = dict(os.environ, TUVO_REAL_FOLDERS=f"{self.kept} {self.fresh}", TUVO_REAL_FOLDERS_FAIL="1")
        env.update(extra)
        return env


def run_guarded(site, script, outside=None, **env):
    """Runs `script` (sh) under the guard; `outside` runs meanwhile in this
    process, outside the run, once the script has said it is under way.
    Answers (exit status, output)."""
    ready = os.path.join(site.top, "ready")
    go = os.path.join(site.top, "go")
    body = (f"{script}\n: > {ready}\n"
            f"while [ ! -e {go} ]; do sleep 0.01; done\n")
    child = subprocess.Popen([GUARD, "sh", "-ec", body], env=site.env(**env), stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True)
    deadline = time.monotonic() + HANG
    while not os.path.exists(ready) and child.poll() is None and time.monotonic() < deadline:
        time.sleep(0.01)
    if outside is not None:
        outside()
    with open(go, "w", encoding="utf-8"):
        pass
    out, _ = child.communicate(timeout=HANG)
    return child.returncode, out


class InTheNamespace(unittest.TestCase):
    def setUp(self):
        why = namespace_unavailable()
        if why:
            self.skipTest(why)
        self.tmp = tempfile.TemporaryDirectory()
        self.site = Site(self.tmp.name)

    def tearDown(self):
        self.tmp.cleanup()

    def test_a_write_of_the_run_fails_it_and_one_from_outside_is_not_blamed(self):
        site = self.site
        outsider = os.path.join(site.kept, "another-users-write")

        def write_from_outside():
            with open(outsider, "w", encoding="utf-8") as f:
                f.write("theirs")

        status, out = run_guarded(
            site, f"echo ours > {site.kept}/own\nmkdir {site.fresh}/registry", outside=write_from_outside)
        self.assertEqual(status, 1, out)
        self.assertIn(f"{site.kept}/own", out)
        self.assertIn(f"{site.fresh}/registry", out)
        self.assertNotIn("another-users-write", out)
        self.assertNotIn("no private mount namespace", out)
        # The real folders: the outsider's write stays, the run's went to its tmpfs, and the guard made nothing.
        self.assertEqual(sorted(os.listdir(site.kept)), ["another-users-write", "from-before"])
        self.assertFalse(os.path.exists(site.fresh), "the guard made a real folder")

    def test_the_run_sees_empty_folders_and_the_siblings_it_did_not_guard(self):
        site = self.site
        status, out = run_guarded(
            site, f"test -z \"$(find {site.kept} {site.fresh} -mindepth 1)\"\n"
                  f"grep -q 'still here' {os.path.dirname(site.fresh)}/sibling")
        self.assertEqual(status, 0, out)
        self.assertEqual(out.strip(), "")

    def test_the_commands_own_failure_is_its_answer(self):
        status, out = run_guarded(self.site, "exit 3")
        self.assertEqual(status, 3, out)


class WithoutANamespace(unittest.TestCase):
    """Where none can be made: the folders before and after, said in one line."""

    def test_a_write_of_the_run_is_still_caught_and_the_fallback_is_said(self):
        with tempfile.TemporaryDirectory() as top:
            site = Site(top)
            status, out = run_guarded(site, f"echo ours > {site.kept}/own", TUVO_REAL_FOLDERS_NAMESPACE="0")
            self.assertEqual(status, 1, out)
            self.assertIn(f"{site.kept}/own", out)
            said = [line for line in out.splitlines() if "no private mount namespace" in line]
            self.assertEqual(len(said), 1, out)
            status, out = run_guarded(site, f"echo ours > {site.kept}/own",
                                      TUVO_REAL_FOLDERS_NAMESPACE="0", TUVO_REAL_FOLDERS_FAIL="0")
            self.assertEqual(status, 0, "without TUVO_REAL_FOLDERS_FAIL a write is a warning: " + out)


if __name__ == "__main__":
    GUARD = sys.argv.pop(1)
    unittest.main()
