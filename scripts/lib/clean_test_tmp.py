#!/usr/bin/env python3
"""Empties a build tree's test folder at the start of a ctest run, unless
tests of another run of the same tree still use it.

Every test of a tree makes its temporary files there (TMPDIR) and runs
below a root there (TUVO_ROOT), so a run starts with it empty. But ctest
does this step for every invocation, a listing (`ctest -N`,
`--show-only`) too: a second ctest of the same tree while its tests ran
took the files of every running test away under it (a test then found its
settings files gone). A process whose environment names this folder as its
TMPDIR is a test of a run still going; while there is one, the folder
stays as it is (silently: see main).

usage: clean_test_tmp.py TEST_FOLDER"""
import os
import shutil
import sys


def user_of_folder(folder):
    """The id of a process other than this one whose TMPDIR is `folder`, or None."""
    wanted = {f"TMPDIR={folder}".encode(), f"TMPDIR={os.path.realpath(folder)}".encode()}
    me = os.getpid()
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == me:
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if wanted & set(f.read().split(b"\0")):
                    return int(entry)
        except OSError:
            continue  # ended meanwhile, or another user's
    return None


def main():
    if len(sys.argv) != 2:
        print(__doc__.rsplit("\n\n", 1)[-1], file=sys.stderr)
        return 2
    folder = sys.argv[1]
    user = user_of_folder(folder)
    # Kept without a word: ctest puts what this step writes, to either
    # stream, in front of its own output, and a listing
    # (`ctest --show-only=json-v1`) is read as JSON.
    if user is None:
        shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder, exist_ok=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
