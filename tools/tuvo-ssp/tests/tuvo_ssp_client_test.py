#!/usr/bin/python3
"""tuvo-ssp control and stream (the client control and stream sessions)
against tuvo.demo started as a subprocess below a private TUVO_ROOT whose
service list names the demo: START/GET/SET/EXECUTE waiting the command
time-out, a given time and not at all; answers and pushes as printed;
pictures at the rate asked for (checked on the pictures' own time stamps,
never by counting within a wall-clock window); the demo killed and started
again while a stream runs; unknown and unreachable services."""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from datetime import datetime

from tuvo_testing.ports import free_port
from tuvo_testing.service import notify_socket, wait_ready
from tuvo_testing.ssp_raw import Reader

TOOL = os.path.abspath(sys.argv.pop(1))
DEMO = os.path.abspath(sys.argv.pop(1))
DEMO_CONF = sys.argv.pop(1)
HANG = 120  # seconds; only catches hangs

SERVICE_LIST = """<?xml version="1.0" encoding="Shift_JIS"?>\r
<values>\r
<serviceList type="list" class="_service">\r
<_service><name value="tuvo.demo"/><group type="long" value="0"/><ip value="127.0.0.1"/><port type="long" value="{port}"/></_service>\r
</serviceList>\r
</values>\r
"""


def stamp(line):
    """The picture's "time" parameter (17 digits) as a datetime."""
    text = line.split('time="', 1)[1][:17]
    return datetime.strptime(text[:14], "%Y%m%d%H%M%S").replace(microsecond=int(text[14:]) * 1000)


class Demo:
    """tuvo.demo in the foreground, ready once it sent READY=1."""

    def __init__(self, root, notify_path):
        self.root = root
        self.notify_path = notify_path
        self.process = None

    def start(self):
        notify = notify_socket(self.notify_path)
        env = dict(os.environ, TUVO_ROOT=self.root, NOTIFY_SOCKET=self.notify_path)
        self.process = subprocess.Popen([DEMO], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            if not wait_ready(notify, self.process):
                raise AssertionError("the demo did not start")
        except BaseException:
            self.kill()
            raise
        finally:
            notify.close()

    def kill(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
        if self.process is not None:
            self.process.wait()

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=HANG)
            finally:
                self.kill()


class PushingService:
    """A control service in literal bytes that answers START, EXECUTE, STOP
    and LOGOUT, and then keeps pushing REPORTs until the client hangs up:
    pushes that arrive while the tool ends. With `close_after_logout` it
    closes right after its answer to LOGOUT instead, as the services do."""

    def __init__(self, close_after_logout=False, logout_delays=()):
        self.close_after_logout = close_after_logout
        # Seconds to hold back the answer to LOGOUT, one per connection in turn.
        self.logout_delays = list(logout_delays)
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.threads = []
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            thread = threading.Thread(target=self.serve, args=(conn,), daemon=True)
            self.threads.append(thread)
            thread.start()

    def serve(self, conn):
        session = b"SSP/1.0/4711"
        reader = Reader(conn)
        try:
            while True:
                header = reader.head().split()
                command, interface = header[1], header[2]
                if command == b"LOGOUT" and self.logout_delays:
                    time.sleep(self.logout_delays.pop(0))
                if command == b"START":
                    conn.sendall(session + b' OK.START control.demo node="[0]/demo" timeout="300"\r\n\r\n')
                elif command in (b"EXECUTE", b"STOP", b"LOGOUT"):
                    conn.sendall(session + b" OK." + command + b" " + interface + b"\r\n\r\n")
                if command == b"LOGOUT" and self.close_after_logout:
                    return
                if command == b"LOGOUT":
                    # Many pushes to a send: the stream the tool reads is the
                    # same, this loop's own cost a fraction.
                    pushes = (session + b' REPORT control.demo name="late"\r\n\r\n') * 64
                    while True:
                        conn.sendall(pushes)
        except (OSError, EOFError):
            pass
        finally:
            conn.close()

    def close(self):
        self.listener.close()
        for thread in self.threads:
            thread.join(HANG)


class ClientCommands(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory(prefix="tuvo-ssp-client-")
        root = cls.temp.name
        cls.port = free_port()
        conf = os.path.join(root, "opt/tuvo/conf")
        os.makedirs(conf)
        shutil.copy(os.path.join(DEMO_CONF, "tuvo_config.xml"), conf)
        with open(os.path.join(DEMO_CONF, "tuvo.demo_config.xml"), encoding="cp932") as f:
            config = f.read().replace('value="47110"', 'value="%d"' % cls.port)
        with open(os.path.join(conf, "tuvo.demo_config.xml"), "w", encoding="cp932") as f:
            f.write(config)
        with open(os.path.join(conf, "tuvo.discovery_config.xml"), "w", encoding="cp932") as f:
            f.write(SERVICE_LIST.format(port=cls.port))
        cls.env = dict(os.environ, TUVO_ROOT=root)
        cls.demo = Demo(root, os.path.join(root, "notify"))
        cls.demo.start()

    @classmethod
    def tearDownClass(cls):
        try:
            cls.demo.stop()
        finally:
            cls.temp.cleanup()

    def run_tool(self, *args, root=None):
        env = self.env if root is None else dict(self.env, TUVO_ROOT=root)
        run = subprocess.run([TOOL, *args], capture_output=True, timeout=HANG, env=env)
        return run.returncode, run.stdout.decode("utf-8"), run.stderr.decode("utf-8")

    def control(self, *args, root=None):
        return self.run_tool("control", "--interface", "control.demo", *args, root=root)

    # --- control ----------------------------------------------------------------

    def test_commands_and_their_answers_with_each_kind_of_wait(self):
        code, out, err = self.control("tuvo.demo", "[0]/demo", "GET", "name=greeting")
        self.assertEqual(code, 0, err)
        self.assertEqual(out.splitlines()[0], 'OK.GET value="hello"')
        self.assertIn("OK.LOGOUT service", out, "the session stops and logs out at the end")
        code, out, err = self.control("--wait", "30000", "tuvo.demo[0]", "[0]/demo", "SET", "name=level", "value=9")
        self.assertEqual((code, out.splitlines()[0]), (0, "OK.SET"), err)
        code, out, err = self.control("--wait", "-1", "tuvo.demo", "[0]/demo", "GET", "name=level")
        self.assertEqual((code, out.splitlines()[0]), (0, 'OK.GET value="9"'), err)
        # Not waiting: the answer is nobody's and comes as a delivered message.
        code, out, err = self.control("--wait", "0", "tuvo.demo", "[0]/demo", "GET", "name=greeting")
        self.assertEqual(code, 0, err)
        self.assertIn("sent GET (not waiting for the answer)", out)
        self.assertIn('OK.GET control.demo name="greeting" value="hello"', out)
        # The demo pushes a REPORT before it answers the EXECUTE.
        code, out, err = self.control("tuvo.demo", "[0]/demo", "EXECUTE", "name=report")
        self.assertEqual(code, 0, err)
        lines = out.splitlines()
        self.assertEqual(lines[:2], ['REPORT control.demo name="report"', "OK.EXECUTE"])
        code, out, _ = self.control("tuvo.demo", "[0]/demo", "GET", "name=missing")
        self.assertEqual((code, out.splitlines()[0]), (1, "ERROR.GET"))
        code, out, err = self.control("tuvo.demo", "[0]/demo", "START")
        self.assertEqual((code, out.splitlines()[0]), (0, "OK.START id=-1"), err)
        # The TCP-SSP transport under the session, by address instead of the list.
        code, out, err = self.control("--transport", "tcp-ssp", "--address", "127.0.0.1:%d" % self.port,
                                      "tuvo.demo", "[0]/demo", "GET", "name=greeting")
        self.assertEqual((code, out.splitlines()[0]), (0, 'OK.GET value="hello"'), err)

    # A recording request lasts as long as its session: --hold keeps it.
    def test_hold_keeps_the_session_after_the_answer(self):
        began = time.monotonic()
        code, out, err = self.control("--hold", "2", "tuvo.demo", "[0]/demo", "EXECUTE", "name=report")
        self.assertGreaterEqual(time.monotonic() - began, 2)
        self.assertEqual(code, 0, err)
        lines = out.splitlines()
        self.assertLess(lines.index("OK.EXECUTE"), lines.index("holding the session for 2 s"))
        self.assertIn("OK.LOGOUT service", "\n".join(lines[lines.index("holding the session for 2 s"):]))
        code, _, err = self.control("--hold", "x", "tuvo.demo", "[0]/demo", "GET", "name=greeting")
        self.assertEqual(code, 2, err)

    def test_unknown_service_and_bad_usage(self):
        code, _, err = self.control("tuvo.nothing", "[0]/demo", "GET", "name=greeting")
        self.assertEqual(code, 3)
        self.assertIn("service tuvo.nothing[0] not found in the service list", err)
        code, _, err = self.control("--interface", "control.demo", "tuvo.demo", "[0]/demo", "FETCH")
        self.assertEqual(code, 2)
        self.assertIn("COMMAND is START, GET, SET or EXECUTE", err)
        code, _, err = self.run_tool("control", "tuvo.demo", "[0]/demo", "GET")
        self.assertEqual(code, 2)
        self.assertIn("--interface", err)
        code, out, _ = self.run_tool("--help")
        self.assertEqual(code, 0)
        self.assertIn("tuvo-ssp stream", out)

    def test_a_node_nobody_serves_answers_start_error(self):
        code, out, err = self.control("--wait", "30000", "tuvo.demo", "[0]/elsewhere", "GET", "name=greeting")
        self.assertEqual(code, 1, err)
        self.assertEqual(out.splitlines()[0], "ERROR.START")

    # --- stream -----------------------------------------------------------------

    def check_pictures(self, lines, folder, rate):
        period_ms = 1000 / rate
        for line in lines:
            path = line.split('file="', 1)[1].rstrip('"')
            with open(path, "rb") as f:
                picture = f.read()
            self.assertTrue(picture.startswith(b"\xff\xd8") and picture.endswith(b"\xff\xd9"), path)
            self.assertEqual(os.path.dirname(path), folder)
        stamps = [stamp(line) for line in lines]
        # The first picture may pass before the rate applies. From then on
        # the pictures' own stamps are a period apart on average (a slow
        # machine only makes them later), and never much closer than that.
        gaps = [(b - a).total_seconds() * 1000 for a, b in zip(stamps[1:], stamps[2:])]
        self.assertGreaterEqual(sum(gaps) / len(gaps), period_ms * 0.8, gaps)
        self.assertTrue(all(gap >= period_ms / 2 for gap in gaps), gaps)

    def stream_in_background(self, *options):
        """`tuvo-ssp stream` at 5 a second from the demo's camera; killed at the end of the test."""
        tool = subprocess.Popen([TOOL, "stream", "--rate", "5", *options, "tuvo.demo", "[0]/camera[0]"], env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

        def end():
            if tool.poll() is None:
                tool.kill()
            tool.communicate()
        self.addCleanup(end)
        return tool

    def test_pictures_at_the_rate_asked(self):
        folder = os.path.join(self.temp.name, "rate")
        code, out, err = self.run_tool("stream", "--rate", "4", "--count", "6", "--out", folder, "tuvo.demo",
                                       "[0]/camera[0]", "realTime=false")
        self.assertEqual(code, 0, err)
        lines = [line for line in out.splitlines() if line.startswith("DATA ")]
        self.assertEqual(len(lines), 6)
        self.assertEqual(sorted(os.listdir(folder)), ["%06d.jpg" % n for n in range(1, 7)])
        self.check_pictures(lines, folder, 4)

    def test_stream_goes_on_after_the_service_restarts(self):
        folder = os.path.join(self.temp.name, "restart")
        tool = self.stream_in_background("--count", "9", "--out", folder)
        lines = []
        while len(lines) < 4:
            line = tool.stdout.readline().decode("utf-8")
            self.assertTrue(line, "the stream ended early")
            lines.append(line.strip())
        self.demo.kill()
        self.demo.start()
        # The session connects again (after its connect time-out) and
        # sends START again with the same rate.
        out, err = tool.communicate(timeout=HANG)
        self.assertEqual(tool.returncode, 0, err)
        lines += [line for line in out.decode("utf-8").splitlines() if line.startswith("DATA ")]
        self.assertEqual(len(lines), 9)
        self.check_pictures(lines[:4], folder, 5)
        self.check_pictures(lines[4:], folder, 5)

    def test_pushes_while_the_tool_ends_reach_no_printer_already_gone(self):
        # The session's receive thread delivers until the session ends; the
        # tool's printer must last that long (the sanitizer builds catch a
        # delivery to a printer already gone).
        service = PushingService()
        self.addCleanup(service.close)
        for _ in range(3):
            code, out, err = self.control("--address", "127.0.0.1:%d" % service.port, "tuvo.demo", "[0]/demo",
                                          "EXECUTE", "name=report")
            self.assertEqual(code, 0, out + err)
            self.assertEqual(out.splitlines()[0], "OK.EXECUTE")

    def test_the_answer_to_logout_is_printed_though_the_service_closes_at_once(self):
        # The answer reaches the printer before the close ends the tool's
        # wait, however soon after it the close comes. The tool's waits for
        # that close (the command time-out, 4 s, and the logout time-out) are
        # long here: a busy machine that holds the answer back longer would
        # otherwise lose it by design. The first answer comes after the
        # default wait, so that the settings are seen to hold.
        root = os.path.join(self.temp.name, "long-logout")
        shutil.copytree(os.path.join(self.temp.name, "opt"), os.path.join(root, "opt"))
        settings = os.path.join(root, "etc/opt/tuvo/registry/software/orvane/tuvo/tuvo-ssp/conf/.values")
        os.makedirs(os.path.dirname(settings))
        with open(settings, "w", encoding="utf-8") as f:
            f.write('"TuvoClientSessionControl.commandTimeout"=dword:%08x\n' % 10000)
            f.write('"TuvoClientSessionControl.logoutTimeout"=dword:%08x\n' % (HANG * 1000))
        service = PushingService(close_after_logout=True, logout_delays=[5])
        self.addCleanup(service.close)
        for run in range(20):
            code, out, err = self.control("--address", "127.0.0.1:%d" % service.port, "tuvo.demo", "[0]/demo",
                                          "EXECUTE", "name=report", root=root)
            self.assertEqual(code, 0, out + err)
            self.assertEqual(out.splitlines()[-1], "OK.LOGOUT service", "run %d: %s" % (run, out))

    def test_a_service_that_cannot_be_reached(self):
        folder = os.path.join(self.temp.name, "unreached")
        code, _, err = self.run_tool("stream", "--address", "127.0.0.1:%d" % free_port(), "--count", "1",
                                     "--out", folder, "tuvo.demo", "[0]/camera[0]")
        self.assertEqual(code, 3)
        # Told first, then the session's own verdict; no empty folder left.
        self.assertLess(err.index("Connection refused (is the service running?)"), err.index("SERVICE NOT FOUND"))
        self.assertFalse(os.path.exists(folder))

    def test_a_stream_with_a_timeout_waits_for_a_service_that_starts_late(self):
        self.demo.kill()
        self.addCleanup(lambda: self.demo.process.poll() is None or self.demo.start())
        folder = os.path.join(self.temp.name, "late")
        tool = self.stream_in_background("--count", "3", "--timeout", str(HANG * 1000), "--out", folder)
        self.assertIn(b"Connection refused", tool.stderr.readline())
        self.demo.start()
        _, err = tool.communicate(timeout=HANG)
        self.assertEqual(tool.returncode, 0, err)
        self.assertEqual(sorted(os.listdir(folder)), ["%06d.jpg" % n for n in range(1, 4)])


if __name__ == "__main__":
    unittest.main()
