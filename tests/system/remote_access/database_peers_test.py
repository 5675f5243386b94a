#!/usr/bin/python3
"""tuvo.database.sorn takes alarm inserts and maintenance only from the
installation: a client on another host (a second network namespace over a
veth pair) gets no control session (ERROR.START) and stores nothing, until
its network is named in the installation's setting "installationNetworks";
local clients may as before. A flood of inserts from one client of the
installation holds another client's alarm back by no more than a request,
and the requests it loses are logged once per burst with their count.
Requests are literal bytes.

usage: database_peers_test.py TUVO_DATABASE TUVO_REG SSP_RAW_DIR"""
import math
import os
import re
import subprocess
import sys
import threading
import time
import unittest

ARGS = sys.argv[1:3]
del sys.argv[1:3]
from tuvo_testing import netns_peer
from tuvo_testing.service import ServiceInstance
from tuvo_testing.ssp_raw import Reader
from tuvo_testing.waits import HANG, wait_for

sys.argv[1:1] = ARGS  # the database service test's module reads the same arguments
import database_service_test as database  # noqa: E402

START = b'SSP/1.0 START control.database node="tuvo.database.sorn[0]"\r\n\r\n'
INSERT = (b'SSP/1.0 EXECUTE control.database command="insert" LiveNode="%s" AlarmNode="in1" '
          b'UTCTime="20240101000000000"\r\n\r\n')
FLOOD = 2000  # inserts of one client, twice what the service keeps waiting
SELECT = (b'SSP/1.0 EXECUTE control.database command="select" strQueryID="q1" '
          b'strQuery="SELECT * FROM alarm" nMaxRow=10\r\n\r\n')


class DatabasePeersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.remote = netns_peer.enter_or_skip()
        cls.service = ServiceInstance(database.PROGRAM, database.files(), expect_ready=None, prefix="tuvo-db-")
        database.today_maintained(cls.service.root)
        cls.service.start()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def client(self, sock):
        self.addCleanup(sock.close)
        reader = Reader(sock)
        sock.sendall(START)
        self.assertRegex(reader.head(), rb"OK\.START control\.database")
        return sock, reader

    def ask(self, client, request):
        client[0].sendall(request)
        return re.search(rb"(OK|ERROR)\.EXECUTE", client[1].head()).group(0).decode()

    def rows(self, node):
        # The service may be writing: the tool waits for its lock.
        return database.sqlite(os.path.join(self.service.data, "db", "Sorn_alarm.db"), ".timeout 10000",
                               f"SELECT count(*) FROM alarm WHERE LiveNode='{node}';").strip()

    def test_inserts_and_maintenance_only_from_the_installation(self):
        outside = self.remote.connect(self.service.port, HANG)
        self.addCleanup(outside.close)
        outside.sendall(START)
        self.assertRegex(Reader(outside).head(), rb"ERROR\.START control\.database",
                         "no session at all for a host outside the installation")
        self.assertEqual(self.rows("forged"), "0")
        local = self.client(self.service.connect().sock)
        self.assertEqual(self.ask(local, INSERT % b"local"), "OK.EXECUTE")
        self.assertEqual(self.rows("local"), "1")

        subprocess.run([database.REG, "set", "SOFTWARE\\Orvane\\Tuvo", "installationNetworks", "string",
                        "192.0.2.0/24;198.18.0.0/30"], env=self.service.env, check=True, timeout=HANG)
        remote = self.client(self.remote.connect(self.service.port, HANG))
        self.assertEqual(self.ask(remote, INSERT % b"ours"), "OK.EXECUTE", "a network of the installation")
        self.assertEqual(self.rows("ours"), "1")
        self.assertEqual(self.ask(remote, SELECT), "OK.EXECUTE")
        self.assertIn("START from outside the installation refused", self.service.log_text())

    def test_a_flood_of_inserts_does_not_hold_back_another_clients_alarm(self):
        flood = self.client(self.service.connect().sock)
        answers = []  # the flood's answers in order: "OK" or "ERROR"

        def read():
            try:
                while len(answers) < FLOOD:
                    answers.append(re.search(rb"(OK|ERROR)\.EXECUTE", flood[1].head()).group(1).decode())
            except (OSError, AttributeError, EOFError, AssertionError):
                pass  # closed by the test's end
        threading.Thread(target=read, daemon=True).start()
        began = time.monotonic()
        flood[0].sendall(INSERT % b"flood" * FLOOD)
        # The queue is full once requests are pushed out (answered at once).
        wait_for("the flood queued", lambda: "ERROR" in answers)
        alarm = self.client(self.service.connect().sock)
        stored_before = int(self.rows("flood"))
        self.assertEqual(self.ask(alarm, INSERT % b"alarm"), "OK.EXECUTE")
        self.assertLessEqual(int(self.rows("flood")) - stored_before, 2,
                             "the alarm waited for no more than the flood's request in hand and one more")
        self.assertEqual(self.rows("alarm"), "1")
        seconds = time.monotonic() - began

        def pushed():
            return [line for line in self.service.log_text().splitlines()
                    if "request queue full, oldest request refused" in line]
        wait_for("the pushed-out requests logged", lambda: pushed())
        self.assertLessEqual(len(pushed()), 2 + math.ceil(seconds / 10), "once per burst with the count")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
