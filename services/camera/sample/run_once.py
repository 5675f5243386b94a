#!/usr/bin/python3
"""The camera registry's check in `scripts/run once`: an operator's request
for control of the Gate camera (`START` on control.exclusion) is granted
(tuvo-ssp exit 0 and an OK.START answer). TUVO_BUILD and TUVO_ROOT come from
the runner."""
import os
import subprocess
import sys

HANG = 90  # seconds; only catches hangs
NODE = "tuvo.camera.maral[0]/tuvo.com.kd-113[0]/unit[3]/ch[0]"


def main():
    command = [os.path.join(os.environ["TUVO_BUILD"], "tools/tuvo-ssp/tuvo-ssp"), "control",
               "--interface", "control.exclusion", "tuvo.camera.maral", NODE,
               "START", "level=1", "id=7", "observe=true", "name=op"]
    result = subprocess.run(command, capture_output=True, text=True, timeout=HANG)
    # A REPORT may be printed into the middle of the answer's line: look for the words only.
    if result.returncode != 0 or "OK.START" not in result.stdout:
        sys.exit(f"control.exclusion START on {NODE}: tuvo-ssp exit {result.returncode}: "
                 f"{(result.stdout + result.stderr).strip()}")
    print(f"   control of {NODE} granted (OK.START)", flush=True)


if __name__ == "__main__":
    main()
