#!/usr/bin/python3
"""The user service's check in `scripts/run once`: the sample's user passes
`EXECUTE authorization` on control.user and a wrong password is refused
(tuvo-ssp exit 0 and 1). Exit 0 when both answers are right. TUVO_BUILD
and TUVO_ROOT come from the runner."""
import os
import subprocess
import sys

HANG = 90  # seconds; only catches hangs


def authorize(build, password):
    command = [os.path.join(build, "tools/tuvo-ssp/tuvo-ssp"), "control", "--interface", "control.user",
               "tuvo.user", "tuvo.user[0]/user", "EXECUTE", "command=authorization", "name=admin",
               "password=" + password]
    result = subprocess.run(command, capture_output=True, text=True, timeout=HANG)
    return result.returncode, result.stdout.strip().splitlines()[:1]


def main():
    build = os.environ["TUVO_BUILD"]
    for password, want in (("admin123", 0), ("not-the-password", 1)):
        code, answer = authorize(build, password)
        if code != want:
            sys.exit(f"authorization of admin with {'the sample' if want == 0 else 'a wrong'} password: "
                     f"tuvo-ssp exit {code} {answer}, not {want}")
        print(f"   admin with {'the sample' if want == 0 else 'a wrong'} password: {answer[0] if answer else ''}")


if __name__ == "__main__":
    main()
