#!/usr/bin/python3
"""tuvo.com.kd-109 against floods of connections, from raw sockets:
connections that never send anything are closed after the idle time, and
connections beyond the configured cap are refused at once with one WARN for
the burst; the service keeps answering afterwards."""
import os
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kd109_service_test as base  # noqa: E402  (takes the program arguments)

HANG = base.HANG
CONF_KEY = "SOFTWARE\\Orvane\\Tuvo\\tuvo.com.kd-109\\conf"
CAP = 4


def closed_by_peer(sock):
    """Waits (up to HANG) for the service to end the connection."""
    sock.settimeout(HANG)
    try:
        return sock.recv(1) == b""
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


class ConnectionLimitsTest(unittest.TestCase):
    end = base.Kd109ServiceTest.end
    notify_socket = base.Kd109ServiceTest.notify_socket
    log_text = base.Kd109ServiceTest.log_text
    start = base.Kd109ServiceTest.start

    def setUp(self):
        base.Kd109ServiceTest.setUp(self)
        base.install_configuration(self.root, self.ports, self.port, self.password)
        for name, value in (("TuvoServerSessionCommon.idleTimeout", 300),
                            ("TuvoServerSessionManager.sessionCheckInterval", 50),
                            ("TuvoServerSessionManager.maxConnections", CAP)):
            subprocess.run([base.REG, "set", CONF_KEY, name, "dword", str(value)], env=self.env, check=True,
                           timeout=HANG)
        ready = self.notify_socket(HANG)
        self.process = self.start()
        self.assertEqual(ready.recv(64), b"READY=1")

    def connect(self):
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=HANG)
        self.addCleanup(sock.close)
        return sock

    def test_silent_connections_are_closed_and_a_flood_is_capped(self):
        silent = [self.connect() for _ in range(CAP)]
        # Beyond the cap: refused at once (the idle time is far longer than
        # this connection's life would otherwise be).
        deadline = time.monotonic() + HANG
        refused = 0
        while refused < 3:
            self.assertLess(time.monotonic(), deadline)
            extra = self.connect()
            if closed_by_peer(extra):
                refused += 1
        # Those that never said anything are closed by the idle check.
        for sock in silent:
            self.assertTrue(closed_by_peer(sock))
        # The service still serves.
        deadline = time.monotonic() + HANG
        while True:
            sock = self.connect()
            sock.sendall(b'SSP/1.0 START property node="tuvo.com.kd-109[0]"\r\n\r\n')
            try:
                head = base.Reader(sock).message()
                break
            except (AssertionError, ConnectionResetError):
                self.assertLess(time.monotonic(), deadline)  # a slot not yet given back
        self.assertRegex(head, rb"^SSP/1\.0/\d+ OK\.START property")
        log = self.log_text()
        self.assertEqual(log.count("\ttoo many connections\t"), 1, log[-2000:])
        self.assertIn("\tconnections refused\t", log)
        self.assertIn("Idle connection without a session closed.", log)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
