"""Ports for programs a test starts later, safe against parallel tests.

A port the kernel picked for a socket that was then closed lies in the
ephemeral range: until the program the test starts binds it, any outgoing
connection on the machine may take it as its local port. The ports handed
out here lie outside that range, where the kernel never picks, and each is
reserved by a lock on a file of its own in a folder every test process of
the machine shares (C++ tests use the same folder and the same rule, see
framework/testing/reserved_port.h): the lock stays held until
this process ends, so no other test gets the port meanwhile, and a process
that dies frees its ports with it."""
import fcntl
import os
import random
import socket

# Not below TMPDIR: ctest gives each build tree a TMPDIR of its own, and the
# flavours' tests run side by side (as the C++ tests).
LOCK_FOLDER = "/tmp/tuvo-test-ports"
LOWEST = 10000      # below: privileged ports and the usual ones of other servers
HIGHEST = 65535
SAMPLES = range(27000, 28000)  # the sample configurations' ports (scripts/run)

_held = []  # the lock files of this process's ports, open until it ends


def ephemeral_range(path="/proc/sys/net/ipv4/ip_local_port_range"):
    """The kernel's range for ports it picks itself, as (low, high)."""
    try:
        with open(path, encoding="ascii") as f:
            low, high = (int(word) for word in f.read().split())
        return low, high
    except (OSError, ValueError):
        return 32768, 60999  # the kernel's default


def candidate_ports(ephemeral=None):
    """Every port outside the ephemeral range, from a random start (so that
    parallel processes seldom try the same ones first). A machine whose
    ephemeral range covers everything leaves the locks alone to keep tests
    apart."""
    low, high = ephemeral or ephemeral_range()
    ports = [p for p in range(LOWEST, HIGHEST + 1) if not low <= p <= high and p not in SAMPLES]
    ports = ports or [p for p in range(LOWEST, HIGHEST + 1) if p not in SAMPLES]
    start = random.randrange(len(ports))
    return ports[start:] + ports[:start]


def bindable(port):
    """True when TCP and UDP sockets can bind the port on every address
    right now (a service may use either, on any address)."""
    for kind in (socket.SOCK_STREAM, socket.SOCK_DGRAM):
        with socket.socket(socket.AF_INET, kind) as probe:
            try:
                probe.bind(("0.0.0.0", port))
            except OSError:
                return False
    return True


def _lock(port):
    """The port's lock file, open and locked; None when another holds it."""
    os.makedirs(LOCK_FOLDER, mode=0o777, exist_ok=True)
    fd = os.open(os.path.join(LOCK_FOLDER, "%d.lock" % port), os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o666)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        os.close(fd)
        return None
    return fd


def free_port():
    """A port outside the ephemeral range that no socket has bound and no
    other test holds; it stays this process's own until it ends."""
    for port in candidate_ports():
        fd = _lock(port)
        if fd is None:
            continue
        if bindable(port):
            _held.append(fd)
            return port
        os.close(fd)
    raise AssertionError("no free port outside the ephemeral range")
