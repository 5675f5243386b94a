"""scripts/lib/run_jobs.py (the runner behind scripts/run) with stand-in
jobs: a job counts as ready only by what its own process says, the hints
come after that, every stop signal (and a kill of the runner) ends every
job, a job that dies before it is ready fails the run, and the samples'
service lists are merged.

usage: run_jobs_test.py RUN_JOBS"""
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

RUN_JOBS = sys.argv.pop(1)
HANG = 60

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
    if sys.argv[2] == "die":
        sys.exit(7)
    while not os.path.exists(os.path.join(here, "go")):
        time.sleep(0.05)
    signal.signal(signal.SIGTERM, lambda *a: sys.exit(0))
    signal.signal(signal.SIGUSR1, lambda *a: tell("STATUS=paused"))
    tell("READY=1")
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

LIST = ('<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n'
        '\t<serviceList type="list" class="_service">\r\n%s\t</serviceList>\r\n</values>\r\n')
ENTRY = ('\t\t<_service><name value="%s"/><group type="long" value="0"/><ip value="127.0.0.1"/>'
         '<port type="long" value="%d"/></_service>\r\n')


def wait_for(what, check):
    deadline = time.monotonic() + HANG
    while time.monotonic() < deadline:
        if check():
            return
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie is gone for our purpose.
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0] != "Z"


class RunJobs(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="run-jobs-"))
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.bin = self.dir / "bin"
        self.bin.mkdir()
        self.root = self.dir / "root"
        for name, text in (("fake_service.py", FAKE_SERVICE), ("fake_sim.py", FAKE_SIM)):
            path = self.bin / name
            path.write_text("#!/usr/bin/python3\n" + text)
            path.chmod(0o755)
        for sample, services in (("a", ["svc.a", "svc.shared"]), ("b", ["svc.b", "svc.shared"])):
            conf = self.dir / "samples" / sample / "conf"
            conf.mkdir(parents=True)
            entries = "".join(ENTRY % (s, 47000 + n) for n, s in enumerate(services))
            (conf / "tuvo.discovery_config.xml").write_text(LIST % entries, encoding="shift_jis", newline="")
            (conf / (sample + "_config.xml")).write_text("<values/>\r\n", newline="")
            (self.dir / "samples" / sample / "hint.txt").write_text("   hint of %s in @TUVO_ROOT@\n" % sample)
        # A sample's settings go to the data folder's conf/.
        (self.dir / "samples/b/setting").mkdir()
        (self.dir / "samples/b/setting/b_setting.xml").write_text("<values/>\r\n", newline="")
        self.runner = None
        self.addCleanup(self.end_runner)

    def start(self, second="wait"):
        table = self.dir / "table.txt"
        table.write_text("# name program sample ready args\n"
                         "sim bin/fake_sim.py - stdout:ready\n"
                         "svc.a bin/fake_service.py samples/a notify RUN_JOBS_WORD='a b' svc.a wait\n"
                         "svc.b bin/fake_service.py samples/b notify svc.b %s\n" % second)
        self.out = open(self.dir / "out.txt", "w+")
        env = dict(os.environ, TUVO_ROOT=str(self.root))
        self.runner = subprocess.Popen(["/usr/bin/python3", RUN_JOBS, str(self.dir), str(self.dir), str(table)],
                                       env=env, stdout=self.out, stderr=subprocess.STDOUT)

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
        for name in ("sim", "svc.a", "svc.b"):
            path = self.bin / (name + ".pid")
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
        merged = (conf / "tuvo.discovery_config.xml").read_text(encoding="shift_jis")
        names = [line.split('"')[1] for line in merged.splitlines() if "<_service>" in line]
        self.assertEqual(names, ["svc.a", "svc.shared", "svc.b"])
        self.assertTrue(merged.rstrip().endswith("</values>"), merged)


if __name__ == "__main__":
    unittest.main()
