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
from tuvo_testing.ssp_raw import Reader, request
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


class Kdsim:
    """kdsim with the sample's cameras on HTTP ports it picks; a control port."""

    def __init__(self, root, password):
        self.traffic = os.path.join(root, "traffic.log")
        args = [KDSIM, "--max-seconds", "600", "--traffic-log", self.traffic, "--control-port", "0"]
        with open(os.path.join(SAMPLE, "kdsim-units.conf"), encoding="utf-8") as f:
            for line in f:
                words = line.split()
                if not words or words[0].startswith("#"):
                    continue
                kept = [w for w in words if not w.startswith(("http=", "pass=", "alarmto="))]
                args += ["--unit", " ".join(kept + ["pass=" + password])]
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.http = {}
        for line in iter(self.process.stdout.readline, ""):
            if line.strip() == "ready":
                break
            if line.startswith("control="):
                self.control = socket.create_connection(("127.0.0.1", int(line.strip().split("=")[1])), timeout=HANG)
                self.answers = self.control.makefile("r")
            elif line.startswith("unit "):
                fields = dict(w.split("=", 1) for w in line.split()[2:] if "=" in w)
                self.http[line.split()[1]] = fields["http"]
        else:
            raise AssertionError("kdsim did not get ready")

    def command(self, line):
        self.control.sendall((line + "\n").encode())
        answer = self.answers.readline().strip()
        if not answer.startswith("ok"):
            raise AssertionError(f"kdsim {line!r}: {answer}")
        return answer

    def requests(self, unit):
        if not os.path.exists(self.traffic):
            return []
        with open(self.traffic, encoding="utf-8") as f:
            return [line.split()[3] for line in f if line.startswith(f"http {unit} GET ")]

    def end(self):
        self.answers.close()
        self.control.close()
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.process.stdout.close()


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
        text = rewrite(text, {27230: sim.http["1"], 27235: sim.http["2"], 27440: service_port},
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
        cls.sim = Kdsim(cls.root, cls.password)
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
            cls.sim.command(f"alarmto {unit} 127.0.0.1:{found.group(1)}")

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
        cls.sim.end()
        cls.temp.cleanup()

    @classmethod
    def log_text(cls):
        text = ""
        for name in glob.glob(os.path.join(cls.root, "var/opt/tuvo/log", "*.log")):
            with open(name, encoding="utf-8", errors="replace") as f:
                text += f.read()
        return text

    def session(self, interface, node, **params):
        """A connection with a started session; its reader."""
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=HANG)
        self.addCleanup(sock.close)
        reader = Reader(sock)
        sock.sendall(request("START", interface, node=node, **params))
        header, _ = reader.message()
        self.assertEqual(header["command"], "OK.START", (interface, node, header))
        return sock, reader

    def test_both_names_are_served_and_a_slot_beyond_the_table_is_refused(self):
        for interface, node in (("control.event", KD103 % 2), ("control.event", KD106 % 2),
                                ("stream.video.jpeg", KD106 % 0), ("control.camera", KD106 % 0),
                                ("control.search", "search[0]")):
            with self.subTest(node=node):
                self.session(interface, node)
        self.assertRegex(self.log_text(), r"\[ERROR\]\t[^\n]*ComBrevServiceObjectManager\tunit index error\t64")
        with socket.create_connection(("127.0.0.1", self.port), timeout=HANG) as sock:
            sock.sendall(request("START", "control.event", node="tuvo.com.kd-106[0]/unit[9]/ch[0]"))
            self.assertEqual(Reader(sock).message()[0]["command"], "ERROR.START")

    def test_pictures_come_at_the_rate_the_camera_offers(self):
        sock, reader = self.session("stream.video.jpeg", KD103 % 0, rate=12)
        for _ in range(3):
            header, payload = reader.message()
            while header["command"] != "DATA":
                header, payload = reader.message()
            self.assertEqual(payload[:2], b"\xff\xd8")
            self.assertEqual(payload[-2:], b"\xff\xd9")
        self.assertIn("/api/video?framerate=15", self.sim.requests("1"))
        # No login goes with the picture request.
        with open(self.sim.traffic, encoding="utf-8") as f:
            self.assertNotRegex(f.read(), r"http 1 GET /api/video[^\n]*\nauth")

    def test_output_pins_are_switched(self):
        sock, reader = self.session("control.camera", KD103 % 0)
        for alarm_out, pin in ((1, "out2"), (0, "out1")):
            with self.subTest(alarmOut=alarm_out):
                sock.sendall(request("SET", "control.camera", name="function", alarmOut=alarm_out))
                header, _ = reader.message()
                self.assertEqual((header["command"], header["param"].get("name")), ("OK.SET", "function"))
                self.assertIn(f"{pin}=make", self.sim.command("state 1"))
        sock.sendall(request("SET", "control.camera", name="direction", pan=100))
        header, _ = reader.message()
        self.assertEqual((header["command"], header["param"].get("name")), ("ERROR.SET", "direction"))
        sock.sendall(request("GET", "control.camera", name="function"))
        self.assertEqual(reader.message()[0]["command"], "ERROR.GET")

    def test_udp_text_alarms_report_on_the_sending_units_node(self):
        readers = {node: self.session("control.event", node)[1]
                   for node in (KD103 % 0, KD103 % 1, KD103 % 2, KD106 % 0, SHARED)}

        def next_report(node):
            header, _ = readers[node].message()
            self.assertEqual((header["command"], header["param"].get("name")), ("REPORT", "event"), node)
            self.assertRegex(header["param"].get("time", ""), r"^\d{17}$")

        # Nothing from these: lower case markers, a sender nobody configured.
        self.sim.command("udpalarm 1 alarm1 alarm2 motion ALARM1")
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as stranger:
            stranger.bind(("127.0.0.99", 0))
            port = int(re.search(r"Alarm Receive Port\((\d+)\) Open", self.log_text()).group(1))
            stranger.sendto(b"Alarm1 Alarm2 Motion", ("127.0.0.1", port))
        # The camera's own alarms, in order; the second marker among other text.
        self.sim.command("pin 1 1 make")
        next_report(KD103 % 0)
        self.sim.command("udpalarm 1 <event>xAlarm2y</event>")
        next_report(KD103 % 1)
        self.sim.command("motion 1 1 on")
        next_report(KD103 % 2)
        self.sim.command("pin 2 1 make")
        next_report(KD106 % 0)
        # A datagram with all three markers raises all three channels once.
        self.sim.command("udpalarm 1 Motion Alarm2 Alarm1")
        for channel in range(3):
            next_report(KD103 % channel)
        self.assertEqual(self.sim.command("counters 1").split()[-1], "text_alarms=5")
        # Every earlier datagram was handled before the last ones: the KD-106
        # entry with the shared address and the first channel got nothing more.
        for node in (SHARED, KD106 % 0):
            readers[node].sock.settimeout(0.2)
            with self.assertRaises(socket.timeout):
                readers[node].message()


if __name__ == "__main__":
    unittest.main()
