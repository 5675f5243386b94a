#!/usr/bin/python3
"""Idle connections by the thousand from hosts outside the installation (a
second network namespace over a veth pair, one or five source addresses)
must not lock out a client of this machine: the service drains its listen
backlog at once, closes what is beyond each peer's share, keeps a reserve
for the installation, and says so in one log record per burst. The service
is tuvo.user (Wexa); requests are literal bytes.

usage: connection_flood_test.py WEXA TUVO_CONF TUVO_REG"""
import errno
import re
import resource
import select
import socket
import sys
import time
import unittest

import user_lockout_test as lockout  # noqa: E402  (takes the program arguments)
from tuvo_testing.ssp_raw import Reader
from tuvo_testing.waits import HANG, wait_for

netns_peer = lockout.netns_peer
FLOOD = 1100  # idle connections held in each case


def raise_descriptor_limit(wanted):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(wanted, hard), hard))


class Flood:
    """Idle connections from the remote host, spread over `sources`; none of
    them ever sends a byte."""

    def __init__(self, remote, port, sources, count):
        self.sockets = []
        for i in range(count):
            sock = remote.socket()
            sock.setblocking(False)
            sock.bind((sources[i % len(sources)], 0))
            code = sock.connect_ex((netns_peer.LOCAL_ADDRESS, port))
            if code not in (0, errno.EINPROGRESS):
                sock.close()
                raise OSError(code, "connect from the remote host")
            self.sockets.append(sock)
        self.ended = set()

    def _ready(self, events):
        """The descriptors of the open connections that poll() reports with `events`."""
        poller = select.poll()
        for sock in self.sockets:
            if sock.fileno() not in self.ended:
                poller.register(sock, events)
        return [fd for fd, got in poller.poll(0) if got]

    def connected(self):
        """True once every connect has finished (the kernel's handshake; the
        service need not have taken them)."""
        return len(self._ready(select.POLLOUT)) == len(self.sockets) - len(self.ended)

    def count_ended(self):
        """Connections the service has closed or reset so far."""
        by_fd = {sock.fileno(): sock for sock in self.sockets}
        for fd in self._ready(select.POLLIN):
            try:
                if by_fd[fd].recv(1) == b"":
                    self.ended.add(fd)
            except BlockingIOError:
                pass
            except OSError:
                self.ended.add(fd)
        return len(self.ended)

    def close(self):
        for sock in self.sockets:
            sock.close()


def served_start(port):
    """Seconds from connect to OK.START for a loopback client."""
    began = time.monotonic()
    with socket.create_connection(("127.0.0.1", port), timeout=HANG) as sock:
        sock.sendall(lockout.START)
        head = Reader(sock).head()
    if b"OK.START" not in head:
        raise AssertionError("no OK.START: %r" % head[:200])
    return time.monotonic() - began


class ConnectionFloodTest(unittest.TestCase):
    PER_PEER = 30
    RESERVE = 30
    TOTAL = 130  # outside peers together hold at most TOTAL - RESERVE

    @classmethod
    def setUpClass(cls):
        cls.remote = netns_peer.enter_or_skip()
        raise_descriptor_limit(FLOOD + 2000)

    def start_service(self, **settings):
        """A service of this case's own: what an earlier flood left behind
        (connections the service has not seen end yet) counts nowhere."""
        service = lockout.ServiceInstance(lockout.users.PROGRAM, lockout.users.files(lockout.users.USERS),
                                          expect_ready=None, prefix="tuvo-user-")
        values = dict(maxConnectionsPerPeer=self.PER_PEER, reservedConnections=self.RESERVE,
                      maxConnections=self.TOTAL, **settings)
        for name, value in values.items():
            lockout.subprocess.run([lockout.users.REG_TOOL, "set", "SOFTWARE\\Orvane\\Tuvo\\Wexa\\conf",
                                    "TuvoServerSessionManager." + name, "dword", str(value)],
                                   env=service.env, check=True, timeout=HANG)
        service.start()
        self.addCleanup(service.stop)
        return service

    @staticmethod
    def refusal_records(service):
        return [line for line in service.log_text().splitlines() if "\ttoo many connections" in line]

    def refused(self, service):
        """The connections the refusal records count."""
        count = 0
        for line in self.refusal_records(service):
            repeated = re.search(r" repeated (\d+) times", line)
            count += int(repeated.group(1)) if repeated else 1
        return count

    def test_outside_floods_leave_the_installation_served(self):
        # (sources, connections the outside keeps): one address gets its
        # share; five addresses together stop at the outside's part of the
        # total, short of the reserve.
        cases = ((netns_peer.REMOTE_ADDRESSES[:1], self.PER_PEER),
                 (netns_peer.REMOTE_ADDRESSES[:5], self.TOTAL - self.RESERVE))
        for sources, share in cases:
            with self.subTest(sources=len(sources)):
                service = self.start_service()
                flood = Flood(self.remote, service.port, sources, FLOOD)
                self.addCleanup(flood.close)
                wait_for("the flood's connects", flood.connected, step=0.1)
                served_start(service.port)
                wait_for("the service to close all but %d of the flood" % share,
                         lambda: flood.count_ended() >= FLOOD - share, step=0.1)
                served_start(service.port)
                self.assertEqual(flood.count_ended(), FLOOD - share, "the share itself is kept")
                # Each burst's first refusal, then its counts: together they
                # make every refused connection, in a few records.
                wait_for("the counts of the bursts", lambda: self.refused(service) == FLOOD - share)
                self.assertLessEqual(len(self.refusal_records(service)), 4 * len(sources),
                                     "records per burst, not per connection")
                flood.close()

    def test_outside_connections_without_a_request_are_reset_soon(self):
        service = self.start_service(headerTimeout=300, sessionCheckInterval=50)
        flood = Flood(self.remote, service.port, netns_peer.REMOTE_ADDRESSES[:1], 3)
        self.addCleanup(flood.close)
        local = socket.create_connection(("127.0.0.1", service.port), timeout=HANG)
        self.addCleanup(local.close)
        wait_for("the outside connections to be reset", lambda: flood.count_ended() == 3, step=0.05)
        # This machine's silent connection has the idle time (a minute): it
        # is still there and served.
        local.sendall(lockout.START)
        self.assertIn(b"OK.START", Reader(local).head())
        log = service.log_text()
        reset = re.findall(r"Connection from outside the installation without a request reset\.\t(\d+)", log)
        self.assertEqual(sum(map(int, reset)), 3, "counted in records of the idle check, not one each")
        self.assertNotIn("[ERROR]", log)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
