"""Runs one part of the desktop day: its steps in order on one start of the
main job, a summary of the steps and the screenshots' paths at the end.

A part is a list of (name, step) pairs, each step a function of the Day
(`CloserDay`, the viewer's steps and the closer looks).
TUVO_DESKTOP_DAY_STEPS="login,live" runs only the named steps of a part (the
steps a chosen one builds on must be named as well); "all" or nothing runs
every step."""
import os
import sys
import time
import traceback

import desktop_harness as h
from viewer_closer import CloserDay


def chosen(steps):
    text = os.environ.get("TUVO_DESKTOP_DAY_STEPS", "")
    if text in ("", "all"):
        return steps
    names = set(text.split(","))
    return [(name, step) for name, step in steps if name in names]


def main(part, steps, day_class=CloserDay):
    """Runs the part's steps on a Day of day_class; the exit code (0 all
    passed, 1 a failure, 77 skipped)."""
    h.enter_own_network()
    day = day_class(part)
    results = []
    status = 0
    try:
        for name, step in chosen(steps):
            h.say(f"== {part} step {name}: {step.__doc__.splitlines()[0]}")
            started = time.monotonic()
            try:
                step(day)
            except h.StepFailed as failure:
                h.say(f"FAILED step {name}: {failure.shot}.png: {failure.what}")
                results.append((name, "FAILED"))
                status = 1
                break
            results.append((name, f"passed ({time.monotonic() - started:.0f} s)"))
    except BaseException:
        traceback.print_exc()
        status = 1
    finally:
        code = day.stop()
        if code not in (0, None):
            h.say(f"the main job stopped with {code}: {day.job.output()[-2000:]}")
            status = status or 1
    for name, result in results:
        h.say(f"   step {name}: {result}")
    h.say("screenshots:\n" + "\n".join(f"   {os.path.join(day.shots, n)}.png" for n in day.display.taken))
    return status


if __name__ == "__main__":
    sys.exit("run one of the desktop_day_*.py parts")
