#!/usr/bin/python3
"""The event control in a running system. kdsim, tuvo.com.kd-109 and
tuvo.camera.maral run from their samples beside the real
tuvo.eventlog.local; the control, hosted by its test program, subscribes to
the event log. A door pin raised in kdsim reaches the registry's two rules
on that alarm; each writes its alarm record to the event log, which casts
it, and the control raises its alarm text. kdsim's outage ends the device
service's alarm connection; the device service's error record takes the
same road to the control's error text.

The texts are compared with texts built here, by the event control's rules,
from what the configuration says and from the records that a raw
subscriber of the event log received (their times). The zone keeps
daylight saving in December and not in June, so a time text of local
standard time comes back shifted for half of the year.

Usage: event_control_alarms_test.py <control tests> <tuvo.eventlog>
Every wait ends on the awaited event; its deadline only catches a hang."""
import calendar
import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest

TESTS, EVENTLOG = (os.path.abspath(a) for a in sys.argv[1:3])
del sys.argv[1:3]
import camera_alarm_test as alarms  # noqa: E402
from tuvo_testing import camera_support as cs
from tuvo_testing.camera_support import rs  # noqa: E402
from tuvo_testing import ssp_raw
from tuvo_testing.eventlog_instance import eventlog_config  # noqa: E402

ZONE = "Australia/Sydney"
DOOR_NODE = alarms.DOOR_NODE
LOBBY = "Lobby, east"  # a name with a comma: escaped in the texts


def field(text):
    return text.replace("\\", "\\\\").replace(",", "\\,")


def record(fields):
    return "".join(field(str(f)) + "," for f in fields)


def local_from_standard(text):
    """A 17-digit time text of local standard time as local time with
    daylight saving; any other text is left to the caller."""
    seconds = calendar.timegm(time.strptime(text[:14], "%Y%m%d%H%M%S")) + time.timezone
    return time.strftime("%Y%m%d%H%M%S", time.localtime(seconds)) + text[14:17]


def subscribe(port):
    """A raw subscriber of the event log: its REPORTs come to the client."""
    client = ssp_raw.Client(port)
    answer = client.ask("START", "control.eventlog", node="[0]/getLog", name="all")
    assert answer["command"] == "OK.START", answer
    return client


def casts(client, name, **match):
    """The parameters of the REPORTs named `name` ("event", "error") whose values include `match`."""
    match = dict(match, name=name)
    return [h["param"] for h, _ in client.seen("REPORT") if all(h["param"].get(k) == v for k, v in match.items())]


class Container:
    """The control's test program as the container: its output lines, read
    by a thread; it ends when its input is closed."""

    def __init__(self, port, root):
        env = dict(os.environ, TUVO_EVENT_WATCH_PORT=str(port), TUVO_ROOT=root)
        self.proc = subprocess.Popen([TESTS, "--gtest_filter=QelEventSessionTest.PrintsWhatARunningEventLogCasts"],
                                     env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        self.lines = []
        self.lock = threading.Lock()
        self.ended = None
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.proc.stdout:
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def texts(self, kind):
        with self.lock:
            return [line.split("\t", 1)[1] for line in self.lines if line.startswith(kind + "\t")]

    def subscribed(self):
        with self.lock:
            return "subscribed" in self.lines or self.proc.poll() is not None

    def finish(self):
        """The program's exit code and output, once it has ended."""
        if self.ended is not None:
            return self.ended
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(rs.HANG)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        errors = self.proc.stderr.read()
        self.proc.stderr.close()
        with self.lock:
            self.ended = self.proc.returncode, "\n".join(self.lines), errors
        return self.ended


class EventControlAlarmsTest(unittest.TestCase):
    raise_alarm = alarms.AlarmRoadTest.raise_alarm
    alarm_blocks = alarms.AlarmRoadTest.alarm_blocks

    def door_entries(self):
        """What raise_alarm counts: the event log's casts of the door alarm."""
        return casts(self.casts, "event", AlarmString="Door")

    def setUp(self):
        os.environ["TZ"] = ZONE
        time.tzset()
        os.environ["TUVO_AUDIO"] = "null"
        os.environ.pop("TUVO_SERVICE_NAME", None)  # the event log runs as tuvo.eventlog.local
        temp = tempfile.TemporaryDirectory(prefix="tuvo-event-control-")
        self.addCleanup(temp.cleanup)
        self.root = temp.name
        self.kdsim = rs.Kdsim(self.root, "pw-" + os.urandom(6).hex(), traffic=True)
        self.addCleanup(self.kdsim.stop)
        device_port, rec_port, maral_port, eventlog_port = (rs.free_port() for _ in range(4))
        rs.install_configuration(self.root, self.kdsim, device_port, rec_port)
        cs.install_registry(self.root, {27120: device_port, 27130: rec_port, 27190: maral_port,
                                        27150: eventlog_port})
        setting = os.path.join(self.root, "var/opt/tuvo/conf/tuvo.camera.maral_setting.xml")
        with open(setting, "rb") as f:
            text = f.read()
        self.assertIn(b'value="Lobby"', text)
        with open(setting, "wb") as f:
            f.write(text.replace(b'value="Lobby"', b'value="%s"' % LOBBY.encode()))
        with open(os.path.join(self.root, "opt/tuvo/conf/tuvo.eventlog.local_config.xml"), "wb") as f:
            f.write(eventlog_config().encode("cp932"))

        self.start(EVENTLOG, "eventlog")
        self.casts = subscribe(eventlog_port)
        self.addCleanup(self.casts.close)
        self.container = Container(eventlog_port, os.path.join(self.root, "container"))
        self.addCleanup(self.container.finish)
        rs.wait_for("the control's subscription", self.container.subscribed)
        if self.container.proc.poll() is not None:
            self.fail("the control did not subscribe: %s" % (self.container.finish(),))
        self.start(rs.DEVICE, "device")
        self.start(cs.MARAL, "maral")

    def start(self, program, name):
        service = rs.Service(program, self.root, name)
        self.addCleanup(service.stop)
        self.assertTrue(service.ready(), name + " did not start")

    def test_alarm_and_error_texts_of_a_running_system(self):
        rs.wait_for("the alarm session", lambda: "alarm_blocks=0 " not in self.kdsim.command("counters 1") + " ")
        self.raise_alarm(0)

        # One alarm text per rule, field by field as the control's rules say:
        # no number, no position ("-"), the five numbers 0, the time as local time.
        expected = []
        for camera, live, area, view in (("Entrance", rs.CONTINUOUS, "Ground floor", "Front"),
                                         (LOBBY, rs.ON_REQUEST, "", "")):
            cast = casts(self.casts, "event", AlarmString="Door", CameraName=camera)
            self.assertEqual(len(cast), 1, cast)
            self.assertRegex(cast[0]["LocalTime"], r"^\d{17}$")
            expected.append(record([0, DOOR_NODE, live, camera, "", "Door", 0, 0, 0, 0, 0, area, view,
                                    local_from_standard(cast[0]["LocalTime"])]))
        try:
            got = rs.wait_for("the control's alarm texts",
                              lambda: len(self.container.texts("alarm")) >= 2 and self.container.texts("alarm"))
        except AssertionError:
            print(self.container.finish(), self.casts.seen("REPORT"))
            raise
        self.assertEqual(sorted(got), sorted(expected))
        self.assertIn("Lobby\\, east", "".join(got))
        print("alarm texts:", got)

        # kdsim's outage ends the alarm connection: the device service's
        # error record, raised as the error text.
        self.assertTrue(self.kdsim.command("outage on").startswith("ok"))
        path = "/string/service/com/alarmDisconnect"
        cast = rs.wait_for("the disconnect's record", lambda: casts(self.casts, "error", errorPath=path))[0]
        self.assertEqual((cast["serviceName"], cast["level"]), ("tuvo.com.kd-109", "WARN"))
        self.assertRegex(cast["time"], r"^\d{17}$")
        debug = cast.get("debugInfo", "")
        digits = len(debug) - len(debug.lstrip("0123456789"))
        wanted = record([0, int(debug[:digits] or 0), cast["level"], path, "", local_from_standard(cast["time"]), "",
                         cast.get("pointName", ""), cast.get("pointType", ""), cast["serviceName"]])
        rs.wait_for("the control's error text", lambda: wanted in self.container.texts("error"))
        print("error text:", wanted)
        self.assertTrue(self.kdsim.command("outage off").startswith("ok"))

        code, output, errors = self.container.finish()
        self.assertEqual(code, 0, output[-3000:] + errors[-3000:])
        self.assertIn("[  PASSED  ] 1 test", output)


if __name__ == "__main__":
    unittest.main()
