#!/usr/bin/python3
"""The main job's errors collected: tuvo.com.kd-109 runs from its sample
configuration against kdsim with tuvo.eventlog.local beside it. A live
stream is watched, kdsim is stopped, and the device service's disconnect
record arrives at the event log: cast to a subscriber, written to the
status-message log and to syslog (a socket of the test's own)."""
import os
import socket
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
EVENTLOG = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "tuvo.eventlog"
KD109 = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "tuvo.com.kd-109"
KDSIM = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "kdsim"
REG = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "tuvo-reg"
SAMPLE = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "..", "services", "com-kd109",
                                                                  "sample")
# The device service's own system test holds the kdsim and configuration helpers.
_args, sys.argv = sys.argv, [sys.argv[0], KD109, KDSIM, REG, SAMPLE]
import kd109_service_test as kd109  # noqa: E402
from tuvo_testing.eventlog_instance import HANG, Client, eventlog_config, free_port  # noqa: E402
from tuvo_testing.service import notify_socket, wait_ready
from tuvo_testing.waits import wait_for
sys.argv = _args


class EventLogCollectionTest(unittest.TestCase):
    def start(self, program, env):
        notify_path = os.path.join(self.root, f"notify-{os.path.basename(program)}")
        notify = notify_socket(notify_path)
        self.addCleanup(notify.close)
        process = subprocess.Popen([program], env=dict(env, NOTIFY_SOCKET=notify_path),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.end, process)
        self.assertTrue(wait_ready(notify, process), program)
        return process

    @staticmethod
    def end(process):
        if process.poll() is None:
            process.kill()
        process.wait()
        for stream in (process.stdout, process.stderr):
            if stream:
                stream.close()

    def test_device_service_errors_reach_the_status_log_and_syslog(self):
        temp = tempfile.TemporaryDirectory(prefix="tuvo-collection-")
        self.addCleanup(temp.cleanup)
        self.root = temp.name
        password = "pw-" + os.urandom(6).hex()
        kdsim = kd109.start_kdsim(password, os.path.join(self.root, "traffic.log"))
        self.addCleanup(kdsim.stop)
        ports = kdsim.by_sample
        kd_port, eventlog_port = free_port(), free_port()
        kd109.install_configuration(self.root, ports, kd_port, password)
        conf = os.path.join(self.root, "opt/tuvo/conf")
        listing = os.path.join(conf, "tuvo.discovery_config.xml")
        with open(listing, "rb") as f:
            text = f.read().decode("cp932")
        text = text.replace("\t</serviceList>",
                            '\t\t<_service><name value="tuvo.eventlog.local"/><group type="long" value="0"/>'
                            f'<ip value="127.0.0.1"/><port type="long" value="{eventlog_port}"/></_service>\n'
                            "\t</serviceList>")
        with open(listing, "wb") as f:
            f.write(text.encode("cp932"))
        syslog_path = os.path.join(self.root, "syslog")
        syslog = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        syslog.bind(syslog_path)
        syslog.settimeout(HANG)
        self.addCleanup(syslog.close)
        with open(os.path.join(conf, "tuvo.eventlog.local_config.xml"), "wb") as f:
            f.write(eventlog_config(syslog=syslog_path).encode("cp932"))

        env = dict(os.environ, TUVO_ROOT=self.root, TUVO_AUDIO="null")
        env.pop("TUVO_SERVICE_NAME", None)
        self.start(EVENTLOG, env)
        subscriber = Client(eventlog_port)
        self.addCleanup(subscriber.close)
        self.assertEqual(subscriber.ask("START", node="[0]/getLog", name="error")["command"], "OK.START")
        self.start(KD109, env)

        # A live stream, so that the device service notices when kdsim goes.
        viewer = socket.create_connection(("127.0.0.1", kd_port), timeout=HANG)
        self.addCleanup(viewer.close)
        viewer.sendall(b'SSP/1.0 START stream.video.jpeg node="tuvo.com.kd-109[0]/unit[1]/ch[0]" rate=5\r\n\r\n')
        seen = b""
        while b" DATA " not in seen:
            chunk = viewer.recv(65536)
            self.assertTrue(chunk, "the stream ended before a picture")
            seen += chunk
        kdsim.stop()

        report = subscriber.message()
        while report["param"].get("errorPath") != "/string/service/com/disconnect":
            report = subscriber.message()
        self.assertEqual(report["serviceName"], "tuvo.com.kd-109")
        self.assertEqual((report["pointName"], report["pointType"]),
                         ("tuvo.com.kd-109[0]/unit[1]/ch[0]", "LiveNodeName"))
        log = os.path.join(self.root, "var/opt/tuvo/log")

        def status_line():
            for name in os.listdir(log):
                if name.startswith("StatusMessage-"):
                    with open(os.path.join(log, name), encoding="utf-8") as f:
                        for line in f:
                            if "/string/service/com/disconnect" in line:
                                return line
            return None

        line = wait_for("the disconnect in the status-message log", status_line)
        self.assertRegex(line, r'^:\t"\d{9}"\t"WARN"\t"camera"\t"tuvo\.com\.kd-109\[0\]/unit\[1\]/ch\[0\]"\t'
                               r'"tuvo\.com\.kd-109\[0\]/unit\[1\]/ch\[0\]"\t"/string/service/com/disconnect"\t""\n$')
        entry = syslog.recv(4096).decode("utf-8")
        while "/string/service/com/disconnect" not in entry:
            entry = syslog.recv(4096).decode("utf-8")
        self.assertTrue(entry.startswith("<12>"), entry)
        self.assertIn('*node\t"tuvo.com.kd-109[0]/unit[1]/ch[0]"', entry)


if __name__ == "__main__":
    unittest.main()
