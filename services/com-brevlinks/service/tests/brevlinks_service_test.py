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
import threading
import unittest

from tuvo_testing import ssp_raw
from tuvo_testing.ports import free_port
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


class Kdsim:
    """kdsim with the sample's cameras, driven through its standard input."""

    def __init__(self, workdir):
        self.traffic = workdir / "kdsim-traffic.log"
        self.record = workdir / "kdsim-record"
        self.record.mkdir(exist_ok=True)
        units = []
        for line in (SAMPLE / "kdsim-units.conf").read_text().splitlines():
            if line.strip() and not line.startswith("#"):
                units.append(re.sub(r"udp=\d+", "udp=0", line))
        args = [str(KDSIM), "--stdin", "--no-generate", "--media", str(MEDIA), "--max-seconds", "600",
                "--traffic-log", str(self.traffic), "--record-dir", str(self.record)]
        for u in units:
            args += ["--unit", u]
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True)
        self.ports = {}
        for line in self.proc.stdout:
            if line.startswith("unit "):
                words = line.split()
                self.ports[int(words[1])] = int(dict(w.split("=", 1) for w in words[2:])["udp"])
            if line.strip() == "ready":
                return
        raise RuntimeError("kdsim did not start: " + self.proc.stderr.read())

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            stream.close()

    def command(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().strip()

    def traffic_lines(self, unit):
        if not self.traffic.exists():
            return []
        return [l for l in self.traffic.read_text().splitlines() if l.startswith("udp %d " % unit)]

    def sent(self):
        return {p.read_bytes() for p in self.record.glob("udp_unit*.jpg")}


def install_config(root, camera_ports, service_port):
    """The sample's files below TUVO_ROOT (shipped configuration and the
    installation's settings with the units), with kdsim's ports and the service's."""
    sample_ports = {}
    for line in (SAMPLE / "kdsim-units.conf").read_text().splitlines():
        m = re.search(r"id=(\d+).*udp=(\d+)", line)
        if m and not line.startswith("#"):
            sample_ports[int(m.group(2))] = camera_ports[int(m.group(1))]
    for folder, target in (("conf", "opt/tuvo/conf"), ("setting", "var/opt/tuvo/conf")):
        conf = root / target
        conf.mkdir(parents=True, exist_ok=True)
        for path in (SAMPLE / folder).glob("*.xml"):
            ports = {**sample_ports, **({27300: service_port} if path.name == "tuvo.discovery_config.xml" else {})}
            (conf / path.name).write_bytes(rewrite(path.read_bytes().decode("cp932"), ports).encode("cp932"))


class RawStream:
    """A stream client speaking SSP with literal bytes. Keeps (error, payload)."""

    def __init__(self, port, node, rate):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=HANG)
        self.sock.sendall(('SSP/1.0 START stream.video.jpeg node="%s" rate=%d timeout=300\r\n\r\n'
                           % (node, rate)).encode())
        self.reader = ssp_raw.Reader(self.sock)
        self.got, self.answers = [], []
        self.lock = threading.Lock()
        threading.Thread(target=self._run, daemon=True).start()

    def _run(self):
        try:
            while True:
                header, payload, _ = self.reader.frame()
                head = header.decode(errors="replace")
                words = head.split(" ")
                with self.lock:
                    if words[1].startswith(("OK.", "ERROR.")):
                        self.answers.append((words[1], head))
                    elif words[1] == "DATA":
                        error = re.search(r'error="([^"]*)"', head)
                        self.got.append((error.group(1) if error else "", payload, head))
        except (EOFError, OSError, ValueError, IndexError):
            pass

    def pictures(self):
        with self.lock:
            return [g[1] for g in self.got if not g[0] and g[1]]

    def errors(self):
        with self.lock:
            return [g[0] for g in self.got if g[0]]

    def heads(self):
        with self.lock:
            return [g[2] for g in self.got]

    def close(self):
        self.sock.close()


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
        self.sim = Kdsim(self.dir)
        self.addCleanup(lambda: self.sim.stop())
        self.port = free_port()
        install_config(self.root, self.sim.ports, self.port)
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
        clients = {node: RawStream(self.port, node, rate)
                   for node, rate in ((STREAM_NODE, 5), (FRAME_NODE, 10), (FRAME_ONLY_NODE, 3))}
        for c in clients.values():
            self.addCleanup(c.close)
        for node, c in clients.items():
            wait_for("3 pictures of " + node, lambda c=c: len(c.pictures()) >= 3)
        sent = self.sim.sent()
        for node, c in clients.items():
            for picture in c.pictures()[:3]:
                self.assertIn(picture, sent, node)
                self.assertTrue(decodes(picture, self.dir), node)
        self.assertIn('camera="Side gate"', clients[STREAM_NODE].heads()[0])
        # Stream mode for the KD-107 set to highSpeed, frame mode for the others.
        self.assertTrue(any("code=132" in l and "value=1" in l for l in self.sim.traffic_lines(1)))
        self.assertFalse(any("code=129" in l for l in self.sim.traffic_lines(1)))
        for unit in (2, 3):
            lines = self.sim.traffic_lines(unit)
            self.assertTrue(any("code=129" in l for l in lines) and any("code=254" in l for l in lines))
        # Outage: kdsim's cameras fall silent (it keeps their ports, so that no
        # other test's kdsim is given one meanwhile); after the tenth failure
        # in a row the clients hear DISCONNECT.
        for unit in self.sim.ports:
            self.assertEqual(self.sim.command("fault %d silence 600000" % unit), "ok")
        wait_for("DISCONNECT", lambda: "DISCONNECT" in clients[FRAME_NODE].errors())
        self.assertIn("/string/service/com/disconnect", self.log())
        # The cameras back: pictures again, and Found.
        for unit in self.sim.ports:
            self.assertEqual(self.sim.command("fault %d clear" % unit), "ok")
        before = len(clients[FRAME_NODE].pictures())
        wait_for("pictures after the outage", lambda: len(clients[FRAME_NODE].pictures()) > before)
        wait_for("Found", lambda: self.log().count("/string/service/com/found") >= 4)

    def test_a_foreign_sender_injects_nothing(self):
        self.start_service()
        client = RawStream(self.port, FRAME_NODE, 10)
        self.addCleanup(client.close)
        wait_for("a picture", lambda: len(client.pictures()) >= 1)
        self.assertEqual(self.sim.command("fault 2 foreign 3"), "ok")
        wait_for("three foreign pictures sent",
                 lambda: "foreign_datagrams=3" in self.sim.command("counters 2"))
        count = len(client.pictures())
        wait_for("more pictures", lambda: len(client.pictures()) >= count + 2)
        sent = self.sim.sent()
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
