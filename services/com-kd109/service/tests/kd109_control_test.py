#!/usr/bin/python3
"""tuvo.com.kd-109 end to end with its control objects, against kdsim: a
KD-116 camera moved with `tuvo-ssp control` and its position read back by a
raw-socket client with literal SSP bytes, and an alarm pin flipped in kdsim
reaching a client started on the channel's control.event node."""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import kdsim
from tuvo_testing.ports import free_port
from tuvo_testing.service import notify_socket, wait_ready
from tuvo_testing.ssp_raw import Reader
from tuvo_testing.waits import HANG

SERVICE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "tuvo.com.kd-109"
KDSIM = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "kdsim"
SSP = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "tuvo-ssp"
MEDIA = sys.argv.pop(1) if len(sys.argv) > 1 else None
NAMES = ["tuvo.com.kd-1%02d" % n for n in range(9, 18)]

UNIT = """\t\t<unit type="long" value="0">
\t\t\t<id type="long" value="{id}"/><ip value="127.0.0.1"/>
\t\t\t<httpPort type="long" value="{http}"/><alarmPort type="long" value="{alarm}"/>
\t\t\t<jpegPort type="long" value="{http}"/><g711Port type="long" value="{http}"/>
\t\t\t<g711InPort type="long" value="{audioin}"/><com1Port type="long" value="{com1}"/>
\t\t\t<com2Port type="long" value="{com2}"/><userName value="admin"/><password value="{password}"/>
\t\t\t<timeout type="long" value="0"/>
{lists}
\t\t</unit>
"""


def document(body):
    return ('<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n' + body + "</values>\r\n").replace(
        "\n", "\r\n").replace("\r\r\n", "\r\n")


def service_config(unit):
    return document('\t<_class><unit type="long" value="0"/><ch type="long" value="0"/></_class>\n'
                    '\t<comServiceInfo><serialContConnect type="bool" value="false"/></comServiceInfo>\n'
                    '\t<unitList type="list" class="unit">\n' + unit + "\t</unitList>\n")


class Kd109ControlTest(unittest.TestCase):
    def setUp(self):
        temp = tempfile.TemporaryDirectory(prefix="tuvo-kd109-control-")
        self.addCleanup(temp.cleanup)
        self.root = temp.name
        self.password = "pw-" + os.urandom(6).hex()
        self.env = dict(os.environ, TUVO_ROOT=self.root)
        self.env.pop("NOTIFY_SOCKET", None)
        self.traffic = os.path.join(self.root, "traffic.log")
        extra = ["--traffic-log", self.traffic] + (["--no-generate"] if MEDIA else [])
        self.kdsim = kdsim.Simulator([f"id=1 model=KD-109 user=admin pass={self.password}",
                                      f"id=3 model=KD-116 user=admin pass={self.password}"],
                                     binary=KDSIM, media=MEDIA, extra_args=extra)
        self.kdsim.start()
        self.addCleanup(self.kdsim.stop)
        self.assertEqual(sorted(self.kdsim.units), [1, 3], "kdsim did not get ready")
        self.port = free_port()
        self.install()

    def end(self, process):
        if process.poll() is None:
            process.kill()
        process.wait()
        for stream in (process.stdin, process.stdout, process.stderr):
            if stream:
                stream.close()

    def kdsim_command(self, line):
        """kdsim's answer line ("ok ..."; anything else fails the test)."""
        return self.kdsim.command(line)

    def unit(self, number, lists):
        ports = self.kdsim.units[number]
        return UNIT.format(id=number, password=self.password, lists=lists, **{
            k: ports[k] for k in ("http", "alarm", "audioin", "com1", "com2")})

    def install(self):
        conf = os.path.join(self.root, "opt/tuvo/conf")
        os.makedirs(conf)
        files = {
            "tuvo_config.xml": document('\t<unit><groupNum type="long" value="0"/></unit>\n'),
            "tuvo.discovery_config.xml": document(
                '\t<serviceList type="list" class="_service">\n' + "".join(
                    f'\t\t<_service><name value="{n}"/><group type="long" value="0"/><ip value="127.0.0.1"/>'
                    f'<port type="long" value="{self.port}"/></_service>\n' for n in NAMES) + "\t</serviceList>\n"),
            # The encoder: pin 1 is alarm channel 0, reported on every change to "make".
            "tuvo.com.kd-109_config.xml": service_config(self.unit(1, (
                '\t\t\t<alarmChList type="list" class="ch"><ch type="long" value="0"><id type="long" value="0"/>'
                '<trigger value="make"/><minInterval type="long" value="0"/></ch></alarmChList>'))),
            # The camera: its picture channel 0 gets the camera-control node.
            "tuvo.com.kd-116_config.xml": service_config(self.unit(3, (
                '\t\t\t<jpegChList type="list" class="ch"><ch type="long" value="0"><id type="long" value="0"/>'
                '<framerate type="long" value="1"/><framesize value="320x240"/></ch></jpegChList>'))),
        }
        for name, text in files.items():
            with open(os.path.join(conf, name), "wb") as f:
                f.write(text.encode("cp932"))

    def start_service(self):
        path = os.path.join(self.root, "notify")
        ready = notify_socket(path)
        self.addCleanup(ready.close)
        env = dict(self.env, NOTIFY_SOCKET=path)
        process = subprocess.Popen([SERVICE], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.end, process)
        self.assertTrue(wait_ready(ready, process))
        return process

    def control(self, *words):
        args = [SSP, "control", "--interface", "control.camera", "--wait", "10000", "--address",
                f"127.0.0.1:{self.port}", "tuvo.com.kd-116", "tuvo.com.kd-116[0]/unit[3]/ch[0]"] + list(words)
        return subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=HANG)

    def api_lines(self, unit):
        with open(self.traffic, encoding="utf-8") as f:
            return [line.split()[3] for line in f if line.startswith(f"http {unit} GET /api/param?camera")]

    def test_moves_the_camera_and_reads_the_position_back(self):
        process = self.start_service()
        moved = self.control("SET", "name=direction", "pan=800", "tilt=80")
        self.assertEqual(moved.returncode, 0, moved.stdout + moved.stderr)
        self.assertIn("/api/param?camera.motion.pan.speed=100&camera.motion.tilt.speed=100"
                      "&camera.motion.pan=s1178&camera.motion.tilt=s10", self.api_lines(3))
        state = self.kdsim_command("state 3")
        self.assertRegex(state, r"\bpan=s?1178\b")
        # Read back by a client with literal bytes: the answer carries the
        # position in the client's scale as "pan".
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=HANG)
        self.addCleanup(sock.close)
        reader = Reader(sock)
        sock.sendall(b'SSP/1.0 START control.camera node="tuvo.com.kd-116[0]/unit[3]/ch[0]"\r\n\r\n')
        self.assertRegex(reader.head(), rb"^SSP/1\.0/\d+ OK\.START control\.camera")
        sock.sendall(b"SSP/1.0 GET control.camera name=direction.pan\r\n\r\n")
        answer = reader.head()
        self.assertRegex(answer, rb"^SSP/1\.0/\d+ OK\.GET control\.camera ")
        self.assertRegex(answer, rb"name=\"?direction\.pan\"?")
        self.assertRegex(answer, rb"pan=\"?800\b")
        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(timeout=HANG), 0)

    def test_a_flipped_pin_reaches_the_event_client(self):
        process = self.start_service()
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=HANG)
        self.addCleanup(sock.close)
        reader = Reader(sock)
        sock.sendall(b'SSP/1.0 START control.event node="tuvo.com.kd-109[0]/unit[1]/ch[0]"\r\n\r\n')
        self.assertRegex(reader.head(), rb"^SSP/1\.0/\d+ OK\.START control\.event")
        # The alarm session sees the pin's first state before a change counts.
        deadline = time.monotonic() + HANG
        while time.monotonic() < deadline and "alarm_blocks=0 " in self.kdsim_command("counters 1") + " ":
            time.sleep(0.05)
        self.assertTrue(self.kdsim_command("pin 1 1 make").startswith("ok"))
        report = reader.head()
        self.assertRegex(report, rb"^SSP/1\.0/\d+ REPORT control\.event ")
        self.assertRegex(report, rb"name=\"?event\"?")
        self.assertRegex(report, rb"time=\"?\d{17}\"?")
        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(timeout=HANG), 0)


if __name__ == "__main__":
    unittest.main()
