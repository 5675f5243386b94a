"""scripts/run, scripts/build and scripts/test answer --help (and -h) with
the usage of their opening comment on stdout and exit 0, before anything
else: they run with a PATH that holds no program at all, so a package check,
a build or the layer check would fail them.

Usage: scripts_help_test.py SCRIPTS_FOLDER"""
import os
import subprocess
import sys
import tempfile

# A word of each script's usage that only its own opening comment holds.
EXPECTED = {"run": "scripts/run once", "build": "scripts/build asan", "test": "TUVO_SKIP_ASAN=1"}


def main():
    folder = sys.argv[1]
    with tempfile.TemporaryDirectory() as empty:
        env = {"PATH": empty, "HOME": empty}
        for name, word in EXPECTED.items():
            script = os.path.join(folder, name)
            for flag in ("--help", "-h"):
                done = subprocess.run(["/bin/bash", script, flag], env=env, cwd=empty, capture_output=True,
                                      text=True, timeout=60)
                assert done.returncode == 0, (name, flag, done)
                assert word in done.stdout and not done.stderr, (name, flag, done)
                assert not any(line.startswith("#") for line in done.stdout.splitlines()), (name, done.stdout)
    print("scripts answer --help")
    return 0


if __name__ == "__main__":
    sys.exit(main())
