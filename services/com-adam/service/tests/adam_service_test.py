"""tuvo.com.adam in the foreground on the sample configuration (its ports
replaced by free ones) against adamsim: SSP clients with literal bytes
switch an output and read levels, and mbpoll, a Modbus client nobody here
wrote, reads the coils the SET wrote and the inputs the levels came from;
an input that breaks contact reaches a control.event client as REPORT; an
output SET on an input channel and a module's exception reply answer
ERROR with their cause, and nothing reaches the input's coil.

Every wait ends on the awaited event; its deadline only catches a hang.
"""
import os
import pathlib
import re
import shutil
import socket
import subprocess
import tempfile
import unittest

from tuvo_testing import ssp_raw
from tuvo_testing.ports import free_port
from tuvo_testing.samples import copy_conf
from tuvo_testing.stdin_simulator import StdinSimulator
from tuvo_testing.waits import HANG, wait_for

BUILD = pathlib.Path(os.environ["TUVO_BUILD"])
TOP = pathlib.Path(__file__).resolve().parents[4]
SAMPLE = TOP / "services/com-adam/sample"
ADAMSIM = BUILD / "tools/adamsim/adamsim"
SERVICE = BUILD / "services/com-adam/service/tuvo.com.adam"
NAME = "tuvo.com.adam-6050"


def node(unit, channel):
    return "%s[0]/unit[%d]/ch[%d]" % (NAME, unit, channel)


def start_adamsim(workdir):
    """adamsim with two modules on ports it picks (`ports`: module id -> port),
    logging the requests it receives (`log`, read by requests())."""
    log = workdir / "adamsim-requests.log"
    ports = {}

    def module_line(line):
        words = line.split()
        if words[:1] == ["module"]:
            ports[int(words[1])] = int(words[3])

    sim = StdinSimulator([ADAMSIM, "--stdin", "--max-seconds", "600", "--log", log, "--module", "id=1 port=0",
                          "--module", "id=2 port=0"], module_line, "adamsim")
    sim.ports, sim.log = ports, log
    return sim


def requests(sim):
    return sim.log.read_text().splitlines() if sim.log.exists() else []


def mbpoll(port, first, count, *values):
    args = ["mbpoll", "-m", "tcp", "-p", str(port), "-t", "0", "-0", "-r", str(first), "-c", str(count), "-1",
            "-o", "5", "127.0.0.1"]
    r = subprocess.run(args + [str(v) for v in values], capture_output=True, text=True, timeout=HANG)
    return {int(a): int(b) for a, b in re.findall(r"^\[(\d+)\]:\s+(\d+)", r.stdout, re.M)}


@unittest.skipUnless(shutil.which("mbpoll"), "mbpoll is not installed")
class AdamService(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="adam-"))
        self.addCleanup(shutil.rmtree, self.dir, True)
        root = self.dir / "root"
        self.sim = start_adamsim(self.dir)
        self.addCleanup(self.sim.stop)
        self.port = free_port()
        # The shipped configuration and the installation's modules; a loaded
        # machine must not turn a slow reply into a failure.
        ports = {27430: self.port, 27431: self.sim.ports[1], 27432: self.sim.ports[2]}
        slow = {'<timeout type="long" value="500"/>': '<timeout type="long" value="3000"/>'}
        copy_conf(SAMPLE / "conf", root / "opt/tuvo/conf", ports, slow)
        copy_conf(SAMPLE / "setting", root / "var/opt/tuvo/conf", ports, slow)
        self.service = subprocess.Popen([str(SERVICE)], env=dict(os.environ, TUVO_ROOT=str(root)),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self._stop_service)
        wait_for("the service's port", self._listening)

    def _listening(self):
        try:
            socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
            return True
        except OSError:
            return self.service.poll() is not None and self.fail("the service ended")

    def _stop_service(self):
        self.service.terminate()
        try:
            self.assertEqual(self.service.wait(timeout=HANG), 0)
        finally:
            if self.service.poll() is None:
                self.service.kill()
                self.service.wait()

    def client(self, interface, target):
        """A control client with literal SSP bytes, started on `target`."""
        c = ssp_raw.Client(self.port)
        self.addCleanup(c.close)
        self.assertEqual(c.ask("START", interface, node=target)["command"], "OK.START")
        return c

    def assert_answer(self, answer, command, **param):
        """`answer`'s header says `command` on "control" and holds exactly `param` (texts)."""
        self.assertEqual((answer["command"], answer["interface"]), (command, "control"), answer)
        self.assertRegex(answer["session"] or "", r"^\d+$")
        self.assertEqual(answer["param"], param)

    def test_set_and_get_against_mbpoll(self):
        out = self.client("control", node(1, 13))
        self.assert_answer(out.ask("SET", "control", value=1), "OK.SET", value="1")
        self.assertEqual(mbpoll(self.sim.ports[1], 16, 6), {16: 0, 17: 1, 18: 0, 19: 0, 20: 0, 21: 0})
        self.assertIn("1 fn=15 addr=17 qty=1 values=1", requests(self.sim))
        self.assert_answer(out.ask("SET", "control", value=0), "OK.SET", value="0")
        self.assertEqual(mbpoll(self.sim.ports[1], 17, 1), {17: 0})
        # Inputs: what GET reads is what a Modbus client reads.
        self.assertEqual(self.sim.command("set 1 5 1"), "ok")
        self.assertEqual(self.sim.command("set 1 11 1"), "ok")
        self.assert_answer(out.ask("GET", "control", name="levelAll"), "OK.GET", name="levelAll",
                           value=str(1 << 5 | 1 << 11))
        self.assertEqual(mbpoll(self.sim.ports[1], 0, 12), {i: int(i in (5, 11)) for i in range(12)})
        level = self.client("control", node(1, 5)).ask("GET", "control", name="level")
        self.assert_answer(level, "OK.GET", name="level", value="1")

    def test_alarm_report_when_an_input_breaks(self):
        # Unit 1, channel 1: "break" with no hold time, polled every 100 ms.
        events = self.client("control.event", node(1, 1))
        wait_for("the first polls", lambda: sum(" fn=1 " in r for r in requests(self.sim)) >= 2)
        self.assertEqual(events.seen("REPORT"), [])
        self.assertEqual(self.sim.command("set 1 1 1"), "ok")
        report, payload = events.wait_count(1, "REPORT")[0]
        self.assertEqual((report["interface"], sorted(report["param"]), report["param"]["name"]),
                         ("control.event", ["name", "time"], "event"))
        self.assertRegex(report["param"]["time"], r"^\d{17}$")
        self.assertEqual(payload, b"")

    def test_refused_requests_answer_their_cause(self):
        on_input = self.client("control", node(1, 3))
        refused = on_input.ask("SET", "control", value=1)
        self.assertEqual((refused["command"], refused["param"].get("cause")), ("ERROR.SET", "not an output channel"))
        self.assertEqual(self.sim.command("exception 1 4"), "ok")
        refused = on_input.ask("GET", "control", name="level")
        self.assertEqual((refused["command"], refused["param"].get("cause")), ("ERROR.GET", "exception reply 4"))
        output = self.client("control", node(1, 12))
        self.assertEqual(self.sim.command("exception 1 2"), "ok")
        refused = output.ask("SET", "control", value=1)
        self.assertEqual((refused["command"], refused["param"].get("cause")), ("ERROR.SET", "exception reply 2"))
        self.assertFalse([r for r in requests(self.sim) if "fn=15 addr=7 " in r or "fn=15 addr=3 " in r])
        self.assertEqual(mbpoll(self.sim.ports[1], 0, 22)[3], 0)


if __name__ == "__main__":
    unittest.main()
