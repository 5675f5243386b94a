#!/usr/bin/python3
"""tuvo.rec through outages, with tuvo.com.kd-109 and kdsim from the sample
configurations: the device service down when the recorder starts (recording
begins once it is up), kdsim's units unreachable for 20 seconds (kdsim's
"outage on": connections refused while it keeps its ports, so no other
test's kdsim can be given them; recording resumes within 5 seconds of the
return, no file damaged), the recorder killed with SIGKILL
(a restart goes on recording, every file left passes tuvo-ssa check), a
stop and a restart within one span (what the stop wrote stays), a request
held by a living client across a kill (asked for again, and one given back
meanwhile not brought back), and starts
that cannot serve (no configuration, the port taken, a recording
folder that cannot be made): FATAL, exit 255, no READY=1.

Every wait ends on the awaited event; its deadline only catches a hang. The
20 seconds of the outage are the condition under test, not a wait."""
import glob
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from tuvo_testing import rec_support as rs

TUVO_SSP = rs.BUILD / "tools/tuvo-ssp/tuvo-ssp"
OUTAGE_S = 20
RESUME_MS = 5000


def lst_now_ms():
    return int(time.time() * 1000) - time.timezone * 1000


class RecOutageTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory(prefix="tuvo-rec-outage-")
        self.addCleanup(self.temp.cleanup)
        self.root = self.temp.name
        self.rec_dir = os.path.join(self.root, "var/opt/tuvo/rec")
        self.password = "pw-" + os.urandom(6).hex()
        self.device_port, self.rec_port = rs.free_port(), rs.free_port()

    def start_kdsim(self):
        kdsim = rs.Kdsim(self.root, self.password)
        self.addCleanup(kdsim.stop)
        return kdsim

    def start(self, program, name):
        service = rs.Service(program, self.root, name)
        self.addCleanup(service.stop, signal.SIGKILL)
        return service

    def start_recording(self):
        """kdsim, the device service and the recorder, each ready."""
        kdsim = self.start_kdsim()
        rs.install_configuration(self.root, kdsim, self.device_port, self.rec_port)
        device = self.start(rs.DEVICE, "device")
        self.assertTrue(device.ready())
        rec = self.start(rs.REC, "rec")
        self.assertTrue(rec.ready())
        return device, rec

    def continuous_after(self, since, node=rs.CONTINUOUS):
        """Picture times of the continuous camera (or `node`) after `since` in finished files."""
        times = []
        for path in rs.ssa_files(self.rec_dir)[:-1]:
            times += [rs.lst_ms(f[1]) for f in rs.read_frames(path) if f[0] == node]
        return [t for t in times if t > since]

    def hold(self, node, name):
        """tuvo-ssp holding a recording request of `node` (an hour at 2 a
        second) as the recorder's hint shows, until a signal ends it."""
        out = open(os.path.join(self.root, name + ".out"), "w")
        self.addCleanup(out.close)
        client = subprocess.Popen([str(TUVO_SSP), "control", "--interface", "control.rec", "--hold", "3600",
                                   "tuvo.rec", "tuvo.rec[0]/" + node, "EXECUTE", "command=recStart", "period=3600",
                                   "frameRate=2"], env=dict(os.environ, TUVO_ROOT=self.root),
                                  stdout=out, stderr=subprocess.STDOUT)

        def end():
            if client.poll() is None:
                client.kill()
            client.wait()
        self.addCleanup(end)
        return client

    def all_files_pass(self):
        """Every file but the newest, which the running recorder may be writing."""
        for path in rs.ssa_files(self.rec_dir)[:-1]:
            code, text = rs.ssa_check(path)
            self.assertEqual(code, 0, text)

    def test_outages(self):
        kdsim = self.start_kdsim()
        rs.install_configuration(self.root, kdsim, self.device_port, self.rec_port)

        # The device service is not there yet: the recorder runs and says so.
        rec = self.start(rs.REC, "rec")
        self.assertTrue(rec.ready())
        rs.wait_for("the recorder's report of the missing device service",
                    lambda: "stream error: SERVICE NOT FOUND" in rs.log_text(self.root, "tuvo.rec"), step=0.2)
        device_up = lst_now_ms()
        device = self.start(rs.DEVICE, "device")
        self.assertTrue(device.ready())
        rs.wait_for("pictures once the device service is up", lambda: self.continuous_after(device_up), step=0.2)

        # kdsim's units are unreachable for 20 seconds, then back.
        down = lst_now_ms()
        self.assertEqual(kdsim.command("outage on"), "ok")
        time.sleep(OUTAGE_S)
        back = lst_now_ms()
        self.assertEqual(kdsim.command("outage off"), "ok")
        resumed = rs.wait_for("pictures after kdsim's return", lambda: self.continuous_after(back), step=0.2)
        self.assertLessEqual(resumed[0] - back, RESUME_MS)
        self.assertFalse([t for t in self.continuous_after(down + 3000) if t < back])  # nothing made up
        self.all_files_pass()

        # SIGKILL while recording; a restart goes on.
        rs.wait_for("a file written after the return", lambda: self.continuous_after(back + 6000), step=0.2)
        self.assertEqual(rec.stop(signal.SIGKILL), -signal.SIGKILL)
        spans_before = [os.path.basename(p)[:17] for p in rs.ssa_files(self.rec_dir)]
        rec = self.start(rs.REC, "rec-again")
        self.assertTrue(rec.ready())
        restarted = lst_now_ms()
        rs.wait_for("pictures after the restart", lambda: self.continuous_after(restarted + 1000), step=0.2)
        self.all_files_pass()
        # At most the span that was open is gone (a start removes it when it
        # was cut short): every earlier file is there.
        spans_after = {os.path.basename(p)[:17] for p in rs.ssa_files(self.rec_dir)}
        missing = [s for s in spans_before if s not in spans_after]
        self.assertIn(missing, ([], spans_before[-1:]))
        if missing:
            self.assertIn("cut recording removed", rs.log_text(self.root, "tuvo.rec"))
        self.assertEqual(rec.stop(), 0)
        self.assertEqual(device.stop(), 0)

    def test_a_held_request_is_asked_for_again_after_a_kill(self):
        """The recorder keeps its requests by control session, and a kill
        takes them all: a client that held one went on holding a request
        the new process never knew, and the camera was not recorded again.
        The client's session reconnects and starts its control again, and
        the client sends its request again. One client gives its request
        back while the recorder is down: nothing brings that back."""
        device, rec = self.start_recording()
        kept_node, given_node = rs.ON_REQUEST, rs.ON_REQUEST_ONLY[0]
        kept = self.hold(kept_node, "kept")
        given_back = self.hold(given_node, "given-back")
        began = lst_now_ms()
        for node in (kept_node, given_node):
            rs.wait_for("pictures of %s on request" % node, lambda: self.continuous_after(began, node), step=0.2)

        self.assertEqual(rec.stop(signal.SIGKILL), -signal.SIGKILL)
        given_back.send_signal(signal.SIGTERM)
        self.assertEqual(given_back.wait(rs.HANG), 0)
        rec = self.start(rs.REC, "rec-again")
        self.assertTrue(rec.ready())
        restarted = lst_now_ms()
        resumed = rs.wait_for("pictures of the held request after the restart",
                              lambda: self.continuous_after(restarted, kept_node), step=0.2)
        # A whole span after the first one again: the given-back camera
        # had every chance to be recorded by then.
        rs.wait_for("a later span of the held request", lambda: self.continuous_after(resumed[0] + 5000, kept_node),
                    step=0.2)
        self.assertEqual(self.continuous_after(restarted, given_node), [], "a request given back came back")
        self.assertIsNone(kept.poll(), "the holding client is still there")
        kept.send_signal(signal.SIGTERM)
        self.assertEqual(kept.wait(rs.HANG), 0)
        self.all_files_pass()
        self.assertEqual(rec.stop(), 0)
        self.assertEqual(device.stop(), 0)

    def complete_files(self):
        """The files that pass tuvo-ssa check: what a crash leaves whole."""
        return [p for p in rs.ssa_files(self.rec_dir) if rs.ssa_check(p)[0] == 0]

    def test_a_kill_loses_at_most_the_open_span(self):
        """kill -9 while the on-request camera's pre-recording (5 s) holds
        every span back: the recorder used to write a span a second after
        its end without that camera and rewrite it later, and a kill in that
        second took the span before too (6 s and more of the continuous
        camera). Now the frames of a span that waits are in a pending file a
        few ticks after its end, and the next start puts it in place: a kill
        takes the open span and no more. The kill comes once the span before
        the present one is on disk, as its file or its pending file."""
        device, rec = self.start_recording()
        pending = os.path.join(self.rec_dir, ".pending")

        def previous_span_on_disk():
            present = lst_now_ms()
            previous = rs.time_text(present - present % 5000 - 5000)
            return (os.path.exists(os.path.join(pending, previous + ".ssa"))
                    or any(os.path.basename(p).startswith(previous) for p in rs.ssa_files(self.rec_dir)))

        rs.wait_for("a first recording file", self.complete_files, step=0.1)
        rs.wait_for("the span before the present one on disk", previous_span_on_disk, step=0.02)
        killed = lst_now_ms()
        self.assertEqual(rec.stop(signal.SIGKILL), -signal.SIGKILL)
        rec = self.start(rs.REC, "rec-again")
        self.assertTrue(rec.ready())
        open_for = killed % 5000
        bodies = rs.kdsim_bodies()
        frames = [f for path in self.complete_files() for f in rs.read_frames(path) if rs.lst_ms(f[1]) < killed]
        for node in (rs.CONTINUOUS, rs.SOUND):
            times = [rs.lst_ms(f[1]) for f in frames if f[0] == node]
            self.assertTrue(times, node)
            lost = killed - max(times)
            # The open span, and the last picture's interval (5 a second) with its way to the recorder.
            self.assertLess(lost, open_for + 1000, "%s: %d ms before the kill not on disk, %d ms into the open span"
                            % (node, lost, open_for))
        self.assertTrue(all(rs.is_kdsim_picture(f[3], bodies) for f in frames if f[0] == rs.CONTINUOUS))
        self.assertIn("span kept from the run before", rs.log_text(self.root, "tuvo.rec"))
        self.assertEqual(rec.stop(), 0)
        self.assertEqual(device.stop(), 0)

    def test_a_restart_keeps_what_its_stop_wrote(self):
        """A stop writes the span it is in, up to its last picture; a restart
        within those five seconds came back to that span and replaced its
        file, so the seconds before the stop were lost all the same. The
        stop comes early in a span, so that the restart falls in it."""
        device, rec = self.start_recording()
        rs.wait_for("a first recording file", self.complete_files, step=0.1)
        # The moment under test: early in a span, with pictures of it before the stop.
        rs.wait_for("the start of a span", lambda: 500 <= lst_now_ms() % 5000 < 1000, step=0.02)
        stopped = lst_now_ms()
        self.assertEqual(rec.stop(), 0)
        rec = self.start(rs.REC, "rec-again")
        self.assertTrue(rec.ready())
        span = stopped - stopped % 5000
        # Written by the new run too once a later span is: pictures after it.
        rs.wait_for("the span after the stop's on disk", lambda: self.continuous_after(span + 5000), step=0.2)
        self.all_files_pass()
        times = [rs.lst_ms(f[1]) for path in self.complete_files() for f in rs.read_frames(path)
                 if f[0] == rs.CONTINUOUS]
        before = [t for t in times if span <= t < stopped]
        self.assertTrue(before, "the pictures of the stop's span from before the stop are gone")
        self.assertGreater(max(before), stopped - 1000, "the last second before the stop is not on disk")
        self.assertEqual(rec.stop(), 0)
        self.assertEqual(device.stop(), 0)

    def test_starts_that_cannot_serve(self):
        kdsim = self.start_kdsim()
        conf = os.path.join(self.root, "opt/tuvo/conf")
        blocker = os.path.join(self.root, "a-file")
        with open(blocker, "w") as f:
            f.write("x")
        taken = socket.socket()
        self.addCleanup(taken.close)
        taken.bind(("127.0.0.1", 0))
        taken.listen(1)
        cases = (
            ("no configuration", None, "LoadConfig error"),
            ("the port taken", {"port": taken.getsockname()[1]}, "server start error"),
            ("a recording folder that cannot be made", {"rec_dir": os.path.join(blocker, "rec")}, "recDir error"),
        )
        for name, setup, fatal in cases:
            with self.subTest(name):
                for log in glob.glob(os.path.join(self.root, "var/opt/tuvo/log/*.log")):
                    os.remove(log)
                shutil.rmtree(conf, ignore_errors=True)
                if setup is not None:
                    rs.install_configuration(self.root, kdsim, self.device_port, setup.get("port", self.rec_port),
                                             rec_dir=setup.get("rec_dir"))
                rec = rs.Service(rs.REC, self.root, "failing")
                self.assertFalse(rec.ready())
                self.assertEqual(rec.stop(), 255)
                self.assertRegex(rs.log_text(self.root, "tuvo.rec"), r"\[FATAL\].*" + fatal)


if __name__ == "__main__":
    unittest.main()
