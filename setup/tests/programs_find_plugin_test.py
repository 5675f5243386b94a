"""The programs that show pictures find the JPEG decoder plug-in that their
picture control loads by name: without it the setup's camera view showed
"IFJPEGX.SPI Load ERROR" and no picture. Started without a library path
(as scripts/run starts them), a program reaches the plug-in only through
its own run path, so that path must hold it."""
import os
import subprocess
import sys
import unittest

BUILD = sys.argv.pop(1)
PLUGIN = "IFJPEGX.SPI"
PROGRAMS = ["viewer/Maral", "setup/MaralSetup"]


def run_paths(program):
    out = subprocess.run(["readelf", "-d", program], capture_output=True, text=True, check=True, timeout=60).stdout
    paths = []
    for line in out.splitlines():
        if "(RUNPATH)" in line or "(RPATH)" in line:
            paths += line.split("[", 1)[1].rstrip("]").split(":")
    origin = os.path.dirname(program)
    return [p.replace("$ORIGIN", origin) for p in paths]


class ProgramsFindPlugin(unittest.TestCase):
    def test_each_program_reaches_the_plugin_through_its_run_path(self):
        for name in PROGRAMS:
            program = os.path.join(BUILD, name)
            with self.subTest(program=name):
                self.assertTrue(os.path.exists(program), f"{program} is not built")
                found = [p for p in run_paths(program) if os.path.isfile(os.path.join(p, PLUGIN))]
                self.assertTrue(found, f"{name} finds no {PLUGIN} (run path {run_paths(program)})")


if __name__ == "__main__":
    unittest.main()
