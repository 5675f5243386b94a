#!/usr/bin/python3
"""Runs tuvo.demo with its SSP service on a port the system chooses and talks
to it with raw sockets and literal bytes: KEEP gets no reply, an unknown
interface gets its request back with ERROR, LOGOUT gets OK.LOGOUT and an
orderly close, an idle connection is reset after the (shortened) idle time.
A capture of an exchange is read back by tshark (well-formed TCP) and the
SSP bytes in it by tuvo-ssp decode."""
import glob
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

DEMO = sys.argv.pop(1) if len(sys.argv) > 1 else "tuvo.demo"
REG = sys.argv.pop(1) if len(sys.argv) > 1 else "tuvo-reg"
SSP = sys.argv.pop(1) if len(sys.argv) > 1 else "tuvo-ssp"
CONF = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "conf")
CONF_KEY = "SOFTWARE\\Orvane\\Tuvo\\tuvo.demo\\conf"
HANG = 60  # seconds; only catches hangs

KEEP = b"SSP/1.0 KEEP service\r\n\r\n"
LOGOUT = b"SSP/1.0 LOGOUT service\r\n\r\n"
UNKNOWN = b'SSP/1.0 GET camera name="a b/c=d" level=3\r\n\r\n'


def session_of(reply):
    match = re.match(rb"SSP/1\.0/(\d+) ", reply)
    return int(match.group(1)) if match else None


def read_until(sock, end):
    data = b""
    while end not in data:
        chunk = sock.recv(65536)
        if not chunk:
            break
        data += chunk
    return data


def read_to_end(sock):
    """All bytes until the peer closes; True as second value for a reset."""
    data = b""
    try:
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                return data, False
            data += chunk
    except ConnectionResetError:
        return data, True


class DemoSspTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.TemporaryDirectory(prefix="tuvo-demo-ssp-")
        cls.env = dict(os.environ, TUVO_ROOT=cls.root.name)
        for name, value in (("TuvoServerSessionCommon.idleTimeout", 300),
                            ("TuvoServerSessionManager.sessionCheckInterval", 50)):
            subprocess.run([REG, "set", CONF_KEY, name, "dword", str(value)], env=cls.env, check=True, timeout=30)
        # The shipped configuration, with a port of its own (the log names it).
        shutil.copytree(CONF, os.path.join(cls.root.name, "opt/tuvo/conf"))
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        setting = os.path.join(cls.root.name, "var/opt/tuvo/conf")
        os.makedirs(setting)
        with open(os.path.join(setting, "tuvo.demo_patch.xml"), "w", newline="") as f:
            f.write('<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n'
                    f'\t<settingPort type="long" value="{port}"/>\r\n</values>\r\n')
        cls.demo = subprocess.Popen([DEMO], env=cls.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.port = cls.wait_for_port()

    @classmethod
    def tearDownClass(cls):
        if cls.demo.poll() is None:
            cls.demo.kill()
            cls.demo.wait()
        cls.root.cleanup()

    @classmethod
    def wait_for_port(cls):
        deadline = time.monotonic() + HANG
        pattern = re.compile(r"\tssp port\t\t(\d+)$", re.M)
        while time.monotonic() < deadline and cls.demo.poll() is None:
            for name in glob.glob(os.path.join(cls.root.name, "var/opt/tuvo/log/tuvo.demo-*.log")):
                with open(name, encoding="utf-8") as f:
                    match = pattern.search(f.read())
                if match:
                    return int(match.group(1))
            time.sleep(0.05)
        raise AssertionError("the demo did not report its SSP port")

    def connect(self):
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=HANG)
        self.addCleanup(sock.close)
        return sock

    def test_keep_unknown_interface_and_logout(self):
        sock = self.connect()
        sock.sendall(KEEP + UNKNOWN)
        reply = read_until(sock, b"\r\n\r\n")
        session = session_of(reply)
        self.assertIsNotNone(session, reply)
        # Nothing came for KEEP: the first bytes are the ERROR echo.
        self.assertEqual(reply, b"SSP/1.0/%d ERROR camera name=\"a b/c=d\" level=\"3\" "
                                b"error=\"unknown interface\"\r\n\r\n" % session)
        sock.sendall(LOGOUT)
        rest, reset = read_to_end(sock)
        self.assertEqual(rest, b"SSP/1.0/%d OK.LOGOUT service\r\n\r\n" % session)
        self.assertFalse(reset, "LOGOUT closes in order")

    def test_idle_connection_is_reset(self):
        sock = self.connect()
        sock.sendall(UNKNOWN)
        self.assertIsNotNone(session_of(read_until(sock, b"\r\n\r\n")))
        rest, reset = read_to_end(sock)
        self.assertEqual(rest, b"")
        self.assertTrue(reset, "an idle connection is reset")

    @unittest.skipUnless(shutil.which("tshark"), "tshark is needed")
    def test_capture_shows_well_formed_tcp_with_the_ssp_bytes(self):
        tmp = tempfile.mkdtemp(dir=self.root.name)
        pcap = os.path.join(tmp, "ssp.pcap")
        cap = subprocess.Popen(["tshark", "-q", "-i", "lo", "-f", "tcp port %d" % self.port, "-a", "duration:60",
                                "-w", pcap], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        announced = threading.Event()
        started = threading.Event()
        errors = []

        def watch():
            for line in cap.stderr:
                errors.append(line)
                if "Capturing on" in line:
                    announced.set()
                if "Capture started" in line:
                    started.set()

        watcher = threading.Thread(target=watch, daemon=True)
        watcher.start()
        if not announced.wait(30):
            cap.kill()
            cap.wait()
            self.skipTest("tshark cannot capture here: " + "".join(errors))
        if not started.wait(5):
            time.sleep(1.5)  # a tshark that does not say when it starts writing
        sock = self.connect()
        sock.sendall(KEEP + UNKNOWN + LOGOUT)
        replies, reset = read_to_end(sock)
        self.assertFalse(reset)
        time.sleep(0.5)  # let the last segments through the capture filter
        cap.send_signal(signal.SIGINT)
        cap.wait(timeout=30)
        watcher.join(timeout=5)
        cap.stderr.close()

        bad = subprocess.run(["tshark", "-r", pcap, "-Y", "_ws.malformed || _ws.expert.severity >= warning"],
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(bad.stdout.strip(), "", bad.stdout)
        streams = {}
        fields = subprocess.run(["tshark", "-r", pcap, "-Y", "tcp.len > 0", "-T", "fields", "-e", "tcp.srcport",
                                 "-e", "tcp.payload"], capture_output=True, text=True, timeout=60)
        for line in fields.stdout.splitlines():
            src, payload = line.split("\t")
            streams.setdefault(int(src) == self.port, b"")
            streams[int(src) == self.port] += bytes.fromhex(payload.replace(":", ""))
        self.assertEqual(streams[False], KEEP + UNKNOWN + LOGOUT)
        self.assertEqual(streams[True], replies)
        for data, commands in ((streams[False], ["KEEP", "GET", "LOGOUT"]),
                               (streams[True], ["ERROR", "OK.LOGOUT"])):
            decoded = subprocess.run([SSP, "decode", "--dialect", "framing"], input=data, capture_output=True,
                                     timeout=60)
            self.assertEqual(decoded.returncode, 0, decoded.stderr)
            text = decoded.stdout.decode()
            for command in commands:
                self.assertIn(command, text)

    def test_zz_sigterm_ends_the_demo(self):
        self.demo.send_signal(signal.SIGTERM)
        self.assertEqual(self.demo.wait(timeout=HANG), 0)


if __name__ == "__main__":
    result = unittest.main(argv=sys.argv[:1], verbosity=2, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
