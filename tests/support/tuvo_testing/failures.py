"""The end of a test that gathers its failures as lines: its work folder
kept for a look when something failed (or TUVO_KEEP_TEST_DIR is set),
every failure printed, the exit code."""
import os
import shutil


def keep_or_remove(work, failures):
    if failures or os.environ.get("TUVO_KEEP_TEST_DIR"):
        print(f"kept {work}")
    else:
        shutil.rmtree(work, ignore_errors=True)


def report(failures):
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0
