"""Programs a test starts that end with it: a test killed from outside
(ctest's time-out, a stopped CI run) leaves nothing running behind it,
even a child in a session of its own."""
import ctypes
import os
import signal

PR_SET_PDEATHSIG = 1


def end_with_this_process():
    """A Popen preexec_fn: the child gets SIGTERM when this process dies.
    This process's pid is taken before the fork, so a death between the
    fork and the child's prctl is seen too."""
    parent = os.getpid()

    def in_child():
        ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
        if os.getppid() != parent:
            os.kill(os.getpid(), signal.SIGTERM)
    return in_child
