"""kdsim's command line and control channel: what an operator who types a
wrong value, a clashing unit or an unknown command is told."""
import os
import subprocess
import sys
import tempfile
import unittest

import kdsim

BIN = os.environ.get("KDSIM_BIN", "kdsim")


def run(*args):
    return subprocess.run([BIN, "--max-seconds", "30", *args], capture_output=True, text=True, timeout=kdsim.HANG)


class CommandLine(unittest.TestCase):
    def test_refusals_name_what_is_wrong(self):
        with tempfile.TemporaryDirectory(prefix="kdsim-cli-") as tmp:
            config = os.path.join(tmp, "units.conf")
            with open(config, "w") as f:
                f.write("id=3 model=KD-109\nid=3 model=KD-116\n")
            empty_media = os.path.join(tmp, "no-media")
            os.mkdir(empty_media)
            cases = [
                (["--unit", "id=1", "--unit", "model=KD-116 id=1"], 2, ["unit id 1 is given twice"]),
                (["--config", config], 2, ["unit id 3 is given twice"]),
                (["--unit", "id=1", "--units", "1"], 2, ["unit id 1 is given twice"]),
                (["--units", "0"], 2, ["--units", "from 1 to 512", '"0"']),
                (["--units", "2", "--picture-bytes", "99999999"], 2, ["--picture-bytes", "from 0 to 4194304"]),
                (["--units", "1", "--control-port", "65536"], 2, ["--control-port", "from 0 to 65535"]),
                (["--units", "1", "--alarm-period-ms", "x"], 2, ["--alarm-period-ms", "from 10 to 60000"]),
                (["--unit", "http=70000"], 2, ["http", "70000", "from 0 to 65535"]),
                (["--config", os.path.join(tmp, "missing.conf")], 2, ["missing.conf", "No such file"]),
                (["--units", "1", "--no-generate", "--media", empty_media], 1, ["no pictures 320x240 and sound",
                                                                                "--make-media"]),
                (["--bogus"], 2, ["unknown option --bogus", "usage: kdsim"]),
                ([], 2, ["no units", "usage: kdsim"]),
            ]
            for args, code, words in cases:
                with self.subTest(args=args):
                    r = run(*args)
                    self.assertEqual(r.returncode, code, r.stderr)
                    self.assertNotIn("ready", r.stdout)
                    for w in words:
                        self.assertIn(w, r.stderr)

    def test_help_prints_the_usage_and_exits_0(self):
        r = run("--help")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertTrue(r.stdout.startswith("usage: kdsim"))

    def test_unknown_control_commands_are_called_unknown(self):
        with kdsim.Simulator(["model=KD-109"]) as sim:
            for line in ("frob", "frob 0", "frob 0 x", "Counters 0"):
                with self.subTest(line=line):
                    with self.assertRaisesRegex(RuntimeError, "error unknown command"):
                        sim.command(line)
            self.assertIn("pictures=", sim.command("counters 0"))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
