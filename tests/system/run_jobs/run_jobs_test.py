"""scripts/lib/run_jobs.py (the runner behind scripts/run) with stand-in
jobs: a job counts as ready only by what its own process says, the hints
come after that, every stop signal (and a kill of the runner) ends every
job, a test killed from outside ends the runner it started in a session of
its own, a job that dies before it is ready fails the run, and the samples'
service lists are merged. The program folder of the build is laid over the
root's; a desktop program's end ends the run. bin/RestartService.sh
restarts services through the runner's requests, and through systemctl
(a stand-in) where no runner runs.

usage: run_jobs_test.py RUN_JOBS RESTART_SCRIPT"""
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import unittest
import xml.etree.ElementTree as ET

from tuvo_testing.waits import HANG, wait_for

RUN_JOBS = sys.argv.pop(1)
RESTART = sys.argv.pop(1)

# A stand-in service: a stray READY=1 from a child process first, its own
# READY=1 only once the file "go" exists, then waits for SIGTERM.
FAKE_SERVICE = textwrap.dedent("""\
    import os, signal, socket, sys, time
    here = os.path.dirname(os.path.abspath(__file__))
    name = sys.argv[1]
    open(os.path.join(here, name + ".pid"), "w").write(str(os.getpid()))
    open(os.path.join(here, name + ".word"), "w").write(os.environ.get("RUN_JOBS_WORD", "-"))
    def tell(text):
        address = os.environ["NOTIFY_SOCKET"].replace("@", "\\0", 1)
        with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as s:
            s.sendto(text.encode(), address)
    if os.fork() == 0:
        tell("READY=1")
        os._exit(0)
    os.wait()
    if sys.argv[2] == "die" or os.path.exists(os.path.join(here, name + ".die")):
        sys.exit(7)
    while not os.path.exists(os.path.join(here, "go")):
        time.sleep(0.05)
    signal.signal(signal.SIGTERM, lambda *a: sys.exit(0))
    signal.signal(signal.SIGUSR1, lambda *a: tell("STATUS=paused"))
    tell("READY=1")
    while True:
        time.sleep(1)
""")

# A stand-in test: starts the runner (its further arguments) in a session of
# its own, as the harnesses do, notes the runner's pid, then waits.
STAND_IN_TEST = textwrap.dedent("""\
    import subprocess, sys, time
    from tuvo_testing.processes import end_with_this_process
    runner = subprocess.Popen(sys.argv[2:], start_new_session=True, preexec_fn=end_with_this_process())
    open(sys.argv[1], "w").write(str(runner.pid))
    while True:
        time.sleep(1)
""")

# A stand-in simulator: prints "ready", then waits for SIGTERM.
FAKE_SIM = textwrap.dedent("""\
    import os, signal, sys, time
    here = os.path.dirname(os.path.abspath(__file__))
    open(os.path.join(here, "sim.pid"), "w").write(str(os.getpid()))
    signal.signal(signal.SIGTERM, lambda *a: sys.exit(0))
    print("unit 1 pass=secret", flush=True)
    print("ready", flush=True)
    while True:
        time.sleep(1)
""")

# A stand-in desktop program: ends with 3 once the file "close" exists.
FAKE_PROGRAM = textwrap.dedent("""\
    import os, sys, time
    here = os.path.dirname(os.path.abspath(__file__))
    open(os.path.join(here, "program.display"), "w").write(os.environ.get("DISPLAY", "-"))
    while not os.path.exists(os.path.join(here, "close")):
        time.sleep(0.05)
    sys.exit(3)
""")

# A stand-in systemctl: writes its arguments, fails for units named *fail*.
FAKE_SYSTEMCTL = textwrap.dedent("""\
    import os, sys
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "systemctl.calls"), "a") as f:
        f.write(" ".join(sys.argv[1:]) + "\\n")
    sys.exit(1 if "fail" in " ".join(sys.argv[1:]) else 0)
""")

LIST = ('<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n%s'
        '\t<serviceList type="list" class="_service">\r\n%s\t</serviceList>\r\n</values>\r\n')
# The template of a list entry: only the discovery service's own sample has it.
SERVICE_CLASS = ('\t<_class>\r\n\t\t<_service><name value=""/><group type="long" value="0"/><ip value=""/>'
                 '<port type="long" value="0"/><redirect type="long" value="0"/></_service>\r\n\t</_class>\r\n')
ENTRY = ('\t\t<_service><name value="%s"/><group type="long" value="0"/><ip value="127.0.0.1"/>'
         '<port type="long" value="%d"/></_service>\r\n')


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie is gone for our purpose; so is one reaped between the two looks
    # (its /proc entry then vanishes under the open or the read).
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):
        return False


class RunJobs(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="run-jobs-"))
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.bin = self.dir / "bin"
        self.bin.mkdir()
        self.root = self.dir / "root"
        for name, text in (("fake_service.py", FAKE_SERVICE), ("fake_sim.py", FAKE_SIM),
                           ("fake_program.py", FAKE_PROGRAM), ("fake_systemctl.py", FAKE_SYSTEMCTL)):
            path = self.bin / name
            path.write_text("#!/usr/bin/python3\n" + text)
            path.chmod(0o755)
        for sample, services in (("a", ["svc.a", "svc.shared"]), ("b", ["svc.b", "svc.shared"])):
            conf = self.dir / "samples" / sample / "conf"
            conf.mkdir(parents=True)
            entries = "".join(ENTRY % (s, 47000 + n) for n, s in enumerate(services))
            template = SERVICE_CLASS if sample == "b" else ""
            (conf / "tuvo.discovery_config.xml").write_text(LIST % (template, entries), encoding="shift_jis",
                                                            newline="")
            (conf / (sample + "_config.xml")).write_text("<values/>\r\n", newline="")
            (self.dir / "samples" / sample / "hint.txt").write_text("   hint of %s in @TUVO_ROOT@\n" % sample)
        # A sample's settings go to the data folder's conf/.
        (self.dir / "samples/b/setting").mkdir()
        (self.dir / "samples/b/setting/b_setting.xml").write_text("<values/>\r\n", newline="")
        self.runner = None
        self.addCleanup(self.end_runner)

    def start(self, second="wait", options=(), through_test=False):
        """The runner; `through_test`: started as the harnesses start it, in
        a session of its own, by a stand-in test (then self.runner)."""
        table = self.dir / "table.txt"
        table.write_text("# name program sample ready args\n"
                         "sim bin/fake_sim.py - stdout:ready\n"
                         "svc.a bin/fake_service.py samples/a notify RUN_JOBS_WORD='a b' svc.a wait\n"
                         "svc.b bin/fake_service.py samples/b notify svc.b %s\n" % second)
        self.out = open(self.dir / "out.txt", "w+")
        env = dict(os.environ, TUVO_ROOT=str(self.root))
        command = ["/usr/bin/python3", RUN_JOBS, *options, str(self.dir), str(self.dir), str(table)]
        if through_test:
            command = ["/usr/bin/python3", "-c", STAND_IN_TEST, str(self.dir / "runner.pid"), *command]
        self.runner = subprocess.Popen(command, env=env, stdout=self.out, stderr=subprocess.STDOUT)

    def output(self):
        return (self.dir / "out.txt").read_text()

    def pid(self, name):
        path = self.bin / (name + ".pid")
        wait_for(name + " started", path.exists)
        wait_for(name + "'s pid", lambda: path.read_text() != "")
        return int(path.read_text())

    def end_runner(self):
        if self.runner and self.runner.poll() is None:
            self.runner.kill()
            self.runner.wait()
        for path in [self.bin / (name + ".pid") for name in ("sim", "svc.a", "svc.b")] + [self.dir / "runner.pid"]:
            if path.exists() and path.read_text():
                try:
                    os.kill(int(path.read_text()), signal.SIGKILL)
                except ProcessLookupError:
                    pass
        if self.runner:
            self.out.close()

    def all_ready(self):
        pids = [self.pid("sim"), self.pid("svc.a")]
        # A READY=1 from the services' child processes does not count: no
        # hint and no next job before their own READY=1.
        wait_for("the stray READY=1 ignored", lambda: "ignored a notice" in self.output())
        self.assertNotIn("starting svc.b", self.output())
        self.assertNotIn("hint of", self.output())
        (self.bin / "go").touch()
        pids.append(self.pid("svc.b"))
        wait_for("the hints", lambda: "hint of b" in self.output())
        self.assertIn("hint of a in %s" % self.root, self.output())
        self.assertNotIn("secret", self.output())
        return pids

    def test_every_stop_signal_ends_every_job(self):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGKILL):
            with self.subTest(signal=number.name):
                for stale in self.bin.glob("*.pid"):
                    stale.unlink()
                (self.bin / "go").unlink(missing_ok=True)
                self.start()
                pids = self.all_ready()
                self.runner.send_signal(number)
                self.runner.wait(HANG)
                if number != signal.SIGKILL:
                    self.assertEqual(self.runner.returncode, 0, self.output())
                    self.assertIn("stopping (%s)" % number.name, self.output())
                for pid in pids:
                    wait_for("job %d ended" % pid, lambda: not alive(pid))
                self.out.close()
                self.runner = None

    def test_a_test_killed_from_outside_ends_the_runner_it_started(self):
        self.start(through_test=True)
        pids = self.all_ready()
        pids.append(int((self.dir / "runner.pid").read_text()))
        self.runner.kill()  # as ctest's time-out ends a test
        self.runner.wait(HANG)
        for pid in pids:
            wait_for("%d ended" % pid, lambda: not alive(pid))
        self.out.close()
        self.runner = None

    def test_a_job_dying_before_it_is_ready_fails_the_run(self):
        self.start(second="die")
        pids = [self.pid("sim"), self.pid("svc.a")]
        (self.bin / "go").touch()
        self.assertEqual(self.runner.wait(HANG), 1)
        self.assertIn("svc.b ended with 7 before it was ready", self.output())
        self.assertNotIn("hint of", self.output())
        for pid in pids:
            self.assertFalse(alive(pid))

    def test_the_state_a_service_reports_is_shown(self):
        self.start()
        pids = self.all_ready()
        os.kill(pids[1], signal.SIGUSR1)
        wait_for("the paused state shown", lambda: "== svc.a: paused" in self.output())

    def test_words_before_the_arguments_set_the_environment_and_logs_are_the_programs(self):
        self.start()
        self.all_ready()
        # The word is svc.a's alone, and not one of its arguments (its
        # first argument names its pid file).
        self.assertEqual((self.bin / "svc.a.word").read_text(), "a b")
        self.assertEqual((self.bin / "svc.b.word").read_text(), "-")
        # A service's log is named after its program, not after the job.
        self.assertIn("log       %s/var/opt/tuvo/log/fake_service.py-YYYYMMDD.log" % self.root, self.output())

    def test_samples_are_installed_and_service_lists_merged(self):
        conf = self.root / "opt/tuvo/conf"
        conf.mkdir(parents=True)
        # The root's own file stays; only the missing services are added.
        (conf / "a_config.xml").write_text("mine")
        self.start()
        self.all_ready()
        self.runner.send_signal(signal.SIGTERM)
        self.runner.wait(HANG)
        self.assertEqual((conf / "a_config.xml").read_text(), "mine")
        self.assertIn("kept %s: it differs from" % (conf / "a_config.xml"), self.output())
        self.assertEqual(oct((conf / "b_config.xml").stat().st_mode & 0o777), "0o600")
        setting = self.root / "var/opt/tuvo/conf/b_setting.xml"
        self.assertEqual(setting.read_bytes(), b"<values/>\r\n")
        self.assertEqual(oct(setting.stat().st_mode & 0o777), "0o600")
        self.assertFalse((conf / "b_setting.xml").exists())
        # Once the installation has settings of its own (an export renamed
        # the file and wrote its own), no sample is put back at the next start.
        setting.rename(setting.with_name("b_setting_back.xml"))
        setting.with_name("b_setting.cfg").write_bytes(b"enciphered")
        self.start()
        # The samples are laid out before the first job starts.
        wait_for("the first job's start", lambda: "== starting sim" in self.output())
        self.runner.send_signal(signal.SIGTERM)
        self.runner.wait(HANG)
        self.assertFalse(setting.exists(), "the sample's settings came back beside the installation's own")
        merged = (conf / "tuvo.discovery_config.xml").read_text(encoding="shift_jis")
        tree = ET.fromstring(merged.split("?>", 1)[1])
        names = [e.find("name").get("value") for e in tree.findall("serviceList/_service")]
        self.assertEqual(names, ["svc.a", "svc.shared", "svc.b"])
        self.assertTrue(merged.rstrip().endswith("</values>"), merged)
        # A list grows only by its class's template when a service's file is
        # laid over the common one: without it the list reads empty.
        self.assertEqual([e.tag for e in tree], ["_class", "serviceList"], merged)
        self.assertEqual(len(tree.findall("_class/_service")), 1, merged)

    def restart_script(self, *names, **environment):
        env = dict(os.environ, TUVO_ROOT=str(self.root), **environment)
        env.pop("TUVO_SYSTEMCTL", None) if "TUVO_SYSTEMCTL" not in environment else None
        return subprocess.run([RESTART, *names], env=env, capture_output=True, text=True, timeout=HANG)

    def test_restart_requests_restart_the_named_services(self):
        self.start()
        sim, a, b = self.all_ready()
        # Every service, in table order; the simulator is no service.
        done = self.restart_script()
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("restarted svc.a, svc.b", done.stdout)
        a2, b2 = self.pid("svc.a"), self.pid("svc.b")
        self.assertNotIn(a2, (a, b))
        self.assertFalse(alive(a) or alive(b))
        self.assertTrue(alive(sim))
        # One service by name: the other keeps running.
        done = self.restart_script("svc.b")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(alive(a2))
        self.assertNotEqual(self.pid("svc.b"), b2)
        # Names that are no service of the run, or no service name at all.
        for names, text in ((["svc.x"], "svc.x: no service of this run"), (["sim"], "sim: no service"),
                            (["--now"], "not a service name")):
            with self.subTest(names=names):
                refused = self.restart_script(*names)
                self.assertEqual(refused.returncode, 2, refused.stdout + refused.stderr)
                self.assertIn(text, refused.stderr)
        # A service that does not come back: the failure is answered, the
        # run goes on without it, and a later restart brings it back.
        (self.bin / "svc.b.die").touch()
        failed = self.restart_script("svc.b")
        self.assertEqual(failed.returncode, 1)
        self.assertIn("svc.b ended with 7 before it was ready", failed.stderr)
        self.assertIsNone(self.runner.poll())
        self.assertTrue(alive(a2))
        (self.bin / "svc.b.die").unlink()
        self.assertEqual(self.restart_script().returncode, 0)
        self.runner.send_signal(signal.SIGTERM)
        self.assertEqual(self.runner.wait(HANG), 0, self.output())
        # No runner any more: its pid file is gone, and without units
        # there is nothing to restart.
        self.assertFalse((self.root / "run/tuvo/runner/pid").exists())
        nothing = self.restart_script()
        self.assertEqual(nothing.returncode, 3)
        self.assertIn("no service to restart", nothing.stderr)

    def test_without_a_runner_the_installed_units_are_restarted(self):
        units = self.root / "etc/systemd/system"
        units.mkdir(parents=True)
        for name in ("tuvo.rec", "tuvo.user", "other"):
            (units / (name + ".service")).write_text("[Unit]\n")
        # A pid file left by a runner that is gone does not count.
        (self.root / "run/tuvo/runner").mkdir(parents=True)
        (self.root / "run/tuvo/runner/pid").write_text("999999999\n")
        fake = {"TUVO_SYSTEMCTL": str(self.bin / "fake_systemctl.py")}
        calls = self.bin / "systemctl.calls"
        done = self.restart_script(**fake)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(calls.read_text().splitlines(), ["restart tuvo.rec.service", "restart tuvo.user.service"])
        calls.unlink()
        self.assertEqual(self.restart_script("tuvo.user", **fake).returncode, 0)
        self.assertEqual(calls.read_text().splitlines(), ["restart tuvo.user.service"])
        refused = self.restart_script("tuvo.play", **fake)
        self.assertEqual(refused.returncode, 2)
        self.assertIn("tuvo.play is no service of this installation", refused.stderr)
        (units / "tuvo.fail.service").write_text("[Unit]\n")
        failed = self.restart_script(**fake)
        self.assertEqual(failed.returncode, 1)
        self.assertIn("restart tuvo.fail.service failed", failed.stderr)

    def run_again(self, options):
        """Stops the runner and starts it once more on the same root, every
        job ready again."""
        self.runner.send_signal(signal.SIGTERM)
        self.runner.wait(HANG)
        self.out.close()
        for stale in list(self.bin.glob("*.pid")) + [self.bin / "go"]:
            stale.unlink()
        self.start(options=options)
        self.all_ready()

    def test_program_folder_and_samples_of_no_job_are_installed(self):
        built = self.dir / "opt/tuvo/bin"
        built.mkdir(parents=True)
        (built / "tool.sh").write_text("new")
        mine = self.root / "opt/tuvo/bin"
        mine.mkdir(parents=True)
        (mine / "tool.sh").write_text("old")
        (mine / "kept.sh").write_text("kept")
        viewer = self.dir / "samples/viewer/conf"
        viewer.mkdir(parents=True)
        (viewer / "viewer_config.xml").write_text('<folder value="@TUVO_ROOT@/avi"/>\r\n', newline="")
        (self.dir / "samples/viewer/hint.txt").write_text("   login of the viewer\n")
        self.start(options=["--sample", "samples/viewer"])
        self.all_ready()
        self.assertIn("login of the viewer", self.output())
        # The build's files replace the root's; others stay.
        self.assertEqual((mine / "tool.sh").read_text(), "new")
        self.assertEqual((mine / "kept.sh").read_text(), "kept")
        installed = self.root / "opt/tuvo/conf/viewer_config.xml"
        self.assertEqual(installed.read_bytes(), b'<folder value="%s/avi"/>\r\n' % str(self.root).encode())
        # The same sample again is the same file: nothing to report.
        self.run_again(["--sample", "samples/viewer"])
        self.assertNotIn("kept %s" % installed, self.output())

    def test_the_viewers_language_is_set_and_stays(self):
        viewer = self.dir / "samples/viewer/conf"
        viewer.mkdir(parents=True)
        sample = '<?xml version="1.0" encoding="Shift_JIS"?>\r\n<set>\r\n\t<language value="JPN"/>\r\n' \
                 '\t<systemName value="録画装置"/>\r\n</set>\r\n'
        (viewer / "Maralviewer_config.xml").write_bytes(sample.encode("cp932"))
        self.start(options=["--sample", "samples/viewer", "--language", "ENG"])
        self.all_ready()
        installed = self.root / "opt/tuvo/conf/Maralviewer_config.xml"
        # Only the value changes: the encoding and the line ends stay.
        self.assertEqual(installed.read_bytes(), sample.replace('"JPN"', '"ENG"').encode("cp932"))
        self.assertIn("the viewer's language: ENG", self.output())
        # A run without the option keeps the installation's choice.
        self.run_again(["--sample", "samples/viewer"])
        self.assertIn(b'<language value="ENG"/>', installed.read_bytes())

    def test_the_end_of_the_program_ends_the_run(self):
        self.start(options=["--program", "bin/fake_program.py"])
        pids = self.all_ready()
        wait_for("the program started", (self.bin / "program.display").exists)
        self.assertIn("closing fake_program.py (or Ctrl-C) stops them all", self.output())
        (self.bin / "close").touch()
        self.assertEqual(self.runner.wait(HANG), 3, self.output())
        self.assertIn("fake_program.py ended (exit 3)", self.output())
        for pid in pids:
            self.assertFalse(alive(pid))


if __name__ == "__main__":
    unittest.main()
