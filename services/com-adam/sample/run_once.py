#!/usr/bin/python3
"""The I/O module service's check in `scripts/run once`: output channel 13
of unit 1 is switched on with tuvo-ssp, GET levelAll shows it (bit 13), and
it is switched off again. Exit 0 when all answers are right. TUVO_BUILD and
TUVO_ROOT come from the runner."""
import os
import subprocess
import sys

HANG = 90  # seconds; only catches hangs
NAME = "tuvo.com.adam-6050"


def control(build, channel, *words):
    command = [os.path.join(build, "tools/tuvo-ssp/tuvo-ssp"), "control", "--interface", "control", NAME,
               "%s[0]/unit[1]/ch[%d]" % (NAME, channel)] + list(words)
    result = subprocess.run(command, capture_output=True, text=True, timeout=HANG)
    return result.returncode, (result.stdout.strip().splitlines() or [""])[0]


def main():
    build = os.environ["TUVO_BUILD"]
    for words, want in ((("SET", "value=1"), "OK.SET"), (("GET", "name=levelAll"), "OK.GET"),
                        (("SET", "value=0"), "OK.SET")):
        code, answer = control(build, 13, *words)
        if code != 0 or not answer.startswith(want):
            sys.exit(f"{' '.join(words)} on unit 1 channel 13: tuvo-ssp exit {code} {answer!r}, not {want}")
        if words[0] == "GET" and not int(answer.split('"')[1]) & (1 << 13):
            sys.exit(f"GET levelAll after SET: {answer!r} has no bit 13")
        print(f"   unit 1 channel 13 {' '.join(words)}: {answer}")


if __name__ == "__main__":
    main()
