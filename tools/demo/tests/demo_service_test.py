#!/usr/bin/python3
"""tuvo.demo as a systemd service: install and uninstall against a fake
systemctl (every call logged, "is-active" answering what the test says),
the unit checked by systemd-analyze, and the foreground run: READY=1 over
$NOTIFY_SOCKET, pause and continue by signal, SIGTERM ending it with 0, and
a start that fails ending it non-zero without READY=1."""
import glob
import os
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest

from tuvo_testing.ports import free_port

DEMO = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "tuvo.demo"
REG = sys.argv.pop(1) if len(sys.argv) > 1 else "tuvo-reg"
CONF = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "conf")
LOG_KEY = "SOFTWARE\\Orvane\\TUVO\\tuvo.demo\\log"
FAILED = 255  # -1 as an exit code

FAKE_SYSTEMCTL = """#!/bin/sh
dir="$(dirname "$0")"
echo "$@" >> "$dir/calls"
if [ "$1" = is-active ]; then
  [ -e "$dir/active" ] && exit 0
  exit 3
fi
[ -e "$dir/refuse" ] && exit 1
exit 0
"""


class ServiceTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory(prefix="tuvo-service-")
        self.root = os.path.join(self.temp.name, "root")
        self.fake = os.path.join(self.temp.name, "fake")
        os.makedirs(self.fake)
        self.systemctl = os.path.join(self.fake, "systemctl")
        with open(self.systemctl, "w") as f:
            f.write(FAKE_SYSTEMCTL)
        os.chmod(self.systemctl, stat.S_IRWXU)
        self.env = dict(os.environ, TUVO_ROOT=self.root, TUVO_SYSTEMCTL=self.systemctl)
        self.env.pop("NOTIFY_SOCKET", None)
        self.units = os.path.join(self.root, "etc/systemd/system")
        self.data = os.path.join(self.root, "var/opt/tuvo")
        self.processes = []

    def tearDown(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        self.temp.cleanup()

    def demo(self, *args):
        return subprocess.run([DEMO, *args], env=self.env, capture_output=True, text=True, timeout=60)

    def calls(self):
        path = os.path.join(self.fake, "calls")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return f.read().splitlines()

    def unit(self, name="tuvo.demo"):
        with open(os.path.join(self.units, name + ".service")) as f:
            return f.read()

    # --- install and uninstall ------------------------------------------------

    def test_install_writes_a_unit_that_systemd_accepts_and_enables_it(self):
        result = self.demo("install")
        self.assertEqual((result.returncode, result.stdout), (0, "Install succeeded\n"), result.stderr)
        text = self.unit()
        lines = text.splitlines()
        # The unit names the program by its real path (the one the kernel
        # reports), whatever link it was started through.
        for expected in ("Description=Orvane Tuvo demo", f'ExecStart="{os.path.realpath(DEMO)}"', "Type=notify", "User=tuvo",
                         "WantedBy=multi-user.target", "TimeoutStopSec=30", "LimitNOFILE=65536"):
            self.assertIn(expected, lines)
        self.assertIn(f'Environment="TUVO_ROOT={self.root}"', lines)
        self.assertEqual(self.calls(), ["daemon-reload", "enable tuvo.demo.service"])
        if shutil.which("systemd-analyze"):
            verify = subprocess.run(["systemd-analyze", "verify", os.path.join(self.units, "tuvo.demo.service")],
                                    capture_output=True, text=True, timeout=60)
            self.assertEqual(verify.returncode, 0, verify.stderr)
            self.assertEqual(verify.stderr.strip(), "", "no warning about the unit")

    def test_install_with_name_and_description_and_in_capitals(self):
        result = self.demo("INSTALL", "tuvo.demo2", "Demo for the lab", "ignored")
        self.assertEqual((result.returncode, result.stdout), (0, "Install succeeded\n"))
        self.assertIn("Description=Demo for the lab", self.unit("tuvo.demo2").splitlines())
        # The same name again: refused, the first unit kept.
        again = self.demo("install", "tuvo.demo2")
        self.assertEqual((again.returncode, again.stdout), (FAILED, "Install failed\n"))
        self.assertIn("Description=Demo for the lab", self.unit("tuvo.demo2").splitlines())

    def test_install_refuses_unusable_names_descriptions_and_a_refusing_manager(self):
        for args in (["install", "../escape"], ["install", "a/b"], ["install", ".hidden"],
                     ["install", "tuvo.x", "two\nlines"], ["install", "tuvo.x", "ExecStartPre=/bin/x\r"]):
            result = self.demo(*args)
            self.assertEqual((result.returncode, result.stdout), (FAILED, "Install failed\n"), args)
        self.assertEqual(self.calls(), [])
        open(os.path.join(self.fake, "refuse"), "w").close()
        result = self.demo("install")
        self.assertEqual((result.returncode, result.stdout), (FAILED, "Install failed\n"))
        self.assertFalse(os.path.exists(os.path.join(self.units, "tuvo.demo.service")), "no unit left behind")
        self.assertFalse(glob.glob(os.path.join(self.root, "**", "*escape*"), recursive=True))

    def test_uninstall_refuses_while_active_and_removes_otherwise(self):
        missing = self.demo("uninstall")
        self.assertEqual((missing.returncode, missing.stdout), (FAILED, "Uninstall failed\n"))
        self.assertEqual(self.demo("install").returncode, 0)
        open(os.path.join(self.fake, "active"), "w").close()
        busy = self.demo("Uninstall")
        self.assertEqual((busy.returncode, busy.stdout), (FAILED, "Service not stopped\nUninstall failed\n"))
        self.assertTrue(os.path.exists(os.path.join(self.units, "tuvo.demo.service")))
        self.assertNotIn("disable tuvo.demo.service", self.calls(), "the host never stops a service")
        os.remove(os.path.join(self.fake, "active"))
        done = self.demo("uninstall", "tuvo.demo")
        self.assertEqual((done.returncode, done.stdout), (0, "Uninstall succeeded\n"))
        self.assertFalse(os.path.exists(os.path.join(self.units, "tuvo.demo.service")))
        self.assertEqual(self.calls()[-3:], ["is-active --quiet tuvo.demo.service", "disable tuvo.demo.service",
                                             "daemon-reload"])

    # --- foreground run ---------------------------------------------------------

    def install_configuration(self, port=None):
        """The shipped files, and a patch with `port` (a free one when None)."""
        if not os.path.exists(os.path.join(self.root, "opt/tuvo/conf")):
            shutil.copytree(CONF, os.path.join(self.root, "opt/tuvo/conf"))
        if port is None:
            port = free_port()
        os.makedirs(os.path.join(self.data, "conf"), exist_ok=True)
        with open(os.path.join(self.data, "conf", "tuvo.demo_patch.xml"), "w", newline="") as f:
            f.write('<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n'
                    f'\t<settingPort type="long" value="{port}"/>\r\n</values>\r\n')

    def notify_socket(self):
        path = os.path.join(self.temp.name, "notify")
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        sock.bind(path)
        sock.settimeout(30)
        self.addCleanup(sock.close)
        self.env["NOTIFY_SOCKET"] = path
        return sock

    def log_text(self):
        files = glob.glob(os.path.join(self.data, "log", "tuvo.demo-*.log"))
        if not files:
            return ""
        with open(files[0], encoding="utf-8") as f:
            return f.read()

    def wait_for_log(self, text):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if text in self.log_text():
                return
            time.sleep(0.05)
        self.fail(f"{text!r} not logged")

    def test_run_reports_ready_pauses_continues_and_stops_on_sigterm(self):
        port = free_port()
        self.install_configuration(port)
        subprocess.run([REG, "set", LOG_KEY, "TuvoServiceHost", "dword", "6"], env=self.env, check=True, timeout=30)
        sock = self.notify_socket()
        process = subprocess.Popen([DEMO], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.processes.append(process)
        self.assertEqual(sock.recv(256), b"READY=1")
        # A client receiving a stream while the service pauses and stops.
        client = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.addCleanup(client.close)
        client.sendall(b'SSP/1.0 START stream.video.jpeg node="[0]/camera[0]" rate=25\r\n\r\n')
        received = b""
        while received.count(b"DATA stream.video.jpeg") < 2:
            chunk = client.recv(65536)
            self.assertTrue(chunk, "the stream runs")
            received += chunk
        process.send_signal(signal.SIGUSR1)
        self.assertEqual(sock.recv(256), b"STATUS=paused")
        self.wait_for_log(" Service Paused ")
        process.send_signal(signal.SIGUSR2)
        self.assertEqual(sock.recv(256), b"STATUS=running")
        self.wait_for_log(" Continuing service ")
        # At INFO: seen without raising the threshold.
        for text in (" Service Paused ", " Continuing service "):
            self.assertRegex(self.log_text(), r"\t\[INFO\]\t[^\n]*\t%s\t" % text)
        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(timeout=60), 0)
        self.assertEqual(sock.recv(256), b"STOPPING=1")
        log = self.log_text()
        self.assertIn(" Service stopped successfully  ", log)
        self.assertTrue(log.endswith("End Program.\t\n"), log[-200:])

    def test_a_start_that_fails_exits_non_zero_and_never_reports_ready(self):
        sock = self.notify_socket()
        sock.settimeout(0.5)
        busy = socket.socket()
        busy.bind(("0.0.0.0", 0))
        busy.listen()
        self.addCleanup(busy.close)
        cases = [("no configuration", None), ("port below 1024", 80), ("port in use", busy.getsockname()[1])]
        for what, port in cases:
            with self.subTest(what):
                if port is not None:
                    self.install_configuration(port)
                result = subprocess.run([DEMO], env=self.env, capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, FAILED, what)
                self.assertIn(" TuvoServiceInit failed ", result.stderr)
                with self.assertRaises(socket.timeout):
                    sock.recv(256)
        log = self.log_text()
        self.assertIn("LoadConfig error", log)
        self.assertIn("settingPort error", log)
        self.assertIn("server socket start error", log)


if __name__ == "__main__":
    unittest.main()
