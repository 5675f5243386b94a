"""A test whose programs use fixed ports (the samples' configuration names
them) runs in a network namespace of its own: no other test's program can
reach those ports, nor take them, while it runs beside it."""
import os
import subprocess
import sys


def enter_own_network(mark):
    """Runs this script again inside a new network namespace with loopback
    up, and returns True there. `mark` names the environment variable that
    tells the two runs apart. Returns False where no namespace can be made
    (unshare -n and unshare -rn refused): the caller skips or runs here."""
    if os.environ.get(mark) == "1":
        up = subprocess.run(["ip", "link", "set", "lo", "up"], capture_output=True, text=True)
        if up.returncode != 0:
            raise SystemExit(f"cannot bring loopback up in the test's namespace: {up.stderr.strip()}")
        return True
    env = dict(os.environ, **{mark: "1"})
    # As root a plain network namespace; otherwise one inside a user namespace.
    for unshare in (["unshare", "-n"], ["unshare", "-r", "-n"]):
        try:
            refused = subprocess.run(unshare + ["true"], capture_output=True).returncode != 0
        except FileNotFoundError:
            return False
        if not refused:
            os.execvpe(unshare[0], unshare + [sys.executable] + sys.argv, env)
    return False
