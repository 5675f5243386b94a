"""The one deadline of the black-box tests and the one way to wait."""
import time

# Waits end when the awaited event happens; this deadline only catches a
# hang, so it is generous enough for a sanitizer build on two busy cores.
HANG = 90  # seconds


def wait_for(what, check, timeout=HANG, step=0.05):
    """check()'s first true answer; AssertionError when `timeout` passes."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        got = check()
        if got:
            return got
        time.sleep(step)
    raise AssertionError("timed out waiting for " + what)
