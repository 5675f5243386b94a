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
import threading
import unittest

from tuvo_testing.ports import free_port
from tuvo_testing.samples import copy_conf
from tuvo_testing.waits import HANG, wait_for

BUILD = pathlib.Path(os.environ["TUVO_BUILD"])
TOP = pathlib.Path(__file__).resolve().parents[4]
SAMPLE = TOP / "services/com-adam/sample"
ADAMSIM = BUILD / "tools/adamsim/adamsim"
SERVICE = BUILD / "services/com-adam/service/tuvo.com.adam"
NAME = "tuvo.com.adam-6050"


def node(unit, channel):
    return "%s[0]/unit[%d]/ch[%d]" % (NAME, unit, channel)


class Adamsim:
    def __init__(self, workdir):
        self.log = workdir / "adamsim-requests.log"
        self.proc = subprocess.Popen([str(ADAMSIM), "--stdin", "--max-seconds", "600", "--log", str(self.log),
                                      "--module", "id=1 port=0", "--module", "id=2 port=0"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.ports = {}
        for line in self.proc.stdout:
            words = line.split()
            if words[:1] == ["module"]:
                self.ports[int(words[1])] = int(words[3])
            if line.strip() == "ready":
                return
        raise RuntimeError("adamsim did not start: " + self.proc.stderr.read())

    def command(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().strip()

    def requests(self):
        return self.log.read_text().splitlines() if self.log.exists() else []

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            stream.close()


class Client:
    """An SSP control client with literal bytes; keeps every message head it reads."""

    def __init__(self, port, interface, target):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=HANG)
        self.heads, self.lock = [], threading.Lock()
        threading.Thread(target=self._run, daemon=True).start()
        self.interface = interface
        self.ask('START %s node="%s"' % (interface, target), "START")

    def _run(self):
        buffer = b""
        try:
            while True:
                chunk = self.sock.recv(4096)
                if not chunk:
                    return
                buffer += chunk
                while b"\r\n\r\n" in buffer:
                    head, buffer = buffer.split(b"\r\n\r\n", 1)
                    with self.lock:
                        self.heads.append(head.decode(errors="replace"))
        except OSError:
            pass

    def seen(self, word):
        with self.lock:
            return [h for h in self.heads if h.split(" ")[1:2] == [word]]

    def ask(self, line, command):
        """Sends one request; its answer's head ("OK.command ..." or "ERROR.command ...")."""
        before = len(self.seen("OK." + command)) + len(self.seen("ERROR." + command))
        self.sock.sendall(("SSP/1.0 " + line + "\r\n\r\n").encode())
        answers = wait_for("the answer to " + line,
                           lambda: (self.seen("OK." + command) + self.seen("ERROR." + command))[before:])
        return answers[0]

    def close(self):
        self.sock.close()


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
        self.sim = Adamsim(self.dir)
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
        c = Client(self.port, interface, target)
        self.addCleanup(c.close)
        return c

    def test_set_and_get_against_mbpoll(self):
        out = self.client("control", node(1, 13))
        self.assertRegex(out.ask("SET control value=1", "SET"), r"^SSP/1.0/\d+ OK.SET control")
        self.assertEqual(mbpoll(self.sim.ports[1], 16, 6), {16: 0, 17: 1, 18: 0, 19: 0, 20: 0, 21: 0})
        self.assertIn("1 fn=15 addr=17 qty=1 values=1", self.sim.requests())
        out.ask("SET control value=0", "SET")
        self.assertEqual(mbpoll(self.sim.ports[1], 17, 1), {17: 0})
        # Inputs: what GET reads is what a Modbus client reads.
        self.assertEqual(self.sim.command("set 1 5 1"), "ok")
        self.assertEqual(self.sim.command("set 1 11 1"), "ok")
        answer = out.ask("GET control name=levelAll", "GET")
        self.assertRegex(answer, r' name="levelAll" value=%d$' % (1 << 5 | 1 << 11))
        self.assertEqual(mbpoll(self.sim.ports[1], 0, 12), {i: int(i in (5, 11)) for i in range(12)})
        level = self.client("control", node(1, 5)).ask("GET control name=level", "GET")
        self.assertRegex(level, r' name="level" value=1$')

    def test_alarm_report_when_an_input_breaks(self):
        # Unit 1, channel 1: "break" with no hold time, polled every 100 ms.
        events = self.client("control.event", node(1, 1))
        wait_for("the first polls", lambda: sum(" fn=1 " in r for r in self.sim.requests()) >= 2)
        self.assertEqual(events.seen("REPORT"), [])
        self.assertEqual(self.sim.command("set 1 1 1"), "ok")
        report = wait_for("a REPORT", lambda: events.seen("REPORT"))[0]
        self.assertRegex(report, r'^SSP/1.0/\d+ REPORT control.event name="event" time="\d{17}"$')

    def test_refused_requests_answer_their_cause(self):
        on_input = self.client("control", node(1, 3))
        self.assertIn('cause="not an output channel"', on_input.ask("SET control value=1", "SET"))
        self.assertEqual(self.sim.command("exception 1 4"), "ok")
        self.assertIn('cause="exception reply 4"', on_input.ask("GET control name=level", "GET"))
        output = self.client("control", node(1, 12))
        self.assertEqual(self.sim.command("exception 1 2"), "ok")
        self.assertIn('cause="exception reply 2"', output.ask("SET control value=1", "SET"))
        self.assertFalse([r for r in self.sim.requests() if "fn=15 addr=7 " in r or "fn=15 addr=3 " in r])
        self.assertEqual(mbpoll(self.sim.ports[1], 0, 22)[3], 0)


if __name__ == "__main__":
    unittest.main()
