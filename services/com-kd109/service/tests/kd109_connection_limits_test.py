#!/usr/bin/python3
"""tuvo.com.kd-109 against floods of connections, from raw sockets:
connections that never send anything are closed after the idle time, and
connections beyond the configured cap are refused at once with one WARN for
the burst; the service keeps answering afterwards. Payloads: only small
ones before START, a process-wide budget for those being received (beyond
it the connection ends with an ERROR record), and error answers without the
request's payload."""
import select
import socket
import subprocess
import sys
import time
import unittest

import kd109_service_test as base  # noqa: E402  (takes the program arguments)
from tuvo_testing.service import wait_ready
from tuvo_testing.waits import wait_for

HANG = base.HANG
CONF_KEY = "SOFTWARE\\Orvane\\Tuvo\\tuvo.com.kd-109\\conf"
CAP = 4
BUDGET_KB = 1024
START = b'SSP/1.0 START property node="tuvo.com.kd-109[0]"\r\n\r\n'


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

    def launch(self, idle_ms):
        for name, value in (("TuvoServerSessionCommon.idleTimeout", idle_ms),
                            ("TuvoServerSessionManager.sessionCheckInterval", 50),
                            ("TuvoServerSessionManager.maxConnections", CAP),
                            ("payloadBudgetKB", BUDGET_KB)):
            subprocess.run([base.REG, "set", CONF_KEY, name, "dword", str(value)], env=self.env, check=True,
                           timeout=HANG)
        ready = self.notify_socket(HANG)
        self.process = self.start()
        self.assertTrue(wait_ready(ready, self.process))

    def connect(self):
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=HANG)
        self.addCleanup(sock.close)
        return sock

    def refused(self):
        """A new connection is ended by the service: reset as soon as it
        is accepted (perhaps before the connect has returned here)."""
        try:
            sock = self.connect()
        except ConnectionResetError:
            return True
        return closed_by_peer(sock)

    def serves(self):
        """The answer to a START on a fresh connection, tried again while
        the service has not yet given back the slot of one that ended."""
        deadline = time.monotonic() + HANG
        while True:
            try:
                # A refusal may reset the connection before the connect
                # has returned here, as in refused().
                sock = self.connect()
                sock.sendall(START)
                return base.Reader(sock).head()
            except (EOFError, OSError):  # refused: closed, perhaps reset, before or after the request
                self.assertLess(time.monotonic(), deadline)

    def test_a_flood_beyond_the_cap_is_refused_with_one_warning(self):
        # No connection here ends for being idle, however long the flood
        # takes on a busy machine: a slot given back in the middle of it
        # would end the burst and make a second one.
        self.launch(idle_ms=600000)
        silent = [self.connect() for _ in range(CAP)]
        for _ in range(3):
            self.assertTrue(self.refused(), "a connection beyond the cap was taken")
        # One of the silent ones leaves: the service serves again.
        silent.pop().close()
        self.assertRegex(self.serves(), rb"^SSP/1\.0/\d+ OK\.START property")
        # The burst's first refusal, then its count once it is over.
        wait_for("the count of the burst", lambda: "\ttoo many connections repeated " in self.log_text())
        log = self.log_text()
        self.assertEqual(log.count("\ttoo many connections\t"), 1, log[-2000:])

    def test_silent_connections_are_closed(self):
        self.launch(idle_ms=300)
        silent = [self.connect() for _ in range(CAP)]
        for sock in silent:
            self.assertTrue(closed_by_peer(sock))
        self.assertRegex(self.serves(), rb"^SSP/1\.0/\d+ OK\.START property")
        self.assertIn("Idle connection without a session closed.", self.log_text())

    def started(self):
        sock = self.connect()
        sock.sendall(START)
        reader = base.Reader(sock)
        self.assertRegex(reader.head(), rb"^SSP/1\.0/\d+ OK\.START property")
        return sock, reader

    def test_payloads_are_bounded_before_start_and_in_total(self):
        self.launch(idle_ms=600000)  # no connection here ends for being idle
        # Before START: a payload over 64 KiB ends the connection.
        early = self.connect()
        early.sendall(b"SSP/1.0 GET property\r\n length=65537\r\n" + b"x" * 1000)
        self.assertTrue(closed_by_peer(early))
        # After START: up to the budget, which all connections share. Of two
        # connections each announcing 3/5 of it, the one that comes second
        # is ended; the other goes on.
        half = BUDGET_KB * 1024 * 3 // 5
        pair = [self.started(), self.started()]
        for sock, _ in pair:
            try:
                sock.sendall(b"SSP/1.0 BOGUS property\r\n length=%d\r\n" % half + b"y" * (half - 1))
            except (ConnectionResetError, BrokenPipeError):
                pass  # ended for the budget while its payload was still going out (the service was quick)
        readable, _, _ = select.select([sock for sock, _ in pair], [], [], HANG)
        self.assertEqual(len(readable), 1)
        self.assertTrue(closed_by_peer(readable[0]))
        holder, holder_reader = pair[1] if readable[0] is pair[0][0] else pair[0]
        # The holder completes its message: an unknown command comes back as
        # an error answer without the payload, and the session goes on.
        holder.sendall(b"y\r\n\r\n" + b'SSP/1.0 GET property name="lastTime"\r\n\r\n')
        self.assertRegex(holder_reader.head(), rb"^SSP/1\.0/\d+ BOGUS property\Z")
        self.assertRegex(holder_reader.head(), rb"^SSP/1\.0/\d+ OK\.GET property")
        # The budget was given back: the same payload now goes through.
        third, third_reader = self.started()
        third.sendall(b"SSP/1.0 BOGUS property\r\n length=%d\r\n" % half + b"z" * half + b"\r\n\r\n")
        self.assertRegex(third_reader.head(), rb"^SSP/1\.0/\d+ BOGUS property\Z")
        log = self.log_text()
        self.assertIn("\tmem error\t65537\t", log)
        self.assertIn("\tpayload budget\tmem error\t", log)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
