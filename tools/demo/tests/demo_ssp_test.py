#!/usr/bin/python3
"""Runs tuvo.demo with its SSP service on a port the system chooses and talks
to it with raw sockets and literal bytes: KEEP gets no reply, an unknown
interface gets its request back with ERROR, LOGOUT gets OK.LOGOUT and an
orderly close, an idle connection is reset after the (shortened) idle time.
A capture of an exchange is read back by tshark (well-formed TCP) and the
SSP bytes in it by tuvo-ssp decode.

TUVO_DEMO_TRANSPORT_TYPE sets "TuvoServerSocket.transportSocketType" (6: the
TCP-SSP transport); with it, the same exchange is also captured against a
second demo on the default transport, and the bytes on the wire compared."""
import glob
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from tuvo_testing.capture import LoopbackCapture, capture_refusal
from tuvo_testing.ports import free_port
from tuvo_testing.waits import HANG

DEMO = sys.argv.pop(1) if len(sys.argv) > 1 else "tuvo.demo"
REG = sys.argv.pop(1) if len(sys.argv) > 1 else "tuvo-reg"
SSP = sys.argv.pop(1) if len(sys.argv) > 1 else "tuvo-ssp"
CONF = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "conf")
CONF_KEY = "SOFTWARE\\Orvane\\Tuvo\\tuvo.demo\\conf"
TRANSPORT_TYPE = os.environ.get("TUVO_DEMO_TRANSPORT_TYPE")

KEEP = b"SSP/1.0 KEEP service\r\n\r\n"
LOGOUT = b"SSP/1.0 LOGOUT service\r\n\r\n"
UNKNOWN = b'SSP/1.0 GET camera name="a b/c=d" level=3\r\n\r\n'
# A byte 0xE3 in an unquoted word: the TCP-SSP transport keeps it in the
# word, the framing transport ends the word there (and drops the bare "cd"
# before CR LF), so the echoed parameter differs.
HIGH = b"SSP/1.0 GET camera name=ab\xe3cd\r\n\r\n"
# Where the wire bytes of the two transports may differ, and how.
DOCUMENTED_DIFFERENCES = {
    "session number": "each connection draws its own",
    "high bytes in words": (b'name="ab\xe3cd"', b'name="ab"'),
}


def start_demo(root, transport_type):
    env = dict(os.environ, TUVO_ROOT=root)
    settings = [("TuvoServerSessionCommon.idleTimeout", 300),
                ("TuvoServerSessionManager.sessionCheckInterval", 50)]
    if transport_type is not None:
        settings.append(("TuvoServerSocket.transportSocketType", int(transport_type)))
    for name, value in settings:
        subprocess.run([REG, "set", CONF_KEY, name, "dword", str(value)], env=env, check=True, timeout=30)
    # The shipped configuration, with a port of its own (the log names it).
    shutil.copytree(CONF, os.path.join(root, "opt/tuvo/conf"))
    port = free_port()
    setting = os.path.join(root, "var/opt/tuvo/conf")
    os.makedirs(setting)
    with open(os.path.join(setting, "tuvo.demo_patch.xml"), "w", newline="") as f:
        f.write('<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n'
                f'\t<settingPort type="long" value="{port}"/>\r\n</values>\r\n')
    demo = subprocess.Popen([DEMO], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return demo, wait_for_port(root, demo)


def wait_for_port(root, demo):
    deadline = time.monotonic() + HANG
    pattern = re.compile(r"\tssp port\t\t(\d+)$", re.M)
    while time.monotonic() < deadline and demo.poll() is None:
        for name in glob.glob(os.path.join(root, "var/opt/tuvo/log/tuvo.demo-*.log")):
            with open(name, encoding="utf-8") as f:
                match = pattern.search(f.read())
            if match:
                return int(match.group(1))
        time.sleep(0.05)
    raise AssertionError("the demo did not report its SSP port")


def stop(process):
    if process.poll() is None:
        process.kill()
        process.wait()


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



def captured_streams(pcap, port):
    """The TCP payload a capture holds: (what the client sent, what the server sent)."""
    streams = {}
    fields = subprocess.run(["tshark", "-r", pcap, "-Y", "tcp.len > 0", "-T", "fields", "-e", "tcp.srcport",
                             "-e", "tcp.payload"], capture_output=True, text=True, timeout=60)
    for line in fields.stdout.splitlines():
        src, payload = line.split("\t")
        streams.setdefault(int(src) == port, b"")
        streams[int(src) == port] += bytes.fromhex(payload.replace(":", ""))
    return streams.get(False, b""), streams.get(True, b"")

class DemoSspTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.TemporaryDirectory(prefix="tuvo-demo-ssp-")
        cls.demo, cls.port = start_demo(cls.root.name, TRANSPORT_TYPE)

    @classmethod
    def tearDownClass(cls):
        stop(cls.demo)
        cls.root.cleanup()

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

    def capture(self, port, requests):
        """The bytes each side put on the wire in one exchange, read back from
        a tshark capture: (client stream, server stream, replies read)."""
        refusal = capture_refusal()
        if refusal:
            self.skipTest(refusal)
        tmp = tempfile.mkdtemp(dir=self.root.name)
        pcap = os.path.join(tmp, "ssp.pcap")
        cap = LoopbackCapture(port, pcap, 60)
        if not cap.announced.wait(30):
            cap.stop()
            self.skipTest("tshark cannot capture here: " + "".join(cap.errors))
        if not cap.started.wait(5):
            time.sleep(1.5)  # a tshark that does not say when it starts writing
        sock = socket.create_connection(("127.0.0.1", port), timeout=HANG)
        self.addCleanup(sock.close)
        sock.sendall(requests)
        replies, reset = read_to_end(sock)
        self.assertFalse(reset)
        # The capture file is readable while tshark writes it: stop once both
        # directions are whole (a deadline only catches a hang).
        deadline = time.monotonic() + HANG
        while time.monotonic() < deadline and captured_streams(pcap, port) != (requests, replies):
            time.sleep(0.05)
        cap.stop(timeout=30)

        bad = subprocess.run(["tshark", "-r", pcap, "-Y", "_ws.malformed || _ws.expert.severity >= warning"],
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(bad.stdout.strip(), "", bad.stdout)
        sent, received = captured_streams(pcap, port)
        return sent, received, replies

    @unittest.skipUnless(shutil.which("tshark"), "tshark is needed")
    def test_capture_shows_well_formed_tcp_with_the_ssp_bytes(self):
        sent, received, replies = self.capture(self.port, KEEP + UNKNOWN + LOGOUT)
        streams = {False: sent, True: received}
        self.assertEqual(streams[False], KEEP + UNKNOWN + LOGOUT)
        self.assertEqual(streams[True], replies)
        for data, commands in ((streams[False], ["KEEP", "GET", "LOGOUT"]),
                               (streams[True], ["ERROR", "OK.LOGOUT"])):
            decoded = subprocess.run([SSP, "decode", "--dialect", "framing"], input=data, capture_output=True,
                                     timeout=60, env=dict(os.environ, TUVO_ROOT=self.root.name))
            self.assertEqual(decoded.returncode, 0, decoded.stderr)
            text = decoded.stdout.decode()
            for command in commands:
                self.assertIn(command, text)

    @unittest.skipUnless(shutil.which("tshark") and TRANSPORT_TYPE, "tshark and a second transport are needed")
    def test_capture_compared_with_the_framing_transport(self):
        """One scripted exchange through this demo's transport and through a
        second demo on the default (framing) transport: the same bytes on the
        wire except the documented differences."""
        framing_root = tempfile.mkdtemp(dir=self.root.name)
        framing_demo, framing_port = start_demo(framing_root, None)
        self.addCleanup(stop, framing_demo)
        script = KEEP + UNKNOWN + HIGH + LOGOUT
        runs = [self.capture(port, script) for port in (self.port, framing_port)]
        (sent, received, _), (framing_sent, framing_received, _) = runs
        self.assertEqual(sent, framing_sent)
        self.assertEqual(sent, script)

        def normalised(stream):
            return re.sub(rb"^SSP/1\.0/\d+ ", b"SSP/1.0/N ", stream, flags=re.M)

        ours, theirs = normalised(received), normalised(framing_received)
        kept, dropped = DOCUMENTED_DIFFERENCES["high bytes in words"]
        self.assertIn(kept, ours)
        self.assertIn(dropped + b" ", theirs)
        self.assertEqual(ours.replace(kept, dropped), theirs)
        # Line starts: the replies of a stream carry one session number.
        self.assertEqual(len(set(re.findall(rb"SSP/1\.0/(\d+) ", received))), 1)

    def test_zz_sigterm_ends_the_demo(self):
        self.demo.send_signal(signal.SIGTERM)
        self.assertEqual(self.demo.wait(timeout=HANG), 0)


if __name__ == "__main__":
    result = unittest.main(argv=sys.argv[:1], verbosity=2, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
