#!/usr/bin/python3
"""tuvo.camera.maral's camera-control arbitration spoken to by raw-SSP
clients with literal bytes, its event-log entries caught by an event-log
double: level order and ties by arrival, the START answered before the
reports it causes, OFF before ON, ON repeated while control is kept,
"multi" mode, a dropped client releasing its claim, claimed levels kept in
the configured range, refused STARTs and refused configuration entries."""
import os
import re
import shutil
import tempfile
import unittest

from tuvo_testing.peer_double import PeerDouble
from tuvo_testing import camera_support as cs
from tuvo_testing.camera_support import rs  # noqa: E402

GATE = "tuvo.com.kd-116[0]/unit[3]/ch[0]"
HALL = "tuvo.com.kd-116[0]/unit[4]/ch[0]"


def camera(index, name, control, own=""):
    return ('\t\t<camera type="long" value="%d"><name value="%s"/><live><video><targetNode '
            'value="tuvo.com.kd-116[0]/unit[%d]/ch[1]"/></video><control><targetNode value="%s"/>%s</control>'
            '</live></camera>\n') % (index, name, 3 + index, control, own)


SETTING = ('\t<cameraList type="list" class="camera">\n' + camera(0, "Gate", GATE) +
           camera(1, "Hall", HALL, '<exclusionControl><mode value="multi"/></exclusionControl>') +
           camera(2, "Yard", GATE) + camera(3, "Cellar", "") + "\t</cameraList>\n")


def start(level=None, ident=None, observe="true", name=None, node=GATE):
    text = 'SSP/1.0 START control.exclusion node="tuvo.camera.maral[0]/%s"' % node
    for key, value in (("level", level), ("id", ident), ("observe", observe), ("name", name)):
        if value is not None:
            text += " %s=%s" % (key, value)
    return text


class ArbitrationTest(unittest.TestCase):
    def setUp(self):
        temp = tempfile.TemporaryDirectory(prefix="tuvo-camera-arbitration-")
        self.addCleanup(temp.cleanup)
        self.root = temp.name
        self.events = PeerDouble()
        self.addCleanup(self.events.close)
        self.port = rs.free_port()
        self.clients = []
        cs.install_registry(self.root, {27190: self.port, 27150: self.events.port}, SETTING)
        self.maral = rs.Service(cs.MARAL, self.root, "maral")
        self.addCleanup(self.stop)
        self.assertTrue(self.maral.ready(), "tuvo.camera.maral did not start")

    def stop(self):
        # The service first, with its clients still there: Stop ends their
        # sessions itself.
        code = self.maral.stop()
        for c in self.clients:
            c.close()
        if os.environ.get("TUVO_KEEP"):
            shutil.copytree(self.root, os.environ["TUVO_KEEP"], dirs_exist_ok=True,
                            ignore=shutil.ignore_patterns("notify-*"))
        self.assertEqual(code, 0)

    def client(self):
        c = cs.Client(self.port)
        self.clients.append(c)
        return c

    def state(self, client):
        command, _, params = client.ask("SSP/1.0 GET control.exclusion name=state")
        self.assertEqual(command, "OK.GET")
        return params["value"]

    def on_off(self):
        return [e["AlarmString"] for e in self.events.params("SET", name="event")]

    def test_levels_arrival_reports_events_and_a_dropped_owner(self):
        alice, bob, carol = self.client(), self.client(), self.client()
        alice.send_line(start(1, 1, name="alice"))
        got = alice.wait_count(2)
        self.assertEqual(got[0][0], "OK.START")  # the answer first, then the report it caused
        self.assertEqual(got[1], ("REPORT", "control.exclusion", {"name": "state", "value": "allow"}))
        self.assertEqual(bob.ask(start(1, 2, name="bob"))[0], "OK.START")
        self.assertEqual(self.state(bob), "busy")  # an equal level waits behind the earlier claim
        self.assertEqual(self.state(alice), "allow")
        carol.send_line(start(3, 3, name="carol"))
        got = carol.wait_count(2)
        self.assertEqual([m[0] for m in got], ["OK.START", "REPORT"])
        self.assertEqual(got[1][2]["value"], "allow")
        self.assertEqual(alice.wait_count(4)[3][2], {"name": "state", "value": "busy"})
        rs.wait_for("OFF and ON at the event log", lambda: len(self.on_off()) >= 3)
        self.assertEqual(self.on_off()[:3], ["CAMERA_CONTROL_ON_1", "CAMERA_CONTROL_OFF_1", "CAMERA_CONTROL_ON_3"])
        entry = self.events.params("SET", AlarmString="CAMERA_CONTROL_ON_3")[0]
        self.assertEqual(entry["CameraName"], "Gate")
        self.assertEqual(entry["ViewName"], "carol")
        self.assertEqual(entry["LiveNode"], "tuvo.com.kd-116[0]/unit[3]/ch[1]")
        self.assertRegex(entry["LocalTime"], r"^\d{17}$")

        # The owner drops without STOP: the earliest waiting claim takes over.
        carol.close()
        rs.wait_for("allow for alice", lambda: alice.seen()[-1][2].get("value") == "allow")
        self.assertEqual(self.state(bob), "busy")
        rs.wait_for("OFF_3 and ON_1", lambda: len(self.on_off()) >= 5)
        self.assertEqual(self.on_off()[3:5], ["CAMERA_CONTROL_OFF_3", "CAMERA_CONTROL_ON_1"])

        # STOP leaves the arbitration: bob now owns, alice hears nothing more
        # and her later requests find no session.
        heard = len(alice.seen())
        self.assertEqual(alice.ask("SSP/1.0 STOP control.exclusion")[0], "OK.STOP")
        rs.wait_for("allow for bob", lambda: bob.seen()[-1][2].get("value") == "allow")
        self.assertEqual(alice.ask("SSP/1.0 GET control.exclusion name=state")[0], "ERROR.GET")
        self.assertEqual([m[0] for m in alice.seen()[heard:]], ["OK.STOP", "ERROR.GET"])
        # The claim stays on record while control is kept: ON again after 15 s.
        rs.wait_for("ON repeated", lambda: len(self.events.params("SET", AlarmString="CAMERA_CONTROL_ON_2")) >= 2)
        times = [rs.lst_ms(e["LocalTime"]) for e in self.events.params("SET", AlarmString="CAMERA_CONTROL_ON_2")]
        self.assertGreaterEqual(times[1] - times[0], 15000)

    def test_claimed_levels_bad_starts_multi_and_refused_entries(self):
        holder = self.client()
        self.assertEqual(holder.ask(start(50, 1, name="holder"))[0], "OK.START")
        # A negative level never owns, even alone after the holder.
        low = self.client()
        self.assertEqual(low.ask(start(-5, 2, name="low"))[0], "OK.START")
        self.assertEqual(self.state(low), "busy")
        # A huge level is taken as the configured highest (100): above 50.
        greedy = self.client()
        greedy.send_line(start(99999, 3, name="greedy"))
        self.assertEqual([m[0] for m in greedy.wait_count(2)], ["OK.START", "REPORT"])
        top = self.client()
        self.assertEqual(top.ask(start(100, 4, name="top"))[0], "OK.START")
        self.assertEqual(self.state(top), "busy")  # 100 against 100: the earlier claim holds
        log = rs.log_text(self.root, "tuvo.camera.maral")
        self.assertRegex(log, r'claim: session \d+ operator 3 "greedy" level 99999 taken as 100')
        self.assertRegex(log, r'claim: session \d+ operator 2 "low" level -5 taken as 0')
        # STARTs that lack a value are refused and change nothing.
        for missing in (start(5, 5, observe=None, name="x"), start(None, 5, name="x"), start(5, None, name="x"),
                        start(5, 5)):
            c = self.client()
            self.assertEqual(c.ask(missing)[0], "ERROR.START", missing)
            self.assertEqual(self.state(c), "busy")
        self.assertEqual(self.state(greedy), "allow")
        # Unknown commands and nodes.
        self.assertEqual(greedy.ask("SSP/1.0 FOO control.exclusion")[0], "ERROR.FOO")
        self.assertEqual(greedy.ask("SSP/1.0 SET control.exclusion name=x value=1")[0], "OK.SET")
        for node in ("tuvo.com.kd-116[0]/unit[9]/ch[0]", ""):
            self.assertEqual(self.client().ask(start(1, 1, name="x", node=node))[0], "ERROR.START", node)

        # "multi": everybody may steer, nobody is told anything.
        shared = [self.client() for _ in range(2)]
        for n, c in enumerate(shared):
            self.assertEqual(c.ask(start(n, 10 + n, name="s%d" % n, node=HALL))[0], "OK.START")
            self.assertEqual(self.state(c), "allow")
            self.assertEqual([m[0] for m in c.seen()], ["OK.START", "OK.GET"])
        self.assertFalse(self.events.params("SET", AlarmString="CAMERA_CONTROL_ON_10"))

        # A second camera on the Gate's control node and a camera without
        # one: the first refused at load, the second simply has no arbitration.
        self.assertIn("control node twice: " + GATE, log)


if __name__ == "__main__":
    unittest.main()
