#!/usr/bin/python3
"""Who may change tuvo.com.kd-109's configuration through the interface
"property", seen from raw sockets with literal bytes: a client on another
address reads but cannot SET, SAVE, CHECK a password or find one by its
value; with the system password (a salted hash set through tuvo-reg) it
may; a configured system password binds local clients too; failed logins
hold the peer back."""
import ctypes
import re
import socket
import subprocess
import sys
import time
import unittest

import kd109_service_test as base  # noqa: E402  (takes the program arguments)
from tuvo_testing import ssp_raw
from tuvo_testing.service import wait_ready

HANG = base.HANG
SYSTEM_KEY = "SOFTWARE\\Orvane\\Tuvo"


def yescrypt(password):
    lib = ctypes.CDLL("libcrypt.so.1")
    lib.crypt_gensalt.restype = ctypes.c_char_p
    lib.crypt.restype = ctypes.c_char_p
    salt = lib.crypt_gensalt(b"$y$", 0, None, 0)
    return lib.crypt(password.encode(), salt).decode()


def outside_address():
    """An address of this machine that is not loopback, or None."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        try:
            probe.connect(("192.0.2.254", 9))
            address = probe.getsockname()[0]
        except OSError:
            return None
    return None if address.startswith("127.") else address


class PropertyAccessTest(unittest.TestCase):
    end = base.Kd109ServiceTest.end
    notify_socket = base.Kd109ServiceTest.notify_socket
    log_text = base.Kd109ServiceTest.log_text
    start = base.Kd109ServiceTest.start

    def setUp(self):
        base.Kd109ServiceTest.setUp(self)
        self.outside = outside_address()
        if self.outside is None:
            self.skipTest("no address other than loopback")
        base.install_configuration(self.root, self.ports, self.port, self.password)
        ready = self.notify_socket(HANG)
        self.process = self.start()
        self.assertTrue(wait_ready(ready, self.process))

    def client(self, address, login=None):
        client = ssp_raw.Connection(self.port, address=address)
        self.addCleanup(client.close)
        start = b'SSP/1.0 START property node="tuvo.com.kd-109[0]"'
        if login is not None:
            start += b' loginName="admin" loginPassword="' + login.encode() + b'"'
        client.started = client.ask_bytes(start + b"\r\n\r\n")
        return client

    def writes(self, client):
        """The answers to a SET, a password CHECK and a FIND by the password's value."""
        set_answer = client.ask_bytes(b'SSP/1.0 SET property path="/unitList/unit[0]/httpPort" value="9" '
                                      b'type="long"\r\n\r\n')
        check = client.ask_bytes(b'SSP/1.0 CHECK property name="password" path="/unitList/unit[0]/password" value="'
                                 + self.password.encode() + b'"\r\n\r\n')
        unit = re.search(rb'id=(-?\d+)',
                         client.ask_bytes(b'SSP/1.0 GET property name="id" path="/unitList/unit[0]"\r\n\r\n')).group(1)
        find = client.ask_bytes(b'SSP/1.0 FIND property sid=' + unit + b' rpath="password" value="'
                                + self.password.encode() + b'"\r\n\r\n')
        found = re.search(rb'id=(-?\d+)', find).group(1) != b"-1"
        return (re.search(rb"(OK|ERROR)\.SET", set_answer).group(0).decode(),
                re.search(rb"(OK|ERROR)\.CHECK", check).group(0).decode(), found)

    def test_only_the_system_password_or_a_local_client_may_write(self):
        remote = self.client(self.outside)
        self.assertRegex(remote.started, rb"^SSP/1\.0/\d+ OK\.START property")
        # Reads stay open; the stored password reads back empty.
        port = remote.ask_bytes(b'SSP/1.0 GET property name="value" path="/unitList/unit[0]/httpPort"\r\n\r\n')
        self.assertRegex(port, rb'OK\.GET property .*value=\d+')
        answer = remote.ask_bytes(b'SSP/1.0 GET property name="value" path="/unitList/unit[0]/password"\r\n\r\n')
        self.assertNotIn(self.password.encode(), answer)
        self.assertEqual(self.writes(remote), ("ERROR.SET", "ERROR.CHECK", False))
        self.assertRegex(remote.ask_bytes(b"SSP/1.0 SAVE property\r\n\r\n"), rb"ERROR\.SAVE property")
        # No system password configured: a local client may.
        self.assertEqual(self.writes(self.client("127.0.0.1")), ("OK.SET", "OK.CHECK", True))
        self.assertRegex(self.client(self.outside, login="any").started, rb"ERROR\.START property")

        subprocess.run([base.REG, "set", SYSTEM_KEY, "systemPassword", "string", yescrypt("sys-pw")],
                       env=self.env, check=True, timeout=HANG)
        self.assertEqual(self.writes(self.client("127.0.0.1")), ("ERROR.SET", "ERROR.CHECK", False))
        logged_in = self.client(self.outside, login="sys-pw")
        self.assertRegex(logged_in.started, rb"^SSP/1\.0/\d+ OK\.START property")
        # Logged in from elsewhere: changes and checks, but no search by a password.
        self.assertEqual(self.writes(logged_in), ("OK.SET", "OK.CHECK", False))
        self.assertEqual(self.writes(self.client("127.0.0.1", login="sys-pw")), ("OK.SET", "OK.CHECK", True))

        # Guessing: after a few failures even the right password is refused
        # for a while; the peer gets in again once the hold has passed.
        guesser = ssp_raw.Connection(self.port, address=self.outside)
        self.addCleanup(guesser.close)
        refused = 0
        while refused < 6:
            answer = guesser.ask_bytes(b'SSP/1.0 START property node="tuvo.com.kd-109[0]" loginPassword="guess"\r\n\r\n')
            self.assertRegex(answer, rb"ERROR\.START property")
            refused += 1
        right = b'SSP/1.0 START property node="tuvo.com.kd-109[0]" loginPassword="sys-pw"\r\n\r\n'
        self.assertRegex(guesser.ask_bytes(right), rb"ERROR\.START property")
        deadline = time.monotonic() + HANG
        while not re.search(rb"OK\.START", guesser.ask_bytes(right)):
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.1)
        self.assertNotIn(self.password, self.log_text())
        self.assertNotIn("sys-pw", self.log_text())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
