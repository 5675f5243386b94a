#!/usr/bin/python3
"""One peer cannot take every connection of a service: idle connections from
another host (a second network namespace over a veth pair) beyond the
per-peer bound ("TuvoServerSessionManager.maxConnectionsPerPeer") are closed
at once, while a client of this machine is still served; once the peer
closes one, it may connect again. The service is tuvo.user (Wexa).

usage: connection_limit_test.py WEXA TUVO_CONF TUVO_REG SSP_RAW_DIR"""
import os
import socket
import subprocess
import sys
import unittest

import user_lockout_test as lockout  # noqa: E402  (takes the program arguments)
from tuvo_testing.ssp_raw import Reader
from tuvo_testing.waits import HANG, wait_for

PER_PEER = 5


class ConnectionLimitTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.remote = lockout.netns_peer.enter_or_skip()
        service = lockout.ServiceInstance(lockout.users.PROGRAM, lockout.users.files(lockout.users.USERS),
                                          expect_ready=None, prefix="tuvo-user-")
        subprocess.run([lockout.users.REG_TOOL, "set", "SOFTWARE\\Orvane\\Tuvo\\Wexa\\conf",
                        "TuvoServerSessionManager.maxConnectionsPerPeer", "dword", str(PER_PEER)],
                       env=service.env, check=True, timeout=HANG)
        lockout.admit_remote(service.env)
        service.start()
        cls.service = service

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def closed_at_once(self, sock):
        """True when the service closes the connection (no START sent)."""
        sock.settimeout(HANG)
        try:
            return sock.recv(1) == b""
        except ConnectionResetError:
            return True

    def started(self, sock):
        sock.sendall(lockout.START)
        return b"OK.START" in Reader(sock).head()

    def test_one_peer_cannot_take_every_connection(self):
        idle = [self.remote.connect(self.service.port, HANG) for _ in range(PER_PEER)]
        for sock in idle:
            self.addCleanup(sock.close)
        self.assertTrue(self.started(idle[0]), "within the bound the peer is served")
        extra = self.remote.connect(self.service.port, HANG)
        self.addCleanup(extra.close)
        self.assertTrue(self.closed_at_once(extra), "beyond the bound the connection is closed")
        local = socket.create_connection(("127.0.0.1", self.service.port), timeout=HANG)
        self.addCleanup(local.close)
        self.assertTrue(self.started(local), "another peer is still served")
        idle.pop().close()
        def served_again():
            # Refused ones are reset as soon as they are accepted, which
            # may be before the connect has returned here.
            try:
                again = self.remote.connect(self.service.port, HANG)
                self.addCleanup(again.close)
                return self.started(again)
            except (EOFError, OSError):
                return False
        wait_for("the peer to get a connection back", served_again, step=0.1)
        self.assertIn("too many connections of one peer", self.service.log_text())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
