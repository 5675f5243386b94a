#!/usr/bin/python3
"""The hold-back of failed property logins is the installation's, not each
service process's: two service processes on one settings store (two
tuvo.user programs, as two of the installation's services) count the
failures of one peer together, so a guesser does not get five free tries
from every service; a success at either clears the count for both, and the
right password from another host (a second network namespace over a veth
pair) is never held back by it; a held-back guesser's attempts are logged
once per burst with their count. Requests are literal bytes.

usage: login_holdback_test.py WEXA TUVO_CONF TUVO_REG"""
import collections
import math
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

import user_lockout_test as lockout  # noqa: E402  (takes the program arguments)
from tuvo_testing.service import yescrypt
from tuvo_testing.ssp_raw import Reader
from tuvo_testing.waits import HANG, wait_for

users = lockout.users
SYSTEM_PASSWORD = "sys-" + os.urandom(4).hex()
GUESSES = 400  # attempts of a guesser that is held back
HOLD_BACK_KEY = "SOFTWARE\\Orvane\\Tuvo\\loginHoldBack"
START = b'SSP/1.0 START property node="tuvo.user[0]" loginName="admin" loginPassword="%s"\r\n\r\n'


class SharedHoldBackTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.remote = lockout.netns_peer.enter_or_skip()
        cls.first = lockout.ServiceInstance(users.PROGRAM, users.files(users.USERS), expect_ready=None,
                                            prefix="tuvo-hold-")
        cls.second = lockout.ServiceInstance(users.PROGRAM, users.files(users.USERS), expect_ready=None,
                                             prefix="tuvo-hold-")
        # One settings store for both, as for the services of one installation.
        store = os.path.join(cls.second.root, "etc/opt/tuvo/registry")
        shutil.rmtree(store)
        os.symlink(os.path.join(cls.first.root, "etc/opt/tuvo/registry"), store)
        cls.reg("set", "SOFTWARE\\Orvane\\Tuvo", "systemPassword", "string", yescrypt(SYSTEM_PASSWORD))
        cls.first.start()
        try:
            cls.second.start()
        except BaseException:
            cls.first.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.second.stop()
        cls.first.stop()

    def setUp(self):
        self.reg("del", HOLD_BACK_KEY)  # each case counts from nothing

    @classmethod
    def reg(cls, *args):
        return subprocess.run([users.REG_TOOL, *args], env=cls.first.env, capture_output=True, text=True,
                              timeout=HANG)

    def login(self, sock, password):
        self.addCleanup(sock.close)
        sock.sendall(START % password.encode())
        return b" OK.START property" in Reader(sock).head()

    def counts(self):
        """{peer: failures} as the store holds them."""
        listed = self.reg("list", HOLD_BACK_KEY)
        counts = {}
        for line in listed.stdout.splitlines():
            name, value = line.split("=", 1)
            counts[name.strip('"')] = int(value.strip('"').split()[0])
        return counts

    def test_failures_count_across_the_installations_services(self):
        for service in (self.first, self.first, self.first, self.second, self.second):
            self.assertFalse(self.login(service.connect().sock, "wrong"))
        counts = self.counts()
        self.assertEqual(list(counts.values()), [5], f"one peer, five failures at two services: {counts}")
        self.assertTrue(self.login(self.remote.connect(self.second.port, HANG), SYSTEM_PASSWORD),
                        "another host is not held back by this one's failures")
        self.assertTrue(self.login(self.first.connect().sock, SYSTEM_PASSWORD), "five failures are free")
        self.assertEqual(self.counts(), {}, "the success cleared the count for both services")

    def test_a_guesser_elsewhere_never_holds_this_machine_back(self):
        for service in (self.first, self.second) * 4:
            self.assertFalse(self.login(self.remote.connect(service.port, HANG), "wrong"))
        self.assertFalse(self.login(self.remote.connect(self.first.port, HANG), SYSTEM_PASSWORD),
                         "the guesser's host is held back")
        for service in (self.first, self.second):
            self.assertTrue(self.login(service.connect().sock, SYSTEM_PASSWORD), "this machine is not")
        self.assertEqual(list(self.counts()), [lockout.netns_peer.REMOTE_ADDRESS], "the guesser is still counted")

    def test_a_held_back_guesser_is_logged_once_per_burst(self):
        service = self.first
        self.addCleanup(self.reg, "del", HOLD_BACK_KEY)

        def log_lines():
            folder = os.path.join(service.data, "log")
            found = []
            for name in sorted(n for n in os.listdir(folder) if n.endswith(".log")):
                with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                    found += f.read().splitlines()
            return found
        before = len(log_lines())
        began = time.monotonic()
        for _ in range(GUESSES):  # the first five are free failures, the rest held back
            with service.connect().sock as sock:
                sock.sendall(START % b"wrong")
                self.assertIn(b" ERROR.START property", Reader(sock).head())
        seconds = time.monotonic() - began
        # Refused while checked, held back (unchecked) while paused.
        refused = re.compile(r"\t\[WARN\]\t.*\tlogin (?:refused|held back)\t127\.0\.0\.1(?: repeated (\d+) times)?$")

        def lines():
            return log_lines()[before:]

        def counted():
            found = [refused.search(line) for line in lines()]
            return sum(int(m.group(1)) if m.group(1) else 1 for m in found if m)
        wait_for("every attempt counted", lambda: counted() >= GUESSES)
        self.assertEqual(counted(), GUESSES)
        # No record of any kind is written once per attempt.
        kinds = collections.Counter("\t".join(line.split("\t")[3:4] + line.split("\t")[7:]) for line in lines())
        most = 2 + math.ceil(seconds / 10)
        self.assertEqual([(kind, n) for kind, n in kinds.items() if n > most], [], f"{GUESSES} attempts in {seconds:.1f} s")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
