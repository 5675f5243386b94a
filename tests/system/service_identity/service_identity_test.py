#!/usr/bin/python3
"""`install` without further words, against a fake systemctl: each service
program writes its unit under its own default name, described by its own
fixed text (read back from the unit file)."""
import os
import subprocess
import sys
import tempfile
import unittest

from tuvo_testing.waits import HANG

EVENTLOG, CAMERA_SORN, ADAM = (os.path.abspath(p) for p in sys.argv[1:4])
del sys.argv[1:4]

FAKE_SYSTEMCTL = '#!/bin/sh\necho "$@" >> "$(dirname "$0")/calls"\nexit 0\n'


class ServiceIdentityTest(unittest.TestCase):
    def test_each_program_installs_its_unit_with_its_own_description(self):
        cases = ((EVENTLOG, "tuvo.eventlog.local", "EventLog handler"),
                 (CAMERA_SORN, "tuvo.camera.sorn", "camera infomation for Sorn"),
                 (ADAM, "tuvo.com.adam", "Orvane Tuvo ADAM communication"))
        for program, unit, description in cases:
            with self.subTest(unit=unit), tempfile.TemporaryDirectory(prefix="tuvo-identity-") as root:
                systemctl = os.path.join(root, "systemctl")
                with open(systemctl, "w") as f:
                    f.write(FAKE_SYSTEMCTL)
                os.chmod(systemctl, 0o700)
                env = dict(os.environ, TUVO_ROOT=root, TUVO_SYSTEMCTL=systemctl)
                env.pop("NOTIFY_SOCKET", None)
                result = subprocess.run([program, "install"], env=env, capture_output=True, text=True, timeout=HANG)
                self.assertEqual((result.returncode, result.stdout), (0, "Install succeeded\n"), result.stderr)
                with open(os.path.join(root, "etc/systemd/system", unit + ".service")) as f:
                    self.assertIn("Description=" + description, f.read().splitlines())
                with open(os.path.join(root, "calls")) as f:
                    self.assertIn(f"enable {unit}.service", f.read().splitlines())


if __name__ == "__main__":
    unittest.main()
