#!/usr/bin/python3
"""tuvo.user (program Wexa) against a guesser on another host: failed checks
from there pause that host's checks of the name, while the right password
from this machine is still accepted at once. The guesser's host is a second
network namespace over a veth pair, inside the installation's networks (a
console of its own); requests are literal bytes.

usage: user_lockout_test.py WEXA TUVO_CONF TUVO_REG"""
import os
import re
import subprocess
import sys
import unittest

ARGS = sys.argv[1:4]
del sys.argv[1:4]
from tuvo_testing import netns_peer
from tuvo_testing.service import ServiceInstance
from tuvo_testing.ssp_raw import Reader
from tuvo_testing.waits import HANG

sys.argv[1:1] = ARGS  # the user service test's module reads the same arguments
import user_service_test as users  # noqa: E402

START = b'SSP/1.0 START control.user node="tuvo.user[0]/user"\r\n\r\n'
CHECK = b'SSP/1.0 EXECUTE control.user command="authorization" name="guest" password="%s"\r\n\r\n'


def admit_remote(env):
    """Names the remote host's network in "installationNetworks": control
    STARTs from elsewhere are refused before any check."""
    subprocess.run([users.REG_TOOL, "set", "SOFTWARE\\Orvane\\Tuvo", "installationNetworks", "string",
                    netns_peer.REMOTE_ADDRESS + "/30"], env=env, check=True, timeout=HANG)


class UserLockoutTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.remote = netns_peer.enter_or_skip()
        cls.service = ServiceInstance(users.PROGRAM, users.files(users.USERS), expect_ready=None, prefix="tuvo-user-")
        # A long first pause: the checks right after the guesses fall into it
        # however busy the machine is.
        subprocess.run([users.REG_TOOL, "set", "SOFTWARE\\Orvane\\Tuvo\\Wexa\\conf", "WexaObjectUserCtrl.firstPause",
                        "dword", "30000"], env=cls.service.env, check=True, timeout=HANG)
        admit_remote(cls.service.env)
        cls.service.start()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def check(self, sock, password):
        sock.sendall(CHECK % password)
        return re.search(rb"(OK|ERROR)\.EXECUTE", Reader(sock).head()).group(0).decode()

    def started(self, sock):
        self.addCleanup(sock.close)
        sock.sendall(START)
        self.assertRegex(Reader(sock).head(), rb"OK\.START control\.user")
        return sock

    def test_a_guesser_elsewhere_does_not_lock_the_user_out(self):
        # Each guess on a connection of its own: only the name counts them.
        for guess in (b"a", b"b", b"c"):
            guesser = self.started(self.remote.connect(self.service.port, HANG))
            self.assertEqual(self.check(guesser, guess), "ERROR.EXECUTE")
        guesser = self.started(self.remote.connect(self.service.port, HANG))
        self.assertEqual(self.check(guesser, b"guest-pw"), "ERROR.EXECUTE", "the guesser's host is paused")
        local = self.started(self.service.connect().sock)
        self.assertEqual(self.check(local, b"guest-pw"), "OK.EXECUTE", "the user from this machine is not")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
