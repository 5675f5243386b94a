#!/usr/bin/python3
"""The alarm road through tuvo.camera.maral with kdsim, tuvo.com.kd-109 and
tuvo.rec from their samples and an event-log double: a pin raised in kdsim
reaches the registry's alarm rules, which start the recording of their
cameras (with the pre-recorded seconds before the alarm), mark the
camera's live pictures with the alarm's name until the rule's period has
passed, and write one event-log entry each, also when the event log stops
answering; a recording asked for by an alarm goes on after the recorder
was killed and started again. And the device service's camera object moves
to a preset that it read from the registry's settings.

Every wait ends on the awaited event; its deadline only catches a hang."""
import os
import re
import signal
import socket
import threading
import time
import unittest

from tuvo_testing.peer_double import PeerDouble
from tuvo_testing import camera_support as cs
from tuvo_testing.camera_support import rs  # noqa: E402

DOOR_NODE = "tuvo.com.kd-109[0]/unit[1]/ch[0]"
MARK_SECONDS = 3


def lst_now_ms():
    return int(time.time() * 1000) - time.timezone * 1000


class MarkWatcher:
    """A stream client of the device service with literal bytes: the alarm
    text of every picture of the node, with the time it arrived."""

    def __init__(self, port, node):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=rs.HANG)
        self.sock.sendall(('SSP/1.0 START stream.video.jpeg node="%s" rate=5 timeout=300\r\n\r\n' % node).encode())
        self.pictures = []  # (ms, alarm text)
        self.lock = threading.Lock()
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        conn = cs.Connection(self.sock)
        try:
            while True:
                command, _, params = conn.message()
                if command == "DATA" and "blank" not in params:
                    with self.lock:
                        self.pictures.append((lst_now_ms(), params.get("alarm", "")))
        except (EOFError, OSError):
            pass

    def since(self, ms):
        with self.lock:
            return [p for p in self.pictures if p[0] >= ms]

    def close(self):
        self.sock.close()


class AlarmRoadTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.chain = rs.RecChain("tuvo-camera-alarm-", traffic=True)
        cls.root, cls.rec_dir = cls.chain.root, cls.chain.rec_dir
        cls.kdsim, cls.device_port, cls.rec_port = cls.chain.kdsim, cls.chain.device_port, cls.chain.rec_port
        cls.traffic = cls.kdsim.traffic
        cls.events = PeerDouble()
        cls.maral_port = rs.free_port()
        cs.install_registry(cls.root, {27120: cls.device_port, 27130: cls.rec_port, 27190: cls.maral_port,
                                       27150: cls.events.port})
        # The Lobby's mark lasts a few seconds, not the sample's ten.
        setting = os.path.join(cls.root, "var/opt/tuvo/conf/tuvo.camera.maral_setting.xml")
        with open(setting, "rb") as f:
            text = f.read()
        lobby = b'<cameraName value="Lobby"/><period type="long" value="10"/>'
        assert lobby in text
        with open(setting, "wb") as f:
            f.write(text.replace(lobby, lobby.replace(b'"10"', b'"%d"' % MARK_SECONDS)))
        cls.services = cls.chain.services  # the same list: a restarted recorder replaces its entry
        try:
            cls.chain.start((rs.DEVICE, "device"), (rs.REC, "rec"), (cs.MARAL, "maral"))
        except BaseException:
            cls.events.close()
            raise

    @classmethod
    def tearDownClass(cls):
        codes = cls.chain.stop()
        cls.events.close()
        assert codes == [0] * len(codes), codes

    def alarm_blocks(self):
        return int(re.search(r"alarm_blocks=(\d+)", self.kdsim.command("counters 1")).group(1))

    def door_entries(self):
        """The rules' entries of the door alarm at the event log."""
        return self.events.params("SET", AlarmString="Door")

    def raise_alarm(self, count_before):
        """Opens the door pin, lets the device report that, closes it (an
        edge to "make"), and waits for the rules' entries at the event log;
        the time of the edge. Tried again after the device's minimum
        interval when the edge did not count."""
        deadline = time.monotonic() + rs.HANG
        while time.monotonic() < deadline:
            self.assertTrue(self.kdsim.command("pin 1 1 break").startswith("ok"))
            blocks = self.alarm_blocks()
            rs.wait_for("a block with the pin open", lambda: self.alarm_blocks() >= blocks + 2)
            edge = lst_now_ms()
            self.assertTrue(self.kdsim.command("pin 1 1 make").startswith("ok"))
            try:
                rs.wait_for("the alarm's entries", lambda: len(self.door_entries()) >= count_before + 2,
                            timeout=6)
                return edge
            except AssertionError:
                continue
        raise AssertionError("no alarm reached the event log")

    def frames(self, node):
        found = []
        for path in rs.ssa_files(self.rec_dir)[:-1]:
            found += [f for f in rs.read_frames(path) if f[0] == node]
        return found

    def test_1_alarm_records_marks_and_logs(self):
        watcher = MarkWatcher(self.device_port, rs.ON_REQUEST)
        self.addCleanup(watcher.close)
        rs.wait_for("pictures at the watcher", lambda: len(watcher.since(0)) >= 2)
        rs.wait_for("the alarm session", lambda: "alarm_blocks=0 " not in self.kdsim.command("counters 1") + " ")
        # The recorder keeps the seconds before a request once it has run
        # that long: two finished files of the continuously recorded camera.
        rs.wait_for("two finished files", lambda: len(rs.ssa_files(self.rec_dir)) >= 3, step=0.2)
        edge = self.raise_alarm(0)

        # One entry per rule of the alarm, each naming its camera.
        entries = self.events.params("SET", AlarmString="Door")
        self.assertEqual(sorted(e["CameraName"] for e in entries), ["Entrance", "Lobby"])
        for e in entries:
            self.assertEqual(e["name"], "event")
            self.assertEqual(e["AlarmNode"], DOOR_NODE)
            self.assertEqual(e["UTCTime"], e["LocalTime"])
            self.assertRegex(e["LocalTime"], r"^\d{17}$")
            self.assertNotIn("PositionName", e)  # "-": no position
        entrance = [e for e in entries if e["CameraName"] == "Entrance"][0]
        self.assertEqual(entrance["LiveNode"], rs.CONTINUOUS)
        self.assertEqual((entrance["AreaName"], entrance["ViewName"]), ("Ground floor", "Front"))
        lobby = [e for e in entries if e["CameraName"] == "Lobby"][0]
        self.assertNotIn("AreaName", lobby)

        # The Lobby's pictures carry the alarm's name, and lose it again one
        # period after the alarm.
        rs.wait_for("the mark", lambda: any(a == "Door" for _, a in watcher.since(edge)))
        marked = [t for t, a in watcher.since(edge) if a == "Door"]
        rs.wait_for("the mark cleared", lambda: any(a == "" for t, a in watcher.since(marked[0])))
        cleared = [t for t, a in watcher.since(marked[0]) if a == ""][0]
        self.assertGreaterEqual(cleared - edge, MARK_SECONDS * 1000 - 300)

        # The recording asked for by the rule: the Lobby is recorded only on
        # request, with the five seconds before it.
        rs.wait_for("the files after the alarm",
                    lambda: rs.ssa_files(self.rec_dir) and
                    rs.lst_ms(os.path.basename(rs.ssa_files(self.rec_dir)[-1])[:17]) > edge + 10000, step=0.2)
        times = [rs.lst_ms(f[1]) for f in self.frames(rs.ON_REQUEST)]
        self.assertTrue(times, "no recording of the alarmed camera")
        self.assertLess(times[0], edge - 3000, "first picture %d ms from the alarm" % (times[0] - edge))
        self.assertGreater(times[-1], edge + 5000)
        for path in rs.ssa_files(self.rec_dir)[:-1]:
            self.assertEqual(rs.ssa_check(path)[0], 0, rs.ssa_check(path)[1])
        # One recStart per node the two cameras have: Entrance's video and
        # its two sound channels, the Lobby's video (it has no sound: no
        # request for it). Only
        # the Lobby keeps seconds before the alarm; Entrance is recorded
        # continuously and has no pre-recording.
        starts = re.findall(r"RecStartRequest \ttime: \d{17},preRec: (\w+)", rs.log_text(self.root, "tuvo.rec"))
        self.assertEqual(sorted(starts), ["false", "false", "false", "true"])

        # An event log that takes the entry but never answers holds back
        # neither the next alarm nor the clearing of its mark.
        self.events.silent = True
        start = lst_now_ms()
        edge = self.raise_alarm(2)
        rs.wait_for("the second mark", lambda: any(a == "Door" for _, a in watcher.since(max(edge, start))))
        marked = [t for t, a in watcher.since(edge) if a == "Door"]
        rs.wait_for("the second mark cleared", lambda: any(a == "" for t, a in watcher.since(marked[0])))
        cleared = [t for t, a in watcher.since(marked[0]) if a == ""][0]
        self.assertLess(cleared - edge, MARK_SECONDS * 1000 + 2500)
        self.events.silent = False

    def test_2_preset_from_the_registry(self):
        # Gate (KD-113, unit 3) keeps preset 1 at pan 123.45, tilt 1.00,
        # zoom 2500 (the device's 75.00) in the registry's settings.
        client = cs.Client(self.device_port)
        self.addCleanup(client.close)
        self.assertEqual(client.ask('SSP/1.0 START control.camera node="tuvo.com.kd-113[0]/unit[3]/ch[0]"')[0],
                         "OK.START")
        answer = client.ask("SSP/1.0 SET control.camera name=position num=1")
        self.assertEqual(answer[0], "OK.SET", answer)
        with open(self.traffic, encoding="utf-8") as f:
            lines = [line.split()[3] for line in f if line.startswith("http 3 GET /api/param?camera")]
        self.assertIn("/api/param?camera.motion.pan.speed=100&camera.motion.tilt.speed=100&camera.motion.zoom.speed=100"
                      "&camera.motion.pan=123.45&camera.motion.tilt=1.00&camera.motion.zoom=75.00", lines)
        # A preset the registry does not keep moves nothing and is refused.
        self.assertEqual(client.ask("SSP/1.0 SET control.camera name=position num=7")[0], "ERROR.SET")
        with open(self.traffic, encoding="utf-8") as f:
            moves = [line for line in f if line.startswith("http 3 GET /api/param?camera.motion.pan.speed")]
        self.assertEqual(len(moves), 1)

    def test_3_an_alarms_recording_outlives_a_recorder_restart(self):
        """The recorder keeps requests by control session: a kill took the
        alarm's recording with it, and the rule's session, which reconnects
        and starts its control again by itself, never asked again, so the
        rest of the rule's 30 s went unrecorded."""
        def requests():
            return rs.log_text(self.root, "tuvo.rec").count("RecStartRequest")
        before = requests()
        self.raise_alarm(len(self.door_entries()))
        rs.wait_for("the alarm's requests at the recorder", lambda: requests() >= before + 4)
        self.assertEqual(self.services[1].stop(signal.SIGKILL), -signal.SIGKILL)
        self.services[1] = rs.Service(rs.REC, self.root, "rec-again")
        self.assertTrue(self.services[1].ready())
        restarted = lst_now_ms()
        rs.wait_for("the alarmed camera recorded again",
                    lambda: [f for f in self.frames(rs.ON_REQUEST) if rs.lst_ms(f[1]) > restarted], step=0.2)
        self.assertIn("recording asked for again after the recorder's restart",
                      rs.log_text(self.root, "tuvo.camera.maral"))


if __name__ == "__main__":
    unittest.main()
