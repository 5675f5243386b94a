#!/usr/bin/python3
"""tuvo.com.kd-103 run from its sample configuration against kdsim's KD-103
and KD-106 cameras, both as subprocesses: the nodes of both service names
served on one port; pictures at the rate the camera offers (12 asked, 15
sent, as kdsim's traffic log shows) reaching an SSP client; the output pins
switched by SET "function"; the cameras' UDP text alarms reported on the
node of the sending unit only (lower case markers, unknown senders and a
KD-106 unit sharing the KD-103 unit's address report nothing on their own);
a unit slot outside 0-63 refused with an ERROR record. Requests are literal
bytes from raw sockets."""
import glob
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import unittest

from tuvo_testing.ports import free_port
from tuvo_testing.samples import rewrite
from tuvo_testing.service import notify_socket, wait_ready
from tuvo_testing import ssp_raw
from tuvo_testing.sample_kdsim import SampleKdsim
from tuvo_testing.waits import HANG, wait_for

SERVICE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "tuvo.com.kd-103"
KDSIM = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "kdsim"
REG = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "tuvo-reg"
SAMPLE = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "sample")
CONF_KEY = "SOFTWARE\\Orvane\\Tuvo\\tuvo.com.kd-103\\conf"
KD103 = "tuvo.com.kd-103[0]/unit[1]/ch[%d]"
KD106 = "tuvo.com.kd-106[0]/unit[2]/ch[%d]"
SHARED = "tuvo.com.kd-106[0]/unit[3]/ch[0]"  # a KD-106 entry with the KD-103 unit's address


def start_kdsim(root, password):
    """kdsim with the sample's cameras on ports it picks (their alarms go
    where the test sends them with "alarmto"), logging what it is asked."""
    return SampleKdsim(KDSIM, os.path.join(SAMPLE, "kdsim-units.conf"), root, password, traffic=True,
                       media=os.path.join(os.path.dirname(KDSIM), "media"))


def requests(sim, unit):
    """The paths of the GET requests unit `unit` received."""
    return [line.split()[3] for line in sim.traffic_lines(f"http {unit} GET ")]


def install_configuration(root, sim, service_port, password):
    """The sample's files (shipped configuration and the installation's
    settings with the units) with kdsim's ports, the test's password, the
    kernel's choice of alarm port (0), no least interval between alarms, a
    KD-106 unit sharing the KD-103 camera's address and one in slot 64."""
    places = [(folder, os.path.join(root, target), name) for folder, target in
              (("conf", "opt/tuvo/conf"), ("setting", "var/opt/tuvo/conf"))
              for name in os.listdir(os.path.join(SAMPLE, folder))]
    for folder, conf, name in places:
        os.makedirs(conf, exist_ok=True)
        with open(os.path.join(SAMPLE, folder, name), "rb") as f:
            text = f.read().decode("cp932")
        text = rewrite(text, {27230: sim.port(1, "http"), 27235: sim.port(2, "http"), 27440: service_port},
                       {'<alarmUdpPort type="long" value="27441"/>': '<alarmUdpPort type="long" value="0"/>',
                        'value="kdsample"': f'value="{password}"'})
        text = re.sub(r'<minInterval type="long" value="\d+"/>', '<minInterval type="long" value="0"/>', text)
        if name == "tuvo.com.kd-106_setting.xml":
            extra = ('<unit type="long" value="1"><id type="long" value="3"/><ip value="127.0.0.31"/>'
                     '<httpPort type="long" value="1"/><jpegPort type="long" value="1"/>'
                     '<alarmChList type="list" class="ch"><ch type="long" value="0"><id type="long" value="0"/>'
                     '</ch></alarmChList></unit>\r\n'
                     '<unit type="long" value="63"><id type="long" value="9"/><ip value="127.0.0.39"/>'
                     '<alarmChList type="list" class="ch"><ch type="long" value="0"><id type="long" value="0"/>'
                     '</ch></alarmChList></unit>\r\n')
            text = text.replace("\t</unitList>", extra + "\t</unitList>")
        with open(os.path.join(conf, name), "wb") as f:
            f.write(text.encode("cp932"))


class Kd103ServiceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory(prefix="tuvo-kd103-")
        cls.root = cls.temp.name
        cls.password = "pw-" + os.urandom(6).hex()
        cls.env = dict(os.environ, TUVO_ROOT=cls.root)
        cls.env.pop("NOTIFY_SOCKET", None)
        cls.sim = start_kdsim(cls.root, cls.password)
        cls.port = free_port()
        install_configuration(cls.root, cls.sim, cls.port, cls.password)
        # The output pins' camera objects and HTTP sessions exist with "alarmOut" 1.
        subprocess.run([REG, "set", CONF_KEY, "alarmOut", "dword", "1"], env=cls.env, check=True, timeout=HANG)
        notify = os.path.join(cls.root, "notify")
        cls.ready = notify_socket(notify)
        cls.env["NOTIFY_SOCKET"] = notify
        cls.service = subprocess.Popen([SERVICE], env=cls.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_ready(cls.ready, cls.service):
            raise AssertionError("no READY=1")
        found = wait_for("the alarm port", lambda: re.search(r"Alarm Receive Port\((\d+)\) Open", cls.log_text()))
        for unit in ("1", "2"):
            cls.sim.command_ok(f"alarmto {unit} 127.0.0.1:{found.group(1)}")

    @classmethod
    def tearDownClass(cls):
        if cls.service.poll() is None:
            cls.service.send_signal(signal.SIGTERM)
            try:
                cls.service.wait(timeout=HANG)
            except subprocess.TimeoutExpired:
                cls.service.kill()
                cls.service.wait()
        cls.ready.close()
        cls.sim.stop()
        cls.temp.cleanup()

    @classmethod
    def log_text(cls):
        text = ""
        for name in glob.glob(os.path.join(cls.root, "var/opt/tuvo/log", "*.log")):
            with open(name, encoding="utf-8", errors="replace") as f:
                text += f.read()
        return text

    def session(self, interface, node, **params):
        """A client with a started session; its messages after the START's answer come with next()."""
        client = ssp_raw.Client(self.port)
        self.addCleanup(client.close)
        client.send("START", interface, node=node, **params)
        header, _ = client.next()
        self.assertEqual(header["command"], "OK.START", (interface, node, header))
        return client

    def test_both_names_are_served_and_a_slot_beyond_the_table_is_refused(self):
        for interface, node in (("control.event", KD103 % 2), ("control.event", KD106 % 2),
                                ("stream.video.jpeg", KD106 % 0), ("control.camera", KD106 % 0),
                                ("control.search", "search[0]")):
            with self.subTest(node=node):
                self.session(interface, node)
        self.assertRegex(self.log_text(), r"\[ERROR\]\t[^\n]*ComBrevServiceObjectManager\tunit index error\t64")
        stranger = ssp_raw.Client(self.port)
        self.addCleanup(stranger.close)
        header = stranger.ask("START", "control.event", node="tuvo.com.kd-106[0]/unit[9]/ch[0]")
        self.assertEqual(header["command"], "ERROR.START")

    def test_pictures_come_at_the_rate_the_camera_offers(self):
        stream = self.session("stream.video.jpeg", KD103 % 0, rate=12)
        for _, payload in stream.wait_count(3, "DATA"):
            self.assertEqual(payload[:2], b"\xff\xd8")
            self.assertEqual(payload[-2:], b"\xff\xd9")
        self.assertIn("/api/video?framerate=15", requests(self.sim, 1))
        # No login goes with the picture request.
        with open(self.sim.traffic, encoding="utf-8") as f:
            self.assertNotRegex(f.read(), r"http 1 GET /api/video[^\n]*\nauth")

    def test_output_pins_are_switched(self):
        camera = self.session("control.camera", KD103 % 0)
        for alarm_out, pin in ((1, "out2"), (0, "out1")):
            with self.subTest(alarmOut=alarm_out):
                camera.send("SET", "control.camera", name="function", alarmOut=alarm_out)
                header, _ = camera.next()
                self.assertEqual((header["command"], header["param"].get("name")), ("OK.SET", "function"))
                self.assertIn(f"{pin}=make", self.sim.command_ok("state 1"))
        camera.send("SET", "control.camera", name="direction", pan=100)
        header, _ = camera.next()
        self.assertEqual((header["command"], header["param"].get("name")), ("ERROR.SET", "direction"))
        camera.send("GET", "control.camera", name="function")
        self.assertEqual(camera.next()[0]["command"], "ERROR.GET")

    def test_udp_text_alarms_report_on_the_sending_units_node(self):
        clients = {node: self.session("control.event", node)
                   for node in (KD103 % 0, KD103 % 1, KD103 % 2, KD106 % 0, SHARED)}

        def next_report(node):
            header, _ = clients[node].next()
            self.assertEqual((header["command"], header["param"].get("name")), ("REPORT", "event"), node)
            self.assertRegex(header["param"].get("time", ""), r"^\d{17}$")

        # Nothing from these: lower case markers, a sender nobody configured.
        self.sim.command_ok("udpalarm 1 alarm1 alarm2 motion ALARM1")
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as stranger:
            stranger.bind(("127.0.0.99", 0))
            port = int(re.search(r"Alarm Receive Port\((\d+)\) Open", self.log_text()).group(1))
            stranger.sendto(b"Alarm1 Alarm2 Motion", ("127.0.0.1", port))
        # The camera's own alarms, in order; the second marker among other text.
        self.sim.command_ok("pin 1 1 make")
        next_report(KD103 % 0)
        self.sim.command_ok("udpalarm 1 <event>xAlarm2y</event>")
        next_report(KD103 % 1)
        self.sim.command_ok("motion 1 1 on")
        next_report(KD103 % 2)
        self.sim.command_ok("pin 2 1 make")
        next_report(KD106 % 0)
        # A datagram with all three markers raises all three channels once.
        self.sim.command_ok("udpalarm 1 Motion Alarm2 Alarm1")
        for channel in range(3):
            next_report(KD103 % channel)
        self.assertEqual(self.sim.command_ok("counters 1").split()[-1], "text_alarms=5")
        # Every earlier datagram was handled before the last ones: the KD-106
        # entry with the shared address and the first channel got nothing more.
        for node in (SHARED, KD106 % 0):
            with self.assertRaises(AssertionError):
                wait_for("one report more", lambda node=node: clients[node].seen()[clients[node].taken:], timeout=0.2)


if __name__ == "__main__":
    unittest.main()
