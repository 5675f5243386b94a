"""Programs a test starts that end with it: a test killed from outside
(ctest's time-out, a stopped CI run) leaves nothing running behind it,
even a child in a session of its own."""
import ctypes
import os
import signal

PR_SET_PDEATHSIG = 1


def end_with_parent():
    """For Popen's preexec_fn: the child gets SIGTERM when the test dies."""
    parent = os.getppid()
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    if os.getppid() != parent:  # the test died before prctl
        os.kill(os.getpid(), signal.SIGTERM)
