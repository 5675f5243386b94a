"""tuvo.com.kd-109 against kdsim as an operator runs it: no false outages
(rate 1 without a not-connected time-out, a second viewer at 30 starting
and stopping beside one at 5), exactly one answer to every control.5xx
request (the device's value, or an error when the device is silent, also
with a time-out of 0), and a probe on control.search after one to a closed
port reaching the live device.

Every wait ends on the awaited event; its deadline only catches a hang.
"""
import socket
import unittest

from kd109_live_streams_test import LiveService, SERVICE_NAME, watch  # noqa: E402
from tuvo_testing import ssp_raw
from tuvo_testing.waits import HANG, wait_for

UNIT = SERVICE_NAME + "[0]/unit[1]"


def control_session(port, interface, node):
    """A control session with literal SSP bytes, its START answered; its
    messages are taken one after another with next()."""
    control = ssp_raw.Client(port)
    control.interface = interface
    control.send("START", interface, node=node)
    control.next()
    return control


def ask(control, command, **params):
    """A request inside the session, and the next message that came."""
    control.send(command, control.interface, session=control.session(), **params)
    return control.next()[0]


class Operation(LiveService, unittest.TestCase):
    def start(self, **config):
        self.start_live_service("kd109-operation-", **config)

    def service_log_text(self):
        logs = list((self.dir / "var/opt/tuvo/log").glob(SERVICE_NAME + "-*.log"))
        return "".join(p.read_text(errors="replace") for p in logs)

    def watch(self, rate):
        stream = watch(self.port, rate)
        self.addCleanup(stream.close)
        return stream

    def test_rate_one_without_a_time_out_has_no_false_outage(self):
        # No not-connected time-out configured: one look a second finds no
        # new picture now and then at 1 picture a second.
        self.start(not_connect_ms=0)
        viewer = self.watch(1)
        wait_for("twenty pictures", lambda: len(viewer.pictures()) >= 20, timeout=HANG)
        self.assertEqual(viewer.blanks(), [])
        self.assertNotIn("/string/service/com/disconnect", self.service_log_text())

    def test_a_second_viewer_starting_and_stopping_at_30_leaves_the_first_alone(self):
        self.start(not_connect_ms=0)
        viewer = self.watch(5)
        wait_for("pictures at 5", lambda: len(viewer.pictures()) >= 3)
        for round_ in range(3):
            fast = watch(self.port, 30)
            wait_for("pictures at 30", lambda: len(fast.pictures()) >= 30)
            seen = len(viewer.pictures())
            fast.close()
            wait_for("pictures at 5 again", lambda: len(viewer.pictures()) >= seen + 10)
            self.assertEqual(viewer.blanks(), [], "round %d" % round_)
        self.assertNotIn("/string/service/com/disconnect", self.service_log_text())

    def check_one_answer_each(self, control):
        # The service asks the unit for its model itself a second after its
        # start; meanwhile the unit is busy and a request is refused (its one
        # answer, at once). Asked until the unit answers.
        wait_for("the service's own model query",
                 lambda: "GET /api/param?system.model" in self.sim.traffic.read_text())
        while True:
            answer = ask(control, "GET", name="model")
            self.assertEqual(answer["param"].get("name"), "model")
            if answer["command"] == "OK.GET":
                break
            self.assertEqual(answer["command"], "ERROR.GET")
        self.assertIn("KD-109", answer["param"].get("value", ""))
        answer = ask(control, "SET", name="outputPin", duration="5", status="make")
        self.assertEqual((answer["command"], answer["param"].get("name")), ("OK.SET", "outputPin"))
        # The unit stops answering: one error per request, after the time-out.
        self.sim.command_ok("outage on")
        answer = ask(control, "GET", name="model")
        self.assertEqual((answer["command"], answer["param"].get("name")), ("ERROR.GET", "model"))
        self.sim.command_ok("outage off")
        # The next answer is the next request's: nothing late came between.
        answer = ask(control, "GET", name="revision")
        while answer["command"] == "REPORT":  # the unit's error reports of the outage
            answer = control.next()[0]
        self.assertEqual((answer["command"], answer["param"].get("name")), ("OK.GET", "revision"))

    def test_every_control_5xx_request_gets_exactly_one_answer(self):
        self.start(unit_extra='<timeout type="long" value="5000"/>')
        control = control_session(self.port, "control.5xx", UNIT)
        self.addCleanup(control.close)
        self.check_one_answer_each(control)

    def test_a_time_out_of_zero_still_answers(self):
        self.start(unit_extra='<timeout type="long" value="0"/>')
        control = control_session(self.port, "control.5xx", UNIT)
        self.addCleanup(control.close)
        self.check_one_answer_each(control)

    def test_a_probe_after_one_to_a_closed_port_reaches_the_device(self):
        self.start()
        # Ports the kernel gave: one nobody listens on (connections are
        # refused), one that takes connections and never answers.
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))
        self.addCleanup(closed.close)
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen(4)
        self.addCleanup(silent.close)
        search = control_session(self.port, "control.search", "search[0]")
        self.addCleanup(search.close)
        for dead in (closed, silent, closed):
            answer = ask(search, "SET", name="status", ipAddress="127.0.0.1", userName="admin", password="sim-pass",
                         timeout="1", httpPort=dead.getsockname()[1])
            self.assertEqual((answer["command"], answer["param"].get("name")), ("ERROR.SET", "status"))
            for _ in range(2):
                answer = ask(search, "SET", name="status", ipAddress="127.0.0.1", userName="admin",
                             password="sim-pass", timeout="5", httpPort=self.sim.port(1, "http"))
                self.assertEqual(answer["command"], "REPORT", answer)
                self.assertEqual(answer["param"].get("model"), "KD-109")


if __name__ == "__main__":
    unittest.main()
