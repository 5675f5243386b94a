"""tuvo.com.kd-109 against kdsim, end to end: three `tuvo-ssp stream`
clients at 5, 10 and 15 pictures a second on one camera channel, the rates
kdsim is asked for (read from its traffic log), the pictures compared with
kdsim's frames through ffmpeg, and an outage of the unit (blank pictures, one
"disconnect" event record, reconnect attempts, "found" when it is back).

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
import time
import unittest

from tuvo_testing import ssp_raw
from tuvo_testing.ports import free_port
from tuvo_testing.sample_kdsim import SampleKdsim
from tuvo_testing.waits import HANG, wait_for

BUILD = pathlib.Path(os.environ["TUVO_BUILD"])
KDSIM = BUILD / "tools/kdsim/kdsim"
MEDIA = BUILD / "tools/kdsim/media"
SERVICE = BUILD / "services/com-kd109/service/tuvo.com.kd-109"
SSP = BUILD / "tools/tuvo-ssp/tuvo-ssp"
SERVICE_NAME = "tuvo.com.kd-109"
NODE = SERVICE_NAME + "[0]/unit[1]/ch[0]"


def start_kdsim(workdir):
    """kdsim with one KD-109 unit, logging what it is asked and keeping what it sends."""
    return SampleKdsim(KDSIM, ["id=1 model=KD-109 user=admin pass=sim-pass framesize=320x240"], workdir, media=MEDIA,
                       traffic=True, record=True)


def rates(sim):
    """The picture rates kdsim was asked for, in order."""
    return [int(m) for m in re.findall(r"GET /api/video\?\S*framerate=(-?\d+)", "\n".join(sim.traffic_lines()))]


def write_config(root, sim_ports, service_port, not_connect_ms=5000, unit_extra=""):
    conf = root / "opt/tuvo/conf"
    conf.mkdir(parents=True)
    head = '<?xml version="1.0" encoding="Shift_JIS"?>\r\n'
    services = "".join(
        '<_service><name value="tuvo.com.kd-11%d"/><group type="long" value="0"/><ip value="127.0.0.1"/>'
        '<port type="long" value="%d"/></_service>' % (n, service_port) for n in range(8))
    services += ('<_service><name value="tuvo.com.kd-109"/><group type="long" value="0"/><ip value="127.0.0.1"/>'
                 '<port type="long" value="%d"/></_service>' % service_port)
    (conf / "tuvo.discovery_config.xml").write_text(
        head + '<values><serviceList type="list" class="_service">' + services + "</serviceList></values>\r\n")
    (conf / "tuvo_config.xml").write_text(head + '<values><unit><groupNum type="long" value="0"/></unit></values>\r\n')
    p = sim_ports
    unit = (
        '<unit type="long" value="0"><id type="long" value="1"/><ip value="127.0.0.1"/>'
        '<httpPort type="long" value="%d"/><alarmPort type="long" value="%d"/><jpegPort type="long" value="%d"/>'
        '<g711Port type="long" value="%d"/><g711InPort type="long" value="%d"/><com1Port type="long" value="%d"/>'
        '<com2Port type="long" value="%d"/><userName value="admin"/><password value="sim-pass"/>'
        '<notConnectTimeout type="long" value="%d"/>%s'
        '<jpegChList type="list" class="ch"><ch type="long" value="0"><id type="long" value="0"/>'
        '<name value="gate"/><framerate type="long" value="5"/><framesize value="320x240"/></ch></jpegChList>'
        '<g711ChList type="list" class="ch">'
        '<ch type="long" value="0"><id type="long" value="10"/><assured type="long" value="0"/>'
        '<lowdelay type="long" value="1"/></ch>'
        '<ch type="long" value="1"><id type="long" value="11"/><assured type="long" value="0"/>'
        '<lowdelay type="long" value="1"/></ch>'
        '<ch type="long" value="2"><id type="long" value="12"/></ch></g711ChList>'
        "</unit>" % (p["http"], p["alarm"], p["http"], p["http"], p["audioin"], p["com1"], p["com2"],
                     not_connect_ms, unit_extra))
    (conf / (SERVICE_NAME + "_config.xml")).write_text(
        head + '<values><_class><unit type="long" value="0"/><ch type="long" value="0"/></_class><comServiceInfo><searchHttpPort type="long" value="%d"/></comServiceInfo>'
        '<errorMessage><notConnect value="Not Connect"/><notFoundCamera value="Not Found"/>'
        '<notEncoded value="Not Encoded"/></errorMessage><unitList type="list" class="unit">%s</unitList>'
        "</values>\r\n" % (p["http"], unit))


class Client:
    """`tuvo-ssp stream` saving its pictures into its own folder."""

    def __init__(self, workdir, name, port, rate, count=0):
        self.out = workdir / name
        self.log = open(workdir / (name + ".log"), "w")
        self.proc = subprocess.Popen(
            [str(SSP), "stream", "--rate", str(rate), "--count", str(count), "--out", str(self.out),
             "--address", "127.0.0.1:%d" % port, SERVICE_NAME, NODE],
            stdout=self.log, stderr=subprocess.STDOUT, env=dict(os.environ, TUVO_ROOT=str(workdir)))

    def pictures(self):
        return sorted(self.out.glob("*.jpg")) if self.out.exists() else []

    def lines(self):
        return (self.out.parent / (self.out.name + ".log")).read_text()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(HANG)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()


def watch(port, rate, interface="stream.video.jpeg", node=NODE):
    """A stream client speaking SSP with literal bytes; unlike tuvo-ssp it
    keeps listening through blank pictures."""
    stream = ssp_raw.Client(port)
    stream.interface = interface
    stream.send("START", interface, node=node, rate=rate, timeout=300)
    return stream


def audio(stream):
    """(stamp, time text, payload) of every audio block a stream client got."""
    return [(int(h["param"].get("stamp", -1)), h["param"].get("time", ""), p)
            for h, p in stream.data() if h["interface"].startswith("stream.audio")]


def talk(stream, command, payload=None, **params):
    """A request inside the stream client's started session."""
    stream.send(command, stream.interface, session=stream.session(), payload=payload, **params)


def time_ms(text):
    """Milliseconds of a 17-digit time text (within one day is enough here)."""
    return ((int(text[8:10]) * 60 + int(text[10:12])) * 60 + int(text[12:14])) * 1000 + int(text[14:17])


def decoded_md5(path):
    """The md5 of the decoded picture, as ffmpeg's framemd5 gives it."""
    r = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-f", "framemd5", "-"],
                       capture_output=True, text=True, check=True)
    rows = [l for l in r.stdout.splitlines() if l and not l.startswith("#")]
    assert len(rows) == 1, r.stdout
    return rows[0].split(",")[-1].strip()


class LiveService:
    """A test case's kdsim with one KD-109 unit and tuvo.com.kd-109 on it,
    below a fresh folder (self.dir; kept with TUVO_KEEP_TEST_DIR set), all
    ended with the test. Also the scaffolding of the controls' live tests."""

    def start_live_service(self, prefix, **config):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix=prefix))
        if not os.environ.get("TUVO_KEEP_TEST_DIR"):
            self.addCleanup(shutil.rmtree, self.dir, True)
        self.sim = start_kdsim(self.dir)
        self.addCleanup(self.sim.stop)
        self.port = free_port()
        write_config(self.dir, self.sim.ports["1"], self.port, **config)
        env = dict(os.environ, TUVO_ROOT=str(self.dir))
        for logger in os.environ.get("TUVO_E2E_DEBUG", "").split():
            subprocess.run([str(BUILD / "tools/tuvo-reg/tuvo-reg"), "set",
                            "SOFTWARE\\Orvane\\TUVO\\" + SERVICE_NAME + "\\log", logger, "dword", "6"],
                           env=env, check=True)
        self.service_log = open(self.dir / "service.out", "w")
        self.service = subprocess.Popen([str(SERVICE)], env=env, stdout=self.service_log,
                                        stderr=subprocess.STDOUT)
        self.addCleanup(self.end_service)
        wait_for("the service's port", self.port_open)

    def end_service(self):
        if self.service.poll() is None:
            self.service.send_signal(signal.SIGTERM)
            try:
                self.service.wait(HANG)
            except subprocess.TimeoutExpired:
                self.service.kill()
                self.service.wait()
        self.service_log.close()

    def port_open(self):
        self.assertIsNone(self.service.poll(), (self.dir / "service.out").read_text())
        try:
            socket.create_connection(("127.0.0.1", self.port), 1).close()
            return True
        except OSError:
            return False


def run_control_tests(program, pattern, timeout, **env):
    """A control's GoogleTest program, offscreen, on the tests named by `pattern`."""
    run = subprocess.run([program, "--gtest_filter=" + pattern],
                         env=dict(os.environ, QT_QPA_PLATFORM="offscreen", **env),
                         capture_output=True, text=True, timeout=timeout)
    print(run.stdout)
    return run


@unittest.skipUnless(shutil.which("ffmpeg"), "ffmpeg is not installed")
class LiveStreams(LiveService, unittest.TestCase):
    def setUp(self):
        self.start_live_service("kd109-streams-")
        self.clients = []
        self.addCleanup(lambda: [c.stop() for c in self.clients])

    def service_log_text(self):
        logs = list((self.dir / "var/opt/tuvo/log").glob(SERVICE_NAME + "-*.log"))
        return "".join(p.read_text(errors="replace") for p in logs)

    def client(self, name, rate, count=0):
        c = Client(self.dir, name, self.port, rate, count)
        self.clients.append(c)
        return c

    def test_rates_pictures_and_outage(self):
        slow, middle, fast = self.client("c5", 5), self.client("c10", 10), self.client("c15", 15)
        wait_for("pictures at every client", lambda: all(len(c.pictures()) >= 3 for c in (slow, middle, fast)))
        wait_for("kdsim asked for 15", lambda: 15 in rates(self.sim))
        self.assertNotIn(10, rates(self.sim)[rates(self.sim).index(15):])

        # Each client its own rate: while the slow one saves 10 pictures the
        # fast one saves about three times as many (a ratio, not a time).
        start = {c: len(c.pictures()) for c in (slow, fast)}
        wait_for("ten pictures at 5", lambda: len(slow.pictures()) >= start[slow] + 10)
        ratio = (len(fast.pictures()) - start[fast]) / (len(slow.pictures()) - start[slow])
        self.assertGreater(ratio, 1.8)
        self.assertLess(ratio, 4.5)

        # The pictures are kdsim's frames, whole.
        frames = {decoded_md5(p) for p in sorted((MEDIA / "320x240").glob("*.jpg"))}
        for picture in fast.pictures()[:8] + slow.pictures()[:4]:
            self.assertIn(decoded_md5(picture), frames, picture)

        # The fastest client stops: the next rate check asks for 10.
        fast.stop()
        asked = len(rates(self.sim))
        wait_for("kdsim asked for 10", lambda: 10 in rates(self.sim)[asked:])
        # A client asking 25 is served at once (the device's nearest rate).
        asked = len(rates(self.sim))
        quick = self.client("c25", 25)
        wait_for("a faster rate asked", lambda: any(r > 10 for r in rates(self.sim)[asked:]))
        wait_for("pictures at 25", lambda: len(quick.pictures()) >= 3)

        # Outage: the unit goes away (kdsim keeps its ports, so nothing else
        # takes them meanwhile). tuvo-ssp ends at the first blank picture,
        # so a client with literal SSP bytes watches through it.
        watcher = watch(self.port, 10)
        self.addCleanup(watcher.close)
        wait_for("pictures at the watcher", lambda: len(watcher.pictures()) >= 3)
        self.sim.command_ok("outage on")
        wait_for("a blank picture", lambda: watcher.blanks())
        self.assertEqual(watcher.blanks()[0].get("error"), "Not Connect")
        wait_for("a disconnect record", lambda: "/string/service/com/disconnect" in self.service_log_text())
        errors = self.service_log_text().count("Connect Error")
        wait_for("reconnect attempts", lambda: self.service_log_text().count("Connect Error") >= errors + 2)
        # Back: "found" again, and pictures again.
        found = self.service_log_text().count("/string/service/com/found")
        seen = len(watcher.pictures())
        self.sim.command_ok("outage off")
        wait_for("found again", lambda: self.service_log_text().count("/string/service/com/found") > found)
        wait_for("pictures again", lambda: len(watcher.pictures()) > seen + 3)
        self.assertEqual(self.service_log_text().count("/string/service/com/disconnect"), 1)

    def test_audio_out_talk_back_and_loopback(self):
        node = SERVICE_NAME + "[0]/unit[1]/ch[%d]"
        hearing = watch(self.port, 15, "stream.audio.g711.out", node % 10)
        self.addCleanup(hearing.close)
        self.assertEqual(hearing.answer(0)["command"], "OK.START")
        wait_for("audio from the unit", lambda: len(audio(hearing)) >= 12)
        blocks = audio(hearing)
        self.assertTrue(all(len(b[2]) == 512 for b in blocks))
        # Blocks that follow each other are stamped 64 ms apart.
        steps = [time_ms(b[1]) - time_ms(a[1]) for a, b in zip(blocks[2:], blocks[3:]) if b[0] - a[0] == 512]
        self.assertGreater(len(steps), 5)
        self.assertEqual(set(steps), {64})

        listener = watch(self.port, 15, "stream.audio.g711.out", node % 12)
        self.addCleanup(listener.close)
        talker = watch(self.port, 15, "stream.audio.g711.in", node % 11)
        self.addCleanup(talker.close)
        self.assertEqual(talker.answer(0)["command"], "OK.START")
        wait_for("the reservation", lambda: any("GET /api/receive?" in line and "to=audio" in line
                                                for line in self.sim.traffic_lines()))
        # Blocks before the connection stands are dropped: talk until the
        # loop-back hears the first one, then send the blocks that count.
        stamp = 0
        def heard():
            nonlocal stamp
            stamp += 512
            talk(talker, "DATA", bytes([0xFF]) * 512, stamp=stamp)
            time.sleep(0.064)
            return audio(listener)
        wait_for("the talk connected", heard)
        spoken = [bytes((n * 7 + i) % 256 for i in range(512)) for n in range(1, 9)]
        start = stamp + 512
        for n, block in enumerate(spoken):
            talk(talker, "DATA", block, stamp=start + 512 * n)
            time.sleep(0.064)
        recorded = self.sim.record / "audio_in_unit1.ulaw"  # by unit id
        joined = b"".join(spoken)
        wait_for("kdsim recorded the talk", lambda: recorded.exists() and joined in recorded.read_bytes())
        wait_for("the loop-back heard it", lambda: joined in b"".join(b[2] for b in audio(listener)))
        heard_blocks = [b for b in audio(listener) if b[2] in spoken]
        self.assertEqual([b[0] for b in heard_blocks], [start + 512 * n for n in range(len(spoken))])
        # A block of another size is not passed on.
        talk(talker, "DATA", bytes(511), stamp=1)

        # A second talker and a foreign STOP are refused; the talker's own STOP is not.
        second = watch(self.port, 15, "stream.audio.g711.in", node % 11)
        self.addCleanup(second.close)
        self.assertEqual(second.answer(0)["command"], "ERROR.START")
        talk(second, "STOP")
        self.assertEqual(second.answer(1)["command"], "ERROR.STOP")
        talk(talker, "STOP")
        self.assertEqual(talker.answer(1)["command"], "OK.STOP")
        self.assertNotIn(bytes(511), recorded.read_bytes())


if __name__ == "__main__":
    unittest.main()
