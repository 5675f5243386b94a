"""A second machine for tests of remote clients, made of network namespaces.

enter() moves the test process into a network namespace of its own (only
loopback and one end of a veth pair), so that the services the test starts
listen there and nothing reaches the machine's own interfaces; fixed sample
ports cannot collide with other runs either. A second namespace on the other
end of the pair plays the remote host: sockets made by RemotePeer.socket()
live there and reach the services at LOCAL_ADDRESS, coming from
REMOTE_ADDRESS (or another of REMOTE_ADDRESSES, the remote host's further
addresses). All are from the benchmarking range 198.18.0.0/15.

Call enter() before starting any process or thread; it raises
NamespaceUnavailable (with the reason) where namespaces cannot be made, and
the test skips with that message."""
import ctypes
import os
import socket
import subprocess
import unittest

CLONE_NEWNET = 0x40000000
LOCAL_ADDRESS = "198.18.0.1"
REMOTE_ADDRESS = "198.18.0.2"
# The remote end answers for a few addresses, so that a test can play
# several hosts; the first is REMOTE_ADDRESS. All inside _PREFIX.
REMOTE_ADDRESSES = ["198.18.0.%d" % n for n in range(2, 7)]
_PREFIX = "/29"
_LOCAL_LINK = "tuvo-local"
_REMOTE_LINK = "tuvo-remote"
_libc = ctypes.CDLL(None, use_errno=True)


class NamespaceUnavailable(Exception):
    pass


def _unshare():
    if _libc.unshare(CLONE_NEWNET) != 0:
        raise NamespaceUnavailable("cannot make a network namespace: " + os.strerror(ctypes.get_errno()))


def _setns(fd):
    if _libc.setns(fd, CLONE_NEWNET) != 0:
        raise OSError(ctypes.get_errno(), "setns: " + os.strerror(ctypes.get_errno()))


def _ip(*args):
    done = subprocess.run(["ip", *args], capture_output=True, text=True, timeout=30)
    if done.returncode != 0:
        raise NamespaceUnavailable(f"ip {' '.join(args)}: {done.stderr.strip()}")


class RemotePeer:
    """The remote host's namespace; made by enter()."""

    def __init__(self, local_fd, remote_fd):
        self._local = local_fd
        self._remote = remote_fd

    def socket(self, kind=socket.SOCK_STREAM):
        """A socket of the remote host (not yet connected)."""
        _setns(self._remote)
        try:
            return socket.socket(socket.AF_INET, kind)
        finally:
            _setns(self._local)

    def connect(self, port, timeout, source=None):
        """A TCP connection from the remote host (from `source`, one of
        REMOTE_ADDRESSES, when given) to the local namespace's port."""
        sock = self.socket()
        sock.settimeout(timeout)
        try:
            if source is not None:
                sock.bind((source, 0))
            sock.connect((LOCAL_ADDRESS, port))
        except OSError:
            sock.close()
            raise
        return sock


_peer = None


def enter():
    """Moves this process into its own namespace (once) and returns the remote peer."""
    global _peer
    if _peer is not None:
        return _peer
    if not os.path.exists("/proc/thread-self/ns/net"):
        raise NamespaceUnavailable("no /proc/thread-self/ns/net")
    _unshare()
    local = os.open("/proc/thread-self/ns/net", os.O_RDONLY | os.O_CLOEXEC)
    _ip("link", "set", "lo", "up")
    _ip("link", "add", _LOCAL_LINK, "type", "veth", "peer", "name", _REMOTE_LINK)
    _ip("addr", "add", LOCAL_ADDRESS + _PREFIX, "dev", _LOCAL_LINK)
    _ip("link", "set", _LOCAL_LINK, "up")
    _unshare()
    remote = os.open("/proc/thread-self/ns/net", os.O_RDONLY | os.O_CLOEXEC)
    try:
        _ip("link", "set", "lo", "up")
        # `ip link set ... netns` wants a process of the target namespace: a
        # short-lived child forked while this thread is in it.
        holder = subprocess.Popen(["sleep", "30"])
    finally:
        _setns(local)
    try:
        _ip("link", "set", _REMOTE_LINK, "netns", str(holder.pid))
    finally:
        holder.kill()
        holder.wait()
    _setns(remote)
    try:
        for address in REMOTE_ADDRESSES:
            _ip("addr", "add", address + _PREFIX, "dev", _REMOTE_LINK)
        _ip("link", "set", _REMOTE_LINK, "up")
    finally:
        _setns(local)
    _peer = RemotePeer(local, remote)
    return _peer


def enter_or_skip():
    """enter(), or unittest.SkipTest with the reason where namespaces cannot be made."""
    try:
        return enter()
    except NamespaceUnavailable as reason:
        raise unittest.SkipTest(str(reason))
