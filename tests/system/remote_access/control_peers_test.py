#!/usr/bin/python3
"""Control and stream requests only from the installation's own networks,
and floods of bad requests that cannot flood the log.

tuvo.com.kd-109 runs on its sample configuration in a network namespace of
the test's own; the remote host is a second namespace over a veth pair
(addresses from 198.18.0.0/15). A camera-control, event or stream START from
the remote host is refused with ERROR.START until the remote network is
named in the setting "installationNetworks"; from loopback it is taken; the
interface "property" keeps its own rules. Floods of one client (20,000
pipelined bad requests, 2,000 connections opened, sent a bad request and
reset) write one record per burst of each kind and summaries that count
every repeat. Requests are literal bytes.

usage: control_peers_test.py TUVO_COM_KD109 TUVO_REG"""
import math
import os
import struct
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from tuvo_testing import netns_peer
from tuvo_testing.service import notify_socket, wait_ready
from tuvo_testing.ssp_raw import Reader
from tuvo_testing.waits import HANG, wait_for

KD109, REG = (os.path.abspath(p) for p in sys.argv[1:3])
del sys.argv[1:3]
TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
SAMPLE = os.path.join(TOP, "services/com-kd109/sample")
SYSTEM_KEY = "SOFTWARE\\Orvane\\Tuvo"
CHANNEL = b"tuvo.com.kd-109[0]/unit[1]/ch[0]"
STARTS = (
    b'SSP/1.0 START control.camera node="%s"\r\n\r\n' % CHANNEL,
    b'SSP/1.0 START control.event node="%s"\r\n\r\n' % CHANNEL,
    b'SSP/1.0 START stream.video.jpeg node="%s" rate=1\r\n\r\n' % CHANNEL,
)
PROPERTY_START = b'SSP/1.0 START property node="tuvo.com.kd-109[0]"\r\n\r\n'
UNKNOWN_SERVICE = b'SSP/1.0 START property node="%s"\r\n\r\n'
FLOOD = 20000
BATCH = 100       # requests sent before their answers are read
CHURN = 2000      # connections opened, used once and reset
RESET = "WSAECONNRESET(The virtual circuit was reset by the remote side executing a hard or abortive close. )"


def sample_port():
    with open(os.path.join(SAMPLE, "conf", "tuvo.discovery_config.xml"), encoding="cp932") as f:
        text = f.read()
    return int(re.search(r'<name value="tuvo.com.kd-109"/>.*?<port type="long" value="(\d+)"/>', text, re.S).group(1))


class ControlPeersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.remote = netns_peer.enter_or_skip()
        cls.temp = tempfile.TemporaryDirectory(prefix="tuvo-peers-")
        cls.root = cls.temp.name
        shutil.copytree(os.path.join(SAMPLE, "conf"), os.path.join(cls.root, "opt/tuvo/conf"))
        shutil.copytree(os.path.join(SAMPLE, "setting"), os.path.join(cls.root, "var/opt/tuvo/conf"))
        cls.env = dict(os.environ, TUVO_ROOT=cls.root)
        notify = notify_socket(os.path.join(cls.root, "notify"))
        cls.process = subprocess.Popen([KD109], env=dict(cls.env, NOTIFY_SOCKET=os.path.join(cls.root, "notify")),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            if not wait_ready(notify, cls.process):
                raise AssertionError("tuvo.com.kd-109 not ready")
        except BaseException:
            cls.tearDownClass()
            raise
        finally:
            notify.close()
        cls.port = sample_port()

    @classmethod
    def tearDownClass(cls):
        if cls.process.poll() is None:
            cls.process.kill()
        cls.process.wait()
        cls.temp.cleanup()

    def networks(self, value):
        if value is None:
            subprocess.run([REG, "del", SYSTEM_KEY, "installationNetworks"], env=self.env, timeout=HANG,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        else:
            subprocess.run([REG, "set", SYSTEM_KEY, "installationNetworks", "string", value], env=self.env,
                           check=True, timeout=HANG)

    def log_lines(self):
        folder = os.path.join(self.root, "var/opt/tuvo/log")
        lines = []
        for name in sorted(n for n in os.listdir(folder) if n.endswith(".log")) if os.path.isdir(folder) else []:
            with open(os.path.join(folder, name), "rb") as f:
                lines += f.read().decode("utf-8").splitlines()
        return lines

    def answer(self, sock, request):
        self.addCleanup(sock.close)
        sock.sendall(request)
        return Reader(sock).head()

    def local(self):
        return socket.create_connection(("127.0.0.1", self.port), timeout=HANG)

    def test_control_and_stream_starts_only_from_the_installation(self):
        self.addCleanup(self.networks, None)
        for networks, remote_taken in ((None, False), ("192.0.2.0/24", False), ("192.0.2.0/24;198.18.0.0/30", True)):
            self.networks(networks)
            for request in STARTS:
                what = f"{request.split(b' ')[2].decode()} with installationNetworks={networks}"
                remote = self.answer(self.remote.connect(self.port, HANG), request)
                if remote_taken:
                    self.assertIn(b" OK.START ", remote, what)
                else:
                    self.assertIn(b" ERROR.START ", remote, what)
                    self.assertIn(b'cause="peer outside the installation"', remote, what)
                self.assertIn(b" OK.START ", self.answer(self.local(), request), what + " from loopback")
            self.assertIn(b" OK.START property", self.answer(self.remote.connect(self.port, HANG), PROPERTY_START),
                          "the property interface keeps its own rules")
        self.assertTrue(any("START from outside the installation refused" in line and "[WARN]" in line
                            for line in self.log_lines()))

    def flood(self, sock, request):
        """Sends FLOOD copies of the request, BATCH at a time, reading each
        batch's answers before the next (a reader that falls more than the
        transport's send queue behind is cut off, as it should be); the
        seconds it took."""
        sock.settimeout(HANG)
        self.addCleanup(sock.close)
        began = time.monotonic()
        answers, tail = 0, b""
        while answers < FLOOD:
            sock.sendall(request * BATCH)
            wanted = answers + BATCH
            while answers < wanted:
                chunk = sock.recv(1 << 20)
                self.assertTrue(chunk, f"connection closed after {answers} answers")
                data = tail + chunk
                # The 6 bytes kept hold no whole "SSP/1.0": nothing is counted twice.
                answers += data.count(b"SSP/1.0")
                tail = data[-6:]
        return time.monotonic() - began

    def churn(self, request):
        """CHURN connections from loopback, each sending the request, reading
        its answer and ending with a reset; the seconds it took."""
        began = time.monotonic()
        for _ in range(CHURN):
            sock = self.local()
            try:
                sock.sendall(request)
                self.assertIn(b"START", Reader(sock).head())
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            finally:
                sock.close()
        return time.monotonic() - began

    def records(self, before, level, subject, message):
        """The records of one kind written since line `before`: (line, repeats
        or None for a record written as it is)."""
        pattern = re.compile(r"\t%s\t.*\t%s\t%s(?:\t-?\d+)?(?: repeated (\d+) times)?$" % (
            re.escape(level), re.escape(subject), re.escape(message)))
        found = (pattern.search(line) for line in self.log_lines()[before:])
        return [int(m.group(1)) if m.group(1) else None for m in found if m]

    def assert_counted_per_burst(self, before, seconds, kind, count):
        """Every one of `count` records of the kind (level, subject, message)
        is written or counted: the first as it is, then at most a summary per
        interval (10 s) while they last and one at the end."""
        def counted():
            found = self.records(before, *kind)
            return sum(1 for r in found if r is None) + sum(r for r in found if r is not None)
        # The last count comes once the burst has been quiet for an interval
        # and the server's periodic check has run.
        wait_for(f"every {kind[2]} counted", lambda: counted() >= count)
        found = self.records(before, *kind)
        self.assertEqual(counted(), count, kind)
        self.assertIsNone(found[0], "the first record is written as it is")
        self.assertEqual(sum(1 for r in found if r is None), 1, "one burst: no quiet interval within it")
        self.assertLessEqual(len(found), 2 + math.ceil(seconds / 10), f"{len(found)} records in {seconds:.1f} s")

    def test_a_flood_of_bad_requests_is_logged_once_per_burst_with_its_count(self):
        self.addCleanup(self.networks, None)
        self.networks(None)
        cases = (
            ("unknown interface from loopback", self.local, b'SSP/1.0 START nothing node="x"\r\n\r\n',
             ("[ERROR]", "TuvoServerSessionCommon", "Recv")),
            ("START from outside", lambda: self.remote.connect(self.port, HANG), STARTS[0],
             ("[WARN]", netns_peer.REMOTE_ADDRESS, "START from outside the installation refused")),
            # A record of a service object, which knows nothing of the peer.
            ("property START of an unknown service", self.local, UNKNOWN_SERVICE % b"x",
             ("[ERROR]", "", "config not found:x")),
        )
        for what, connect, request, kind in cases:
            with self.subTest(what):
                before = len(self.log_lines())
                seconds = self.flood(connect(), request)
                self.assert_counted_per_burst(before, seconds, kind, FLOOD)

    def test_connections_churned_by_one_client_are_logged_once_per_burst(self):
        before = len(self.log_lines())
        # A service name of its own: the flood's burst may not have ended yet.
        seconds = self.churn(UNKNOWN_SERVICE % b"y")
        self.assert_counted_per_burst(before, seconds, ("[ERROR]", "", "config not found:y"), CHURN)
        # The resets the server sees (most of them) are counted the same way.
        resets = self.records(before, "[ERROR]", "", RESET)
        self.assertLessEqual(len(resets), 2 + math.ceil(seconds / 10), f"{len(resets)} reset records")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
