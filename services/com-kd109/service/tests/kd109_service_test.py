#!/usr/bin/python3
"""tuvo.com.kd-109 run from the sample configuration against kdsim, both as
subprocesses on ports of their own: READY=1, SSP answered on the service
port by raw-socket clients with literal bytes (the configured nodes found,
unknown ones refused), SIGTERM ending it with 0, and
the starts that cannot serve (no configuration, the port taken) ending it
with 255 after a FATAL record and without READY=1. Device passwords never
reach the log, also with the manager's trace level on."""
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

from tuvo_testing.ports import free_port
from tuvo_testing.sample_kdsim import SampleKdsim
from tuvo_testing.samples import copy_conf, listed_port
from tuvo_testing.ssp_raw import Reader
from tuvo_testing.waits import HANG

SERVICE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "tuvo.com.kd-109"
KDSIM = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "kdsim"
REG = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "tuvo-reg"
SAMPLE = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "..", "sample")
FAILED = 255
LOG_KEY = "SOFTWARE\\Orvane\\TUVO\\tuvo.com.kd-109\\log"


def start_kdsim(password, traffic):
    """kdsim with the sample's units on ports it picks; its `by_sample` maps
    {sample port: real port}."""
    return SampleKdsim(KDSIM, os.path.join(SAMPLE, "kdsim-units.conf"), os.path.dirname(traffic), password,
                       extra=("--traffic-log", traffic))


def install_configuration(root, ports, service_port, password):
    """The sample's files (its shipped configuration and the installation's
    settings with the units) with the real ports and password."""
    with open(os.path.join(SAMPLE, "conf", "tuvo.discovery_config.xml"), encoding="cp932") as f:
        sample_port = listed_port(f.read(), "tuvo.com.kd-109")
    for folder, target in (("conf", "opt/tuvo/conf"), ("setting", "var/opt/tuvo/conf")):
        copy_conf(os.path.join(SAMPLE, folder), os.path.join(root, target), {**ports, str(sample_port): service_port},
                  {'value="kdsample"': f'value="{password}"'}, pattern="*")


class Kd109ServiceTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory(prefix="tuvo-kd109-")
        self.addCleanup(self.temp.cleanup)
        self.root = self.temp.name
        self.data = os.path.join(self.root, "var/opt/tuvo")
        self.password = "pw-" + os.urandom(6).hex()
        self.env = dict(os.environ, TUVO_ROOT=self.root)
        self.env.pop("NOTIFY_SOCKET", None)
        self.traffic = os.path.join(self.root, "traffic.log")
        self.kdsim = start_kdsim(self.password, self.traffic)
        self.addCleanup(self.kdsim.stop)
        self.ports = self.kdsim.by_sample
        self.port = free_port()

    def end(self, process):
        if process.poll() is None:
            process.kill()
        process.wait()
        for stream in (process.stdout, process.stderr):
            if stream:
                stream.close()

    def notify_socket(self, timeout):
        path = os.path.join(self.root, "notify")
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        sock.bind(path)
        sock.settimeout(timeout)
        self.addCleanup(sock.close)
        self.env["NOTIFY_SOCKET"] = path
        return sock

    def log_text(self):
        text = ""
        for name in glob.glob(os.path.join(self.data, "log", "*.log")):
            with open(name, encoding="utf-8", errors="replace") as f:
                text += f.read()
        return text

    def model_queries(self):
        if not os.path.exists(self.traffic):
            return []
        with open(self.traffic, encoding="utf-8") as f:
            return sorted(line.split()[1] for line in f if "GET /api/param?system.model " in line)

    def start(self):
        process = subprocess.Popen([SERVICE], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(self.end, process)
        return process

    def test_serves_its_nodes_and_stops_on_sigterm(self):
        install_configuration(self.root, self.ports, self.port, self.password)
        # The manager's trace level dumps the loaded configuration trees.
        subprocess.run([REG, "set", LOG_KEY, "ComBrevServiceObjectManager", "dword", "7"], env=self.env,
                       check=True, timeout=HANG)
        ready = self.notify_socket(HANG)
        process = self.start()
        self.assertEqual(ready.recv(64), b"READY=1")

        # A second after its units are set up, the service asks each encoder
        # unit (ids 1 and 2) for its model; the camera (id 3) is not asked.
        deadline = time.monotonic() + HANG
        while time.monotonic() < deadline and self.model_queries() != ["1", "2"]:
            time.sleep(0.05)
        self.assertEqual(self.model_queries(), ["1", "2"])

        sock = socket.create_connection(("127.0.0.1", self.port), timeout=HANG)
        self.addCleanup(sock.close)
        reader = Reader(sock)
        # A unit nobody configured, an interface the node does not have, a
        # node without its service name: no object.
        for request in (b'SSP/1.0 START control.5xx node="tuvo.com.kd-109[0]/unit[99]"\r\n\r\n',
                        b'SSP/1.0 START control.event node="tuvo.com.kd-109[0]/unit[1]/ch[3]"\r\n\r\n',
                        b'SSP/1.0 START control.event node="[0]/unit[1]/ch[0]"\r\n\r\n'):
            with self.subTest(request=request):
                sock.sendall(request)
                self.assertRegex(reader.head(), rb"^SSP/1\.0/\d+ ERROR\.START control\.")
        # Nodes of the sample configuration, each on its own connection (a
        # session serves one object at a time); the instance index the client
        # gives is normalised to [0].
        for request, answer in (
                (b'SSP/1.0 START control.5xx node="tuvo.com.kd-109[3]/unit[1]"\r\n\r\n', b"OK.START control.5xx"),
                (b'SSP/1.0 START control.search node="search[0]"\r\n\r\n', b"OK.START control.search"),
                (b'SSP/1.0 START control.event node="tuvo.com.kd-109[0]/unit[2]/ch[4]"\r\n\r\n',
                 b"OK.START control.event"),
                (b'SSP/1.0 START control.camera node="tuvo.com.kd-113[0]/unit[3]/ch[0]"\r\n\r\n',
                 b"OK.START control.camera")):
            with self.subTest(request=request):
                with socket.create_connection(("127.0.0.1", self.port), timeout=HANG) as found:
                    found.sendall(request)
                    self.assertRegex(Reader(found).head(), rb"^SSP/1\.0/\d+ " + re.escape(answer))
        # A channel's pictures carry its camera name (the viewer shows it in
        # the camera's cell).
        with socket.create_connection(("127.0.0.1", self.port), timeout=HANG) as stream:
            stream.sendall(b'SSP/1.0 START stream.video.jpeg node="tuvo.com.kd-109[0]/unit[1]/ch[0]" rate=5\r\n\r\n')
            pictures = Reader(stream)
            self.assertRegex(pictures.head(), rb"^SSP/1\.0/\d+ OK\.START stream\.video\.jpeg")
            self.assertRegex(pictures.head(), rb'^SSP/1\.0/\d+ DATA stream\.video\.jpeg .*camera="Entrance"')
        # The session stays usable: KEEP is answered by nobody, LOGOUT closes.
        sock.sendall(b"SSP/1.0 KEEP service\r\n\r\nSSP/1.0 LOGOUT service\r\n\r\n")
        self.assertRegex(reader.head(), rb"^SSP/1\.0/\d+ OK\.LOGOUT service")

        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(timeout=HANG), 0)
        self.assertEqual(ready.recv(64), b"STOPPING=1")
        log = self.log_text()
        self.assertIn("\tssp port\t\t%d\n" % self.port, log)
        self.assertTrue(log.endswith("End Program.\t\n"), log[-200:])
        self.assertNotIn(self.password, log)

    def test_units_without_a_password_log_in_with_the_configured_default(self):
        # The sample's units lose their own password; kdsim's traffic log
        # tells whether their model query's login held.
        for default, outcome in ((self.password, "ok"), (None, "refused")):
            with self.subTest(default="set" if default else "absent"):
                for folder in ("opt", "var"):
                    shutil.rmtree(os.path.join(self.root, folder), ignore_errors=True)
                # A port of its own: a run that failed cannot hold the next one's.
                install_configuration(self.root, self.ports, free_port(), self.password)
                folders = [os.path.join(self.root, f) for f in ("opt/tuvo/conf", "var/opt/tuvo/conf")]
                for path in [os.path.join(folder, name) for folder in folders for name in os.listdir(folder)]:
                    name = os.path.basename(path)
                    with open(path, "rb") as f:
                        text = f.read().decode("cp932")
                    text = text.replace(f'<password value="{self.password}"/>', "")
                    if default and name == "tuvo.com.kd-109_config.xml":
                        text = text.replace("<comServiceInfo>",
                                            f'<comServiceInfo>\r\n\t\t<defaultPassword value="{default}"/>', 1)
                    with open(path, "wb") as f:
                        f.write(text.encode("cp932"))
                offset = os.path.getsize(self.traffic) if os.path.exists(self.traffic) else 0
                process = self.start()
                expected = {f"auth 1 {outcome} admin", f"auth 2 {outcome} admin"}
                deadline = time.monotonic() + HANG
                seen = set()
                while time.monotonic() < deadline and not expected <= seen:
                    with open(self.traffic, encoding="utf-8") as f:
                        f.seek(offset)
                        seen = {line.strip() for line in f if line.startswith("auth ")}
                    time.sleep(0.05)
                self.assertLessEqual(expected, seen)
                process.send_signal(signal.SIGTERM)
                self.assertEqual(process.wait(timeout=HANG), 0)
                self.assertNotIn(self.password, self.log_text())

    def test_install_describes_the_unit_by_its_fixed_name(self):
        fake = os.path.join(self.root, "fake")
        os.makedirs(fake)
        systemctl = os.path.join(fake, "systemctl")
        with open(systemctl, "w") as f:
            f.write('#!/bin/sh\necho "$@" >> "$(dirname "$0")/calls"\nexit 0\n')
        os.chmod(systemctl, 0o700)
        env = dict(self.env, TUVO_SYSTEMCTL=systemctl)
        units = os.path.join(self.root, "etc/systemd/system")
        for args, unit, description in (
                ([], "tuvo.com.kd-109", "Orvane Tuvo KD-109 communication"),
                (["tuvo.com.kd-109b", "KD-109 of the lab"], "tuvo.com.kd-109b", "KD-109 of the lab")):
            with self.subTest(args=args):
                result = subprocess.run([SERVICE, "install", *args], env=env, capture_output=True, text=True,
                                        timeout=HANG)
                self.assertEqual((result.returncode, result.stdout), (0, "Install succeeded\n"), result.stderr)
                with open(os.path.join(units, unit + ".service")) as f:
                    self.assertIn("Description=" + description, f.read().splitlines())
        with open(os.path.join(fake, "calls")) as f:
            self.assertIn("enable tuvo.com.kd-109.service", f.read().splitlines())

    def test_usage(self):
        result = subprocess.run([SERVICE, "--help"], env=self.env, capture_output=True, text=True, timeout=HANG)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertIn("usage: tuvo.com.kd-109 [once | install", result.stdout)
        result = subprocess.run([SERVICE, "--bogus"], env=self.env, capture_output=True, text=True, timeout=HANG)
        self.assertEqual(result.returncode, 2)
        self.assertIn("tuvo.com.kd-109: unknown argument --bogus", result.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.data, "log")), "nothing was started")

    def test_a_start_that_cannot_serve_exits_255_without_ready(self):
        ready = self.notify_socket(0.5)
        busy = socket.socket()
        busy.bind(("0.0.0.0", 0))
        busy.listen()
        self.addCleanup(busy.close)
        cases = [("no configuration", None, "LoadConfig error"),
                 ("the port taken", busy.getsockname()[1], "server start error")]
        for what, port, record in cases:
            with self.subTest(what):
                if port is not None:
                    install_configuration(self.root, self.ports, port, self.password)
                result = subprocess.run([SERVICE], env=self.env, capture_output=True, text=True, timeout=HANG)
                self.assertEqual(result.returncode, FAILED, result.stderr)
                self.assertIn(" TuvoServiceInit failed ", result.stderr)
                self.assertRegex(self.log_text(), r"\[FATAL\]\t\d+\t0\t\d+\tComBrevServiceObjectManager\t" + record)
                with self.assertRaises(socket.timeout):
                    ready.recv(64)
        self.assertNotIn(self.password, self.log_text())


if __name__ == "__main__":
    unittest.main()
