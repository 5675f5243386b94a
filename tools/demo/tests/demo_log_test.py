#!/usr/bin/python3
"""Runs tuvo.demo below a TUVO_ROOT holding only its shipped configuration
and checks what it leaves: the folders, and the daily log with the start
banner, the thresholds taken from the settings store, the traced call tree
and the closing record."""
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from tuvo_testing.ports import free_port

DEMO = sys.argv.pop(1) if len(sys.argv) > 1 else "tuvo.demo"
REG = sys.argv.pop(1) if len(sys.argv) > 1 else "tuvo-reg"
CONF = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "conf")
LOG_KEY = "SOFTWARE\\Orvane\\TUVO\\tuvo.demo\\log"

# date, time, milliseconds (4 wide), [LEVEL], serial, tag, thread, subject, message
LINE = re.compile(r"^(\d{4}/\d{2}/\d{2})\t(\d{2}:\d{2}:\d{2})\t([ \d]{4})\t\[([A-Z]*)\]\t(\d+)\t(-?\d+)\t(\d+)\t(.*)$")


class DemoLogTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.TemporaryDirectory(prefix="tuvo-demo-")
        self.env = dict(os.environ, TUVO_ROOT=self.root.name)
        self.env.pop("NOTIFY_SOCKET", None)
        self.data = os.path.join(self.root.name, "var/opt/tuvo")
        shutil.copytree(CONF, os.path.join(self.root.name, "opt/tuvo/conf"))
        # A port of its own: the shipped one may be taken on this machine.
        port = free_port()
        os.makedirs(os.path.join(self.data, "conf"))
        with open(os.path.join(self.data, "conf", "tuvo.demo_patch.xml"), "w", newline="") as f:
            f.write('<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n'
                    f'\t<settingPort type="long" value="{port}"/>\r\n</values>\r\n')

    def tearDown(self):
        self.root.cleanup()

    def set_level(self, name, level):
        subprocess.run([REG, "set", LOG_KEY, name, "dword", str(level)], env=self.env, check=True, timeout=30)

    def run_once(self):
        result = subprocess.run([DEMO, "once"], env=self.env, capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)

    def log_lines(self):
        files = glob.glob(os.path.join(self.data, "log", "tuvo.demo-*.log"))
        self.assertEqual(len(files), 1, files)
        self.assertRegex(os.path.basename(files[0]), r"^tuvo\.demo-\d{8}\.log$")
        with open(files[0], encoding="utf-8") as f:
            lines = f.read().split("\n")
        self.assertEqual(lines[-1], "", "the file ends with a whole line")
        parsed = []
        for line in lines[:-1]:
            match = LINE.match(line)
            self.assertIsNotNone(match, repr(line))
            parsed.append(match.groups())
        return files[0], parsed

    def test_once_creates_folders_and_writes_banner_and_end(self):
        self.run_once()
        for folder in ("conf", "log"):
            self.assertTrue(os.path.isdir(os.path.join(self.data, folder)), folder)
        name, lines = self.log_lines()
        date = lines[0][0].replace("/", "")
        self.assertTrue(name.endswith(f"tuvo.demo-{date}.log"), name)
        first = lines[0]
        self.assertEqual(first[3], "INFO")
        self.assertEqual(first[5], "0")
        self.assertEqual(first[7], "Start Program Tuvo Lib \t3.1.0.1")
        self.assertEqual(lines[-1][3], "INFO")
        self.assertEqual(lines[-1][7], "End Program.\t")
        self.assertNotIn("DEBUG", [line[3] for line in lines])

    def test_debug_records_only_with_level_six_in_settings(self):
        self.run_once()
        _, lines = self.log_lines()
        self.assertFalse(any(line[7].startswith("data folder\t") for line in lines))
        os.remove(self.log_lines()[0])
        self.set_level("Demo", 6)
        self.run_once()
        _, lines = self.log_lines()
        debug = [line for line in lines if line[7].startswith("data folder\t")]
        self.assertEqual(len(debug), 1)
        self.assertEqual(debug[0][3], "DEBUG")
        # No trace lines unless ThreadTrace is raised as well.
        self.assertFalse(any(line[7].endswith("{") for line in lines))

    def test_thread_trace_six_gives_indented_call_tree(self):
        self.set_level("Demo", 6)
        self.set_level("ThreadTrace", 6)
        self.run_once()
        _, lines = self.log_lines()
        tree = [line[7] for line in lines if line[3] == "DEBUG" and (line[7].endswith("{") or line[7].endswith("}"))]
        # The root's calls at the top level; the framework's calls below them
        # are indented one level further. The host stops the root, and its end
        # stops it once more.
        top = [entry for entry in tree if not entry.startswith("\t\t")]
        self.assertEqual(top, ["\tDemo::Start(0){", "\t}", "\tDemo::Stop(){", "\t}", "\tDemo::Stop(){", "\t}"])
        self.assertIn("\t\tTuvoServerSessionManagerImp::Stop(){", tree)

    def test_setups_end_session_then_utility_then_core(self):
        self.set_level("UtilFactorySetupWin", 6)
        self.set_level("TuvoFactorySetupWin", 6)
        self.run_once()
        _, lines = self.log_lines()
        names = {line[4]: line[7].split("\t", 1)[1] for line in lines if line[7].startswith("log name = \t")}
        ends = [(line[3], line[5], names.get(line[4])) for line in lines if line[7] == "\tstart destruct"]
        self.assertEqual(ends, [("DEBUG", "0", "TuvoFactorySetupWin"), ("DEBUG", "0", "UtilFactorySetupWin")])
        last_start = max(i for i, line in enumerate(lines) if line[7] == "\tstart destruct")
        self.assertEqual([line[7] for line in lines[last_start:]].count("End Program.\t"), 1)
        self.assertEqual(lines[-1][7], "End Program.\t")

    def test_sigterm_ends_the_run_with_end_record(self):
        process = subprocess.Popen([DEMO], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                files = glob.glob(os.path.join(self.data, "log", "tuvo.demo-*.log"))
                if files and "running since" in open(files[0], encoding="utf-8").read():
                    break
                time.sleep(0.05)
            process.send_signal(signal.SIGTERM)
            self.assertEqual(process.wait(timeout=30), 0)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        _, lines = self.log_lines()
        self.assertEqual(lines[-1][7], "End Program.\t")

    def test_help_and_unknown_arguments_start_nothing(self):
        cases = [(["--help"], 0, "stdout"), (["-h"], 0, "stdout"), (["--bogus"], 2, "stderr"),
                 (["once", "extra"], 2, "stderr"), (["twice"], 2, "stderr")]
        for args, code, where in cases:
            with self.subTest(args=args):
                result = subprocess.run([DEMO, *args], env=self.env, capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertIn("usage: tuvo.demo", getattr(result, where))
                self.assertFalse(os.path.exists(os.path.join(self.data, "log")), "nothing started, no log made")


if __name__ == "__main__":
    unittest.main()
