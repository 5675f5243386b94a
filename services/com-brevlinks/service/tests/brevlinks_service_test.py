"""tuvo.com.brevlinks in the foreground, on the sample configuration (its
ports replaced by free ones), against kdsim's UDP cameras: pictures through
raw SSP clients byte for byte as the cameras sent them (and decodable by
ffprobe), stream mode for the KD-107 set to "highSpeed" and frame mode for
the others, an outage of kdsim (DISCONNECT after the tenth failure, Found
when it is back), a listening port below 1024 refused, and trace dumps of the
configuration without the cameras' passwords (at the trace level the
manager dumps what it loaded; no password reaches the log).

Every wait ends on the awaited event; its deadline only catches a hang.
"""
import os
import pathlib
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import unittest

from tuvo_testing import ssp_raw
from tuvo_testing.ports import free_port
from tuvo_testing.sample_kdsim import SampleKdsim
from tuvo_testing.samples import rewrite
from tuvo_testing.waits import HANG, wait_for

BUILD = pathlib.Path(os.environ["TUVO_BUILD"])
TOP = pathlib.Path(__file__).resolve().parents[4]
SAMPLE = TOP / "services/com-brevlinks/sample"
KDSIM = BUILD / "tools/kdsim/kdsim"
MEDIA = BUILD / "tools/kdsim/media"
SERVICE = BUILD / "services/com-brevlinks/service/tuvo.com.brevlinks"
REG = BUILD / "tools/tuvo-reg/tuvo-reg"
STREAM_NODE = "tuvo.com.kd-107[0]/unit[1]/ch[0]"  # highSpeed: stream mode
FRAME_NODE = "tuvo.com.kd-107[0]/unit[2]/ch[0]"
FRAME_ONLY_NODE = "tuvo.com.kd-102[0]/unit[3]/ch[0]"


def start_kdsim(workdir):
    """kdsim with the sample's cameras (their passwords the sample's), logging
    what it is asked and keeping the pictures it sends."""
    return SampleKdsim(KDSIM, SAMPLE / "kdsim-units.conf", workdir, media=MEDIA, traffic=True, record=True)


def install_config(root, sim, service_port):
    """The sample's files below TUVO_ROOT (shipped configuration and the
    installation's settings with the units), with kdsim's ports and the service's."""
    sample_ports = {}
    for line in (SAMPLE / "kdsim-units.conf").read_text().splitlines():
        m = re.search(r"id=(\d+).*udp=(\d+)", line)
        if m and not line.startswith("#"):
            sample_ports[int(m.group(2))] = sim.port(m.group(1), "udp")
    for folder, target in (("conf", "opt/tuvo/conf"), ("setting", "var/opt/tuvo/conf")):
        conf = root / target
        conf.mkdir(parents=True, exist_ok=True)
        for path in (SAMPLE / folder).glob("*.xml"):
            ports = {**sample_ports, **({27300: service_port} if path.name == "tuvo.discovery_config.xml" else {})}
            (conf / path.name).write_bytes(rewrite(path.read_bytes().decode("cp932"), ports).encode("cp932"))


def watch(port, node, rate):
    """A stream client speaking SSP with literal bytes."""
    stream = ssp_raw.Client(port)
    stream.send("START", "stream.video.jpeg", node=node, rate=rate, timeout=300)
    return stream


def decodes(data, workdir):
    path = workdir / "probe.jpg"
    path.write_bytes(data)
    r = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0",
                        str(path)], capture_output=True, text=True, timeout=HANG)
    return r.returncode == 0 and re.fullmatch(r"\d+,\d+", r.stdout.strip()) is not None


@unittest.skipUnless(shutil.which("ffprobe"), "ffprobe is not installed")
class BrevlinksService(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="brevlinks-"))
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.root = self.dir / "root"
        self.env = dict(os.environ, TUVO_ROOT=str(self.root))
        self.sim = start_kdsim(self.dir)
        self.addCleanup(self.sim.stop)
        self.port = free_port()
        install_config(self.root, self.sim, self.port)
        self.service = None

    def start_service(self):
        self.service = subprocess.Popen([str(SERVICE)], env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.addCleanup(self.end_service)
        wait_for("the service's port", lambda: self.service.poll() is not None or self.connectable())
        self.assertIsNone(self.service.poll(), "the service ended at start")

    def connectable(self):
        try:
            socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
            return True
        except OSError:
            return False

    def end_service(self):
        if self.service and self.service.poll() is None:
            self.service.send_signal(signal.SIGTERM)
            try:
                self.assertEqual(self.service.wait(HANG), 0)
            except subprocess.TimeoutExpired:
                self.service.kill()
                self.service.wait()

    def log(self):
        return "".join(p.read_text(errors="replace") for p in (self.root / "var/opt/tuvo/log").glob("*.log"))

    def test_pictures_as_sent_in_both_modes_and_an_outage(self):
        self.start_service()
        clients = {node: watch(self.port, node, rate)
                   for node, rate in ((STREAM_NODE, 5), (FRAME_NODE, 10), (FRAME_ONLY_NODE, 3))}
        for c in clients.values():
            self.addCleanup(c.close)
        for node, c in clients.items():
            wait_for("3 pictures of " + node, lambda c=c: len(c.pictures()) >= 3)
        sent = set(self.sim.recorded("udp_unit*.jpg"))
        for node, c in clients.items():
            for picture in c.pictures()[:3]:
                self.assertIn(picture, sent, node)
                self.assertTrue(decodes(picture, self.dir), node)
        self.assertEqual(clients[STREAM_NODE].data()[0][0]["param"].get("camera"), "Side gate")
        # Stream mode for the KD-107 set to highSpeed, frame mode for the others.
        self.assertTrue(any("code=132" in l and "value=1" in l for l in self.sim.traffic_lines("udp 1 ")))
        self.assertFalse(any("code=129" in l for l in self.sim.traffic_lines("udp 1 ")))
        for unit in (2, 3):
            lines = self.sim.traffic_lines("udp %d " % unit)
            self.assertTrue(any("code=129" in l for l in lines) and any("code=254" in l for l in lines))
        # Outage: kdsim's cameras fall silent (it keeps their ports, so that no
        # other test's kdsim is given one meanwhile); after the tenth failure
        # in a row the clients hear DISCONNECT.
        for unit in self.sim.ports:
            self.assertEqual(self.sim.command("fault %s silence 600000" % unit), "ok")
        wait_for("DISCONNECT", lambda: "DISCONNECT" in clients[FRAME_NODE].errors())
        self.assertIn("/string/service/com/disconnect", self.log())
        # The cameras back: pictures again, and Found.
        for unit in self.sim.ports:
            self.assertEqual(self.sim.command("fault %s clear" % unit), "ok")
        before = len(clients[FRAME_NODE].pictures())
        wait_for("pictures after the outage", lambda: len(clients[FRAME_NODE].pictures()) > before)
        wait_for("Found", lambda: self.log().count("/string/service/com/found") >= 4)

    def test_a_foreign_sender_injects_nothing(self):
        self.start_service()
        client = watch(self.port, FRAME_NODE, 10)
        self.addCleanup(client.close)
        wait_for("a picture", lambda: len(client.pictures()) >= 1)
        self.assertEqual(self.sim.command("fault 2 foreign 3"), "ok")
        wait_for("three foreign pictures sent",
                 lambda: "foreign_datagrams=3" in self.sim.command("counters 2"))
        count = len(client.pictures())
        wait_for("more pictures", lambda: len(client.pictures()) >= count + 2)
        sent = set(self.sim.recorded("udp_unit*.jpg"))
        for picture in client.pictures():
            self.assertIn(picture, sent)

    def test_port_below_1024_is_refused(self):
        conf = self.root / "opt/tuvo/conf/tuvo.discovery_config.xml"
        conf.write_bytes(conf.read_bytes().replace(b'value="%d"' % self.port, b'value="1023"'))
        result = subprocess.run([str(SERVICE), "once"], env=self.env, capture_output=True, timeout=HANG)
        self.assertNotEqual(result.returncode, 0)
        self.assertRegex(self.log(), r"\[FATAL\].*settingPort error")

    def test_trace_dump_masks_passwords(self):
        subprocess.run([str(REG), "set", "SOFTWARE\\Orvane\\TUVO\\tuvo.com.brevlinks\\log",
                        "ComBrevServiceObjectManagerBrevlinks", "dword", "7"], env=self.env, check=True,
                       capture_output=True, timeout=HANG)
        result = subprocess.run([str(SERVICE), "once"], env=self.env, capture_output=True, timeout=HANG)
        self.assertEqual(result.returncode, 0)
        log = self.log()
        self.assertRegex(log, r"\[DEBUG\].*ComBrevServiceObjectManagerBrevlinks")  # the level took effect
        self.assertNotIn("kdsample", log)


if __name__ == "__main__":
    unittest.main()
