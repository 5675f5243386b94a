"""tuvo.com.brevlinks' control.camera and control.event through SSP with
literal bytes, against kdsim's UDP cameras: a SET on channel 1 steers the
unit (the words kdsim logged), the GET answers it, refusals, and an alarm
of the camera reported once per event value to the subscribed session.

Every wait ends on the awaited event; its deadline only catches a hang.
"""
import pathlib
import re
import shutil
import tempfile
import unittest

import brevlinks_control_support as bc  # noqa: E402

CAMERAS = [(1, "KD-107", "127.0.0.71", ""), (2, "KD-104", "127.0.0.72", "")]
NODE_107 = "tuvo.com.kd-107[0]/unit[1]/ch[%d]"


class BrevlinksControl(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="brevlinks-control-"))
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.sim = bc.start_kdsim(self.dir, CAMERAS)
        self.addCleanup(self.sim.stop)
        self.port = bc.free_port()
        bc.install_config(self.dir / "root", CAMERAS, self.sim, self.port)
        self.service = bc.Service(self.dir / "root", self.port)
        self.addCleanup(lambda: self.assertEqual(self.service.stop(), 0))

    def test_camera_control(self):
        camera = bc.Control(self.port, "control.camera", NODE_107 % 1)
        self.addCleanup(camera.close)
        # The detection has read the camera's position before the SET goes.
        bc.wait_for("the detection", lambda: bc.requests(self.sim, 1, 512), timeout=bc.HANG)
        answer = camera.ask("SET", name="direction", pan=9000, tilt=900)
        self.assertEqual((answer["command"], answer["param"].get("name")), ("OK.SET", "direction"))
        bc.wait_for("the position set", lambda: bc.requests(self.sim, 1, 47), timeout=bc.HANG)
        self.assertEqual(set(bc.requests(self.sim, 1, 47)), {"720,72,3"})
        answer = camera.ask("GET", name="direction")
        self.assertEqual((answer["command"], answer["param"]["pan"], answer["param"]["tilt"]), ("OK.GET", "9000", "900"))
        answer = camera.ask("GET", name="lens.iris")
        self.assertEqual((answer["command"], answer["param"]["cause"]), ("ERROR.GET", "not support this name"))
        answer = camera.ask("EXECUTE", command="zoom")
        self.assertEqual((answer["command"], answer["param"]["cause"]), ("ERROR.EXECUTE", "not support this command"))
        self.assertEqual(camera.ask("STOP")["command"], "OK.STOP")

    def test_alarm_reports(self):
        events = bc.Control(self.port, "control.event", NODE_107 % 0)
        self.addCleanup(events.close)
        bc.wait_for("the alarm registration",
                            lambda: "udp.alarm_to=127.0.0.1:" in self.sim.command("state 1"), timeout=bc.HANG)
        for event in (7, 7, 8):
            self.assertEqual(self.sim.command(f"alarm 1 0 {event}"), "ok sent=1")
        reports = [events.next(), events.next()]  # the repeat of 7 makes none
        for report in reports:
            self.assertEqual((report["command"], report["interface"], report["param"]["name"]),
                             ("REPORT", "control.event", "event"))
            self.assertRegex(report["param"]["time"], r"^\d{17}$")
        # Next comes the answer to STOP: no third REPORT.
        self.assertEqual(events.ask("STOP")["command"], "OK.STOP")


if __name__ == "__main__":
    unittest.main()
