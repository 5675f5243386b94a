#!/usr/bin/python3
"""tuvo.user (Wexa) started over a setting file of its own that does not
load: garbage, cut short, or enciphered with another installation's key.
Each time the service runs on its shipped configuration (a second service
beside it is not touched), the ERROR record names the file, and the
damaged bytes are kept in the log folder before the service's own save of
its hashed passwords replaces the file.

usage: user_damaged_setting_test.py WEXA TUVO_CONF TUVO_REG"""
import glob
import os
import subprocess
import sys
import tempfile
import unittest

import user_service_test as users  # noqa: E402  (takes the program arguments)
from tuvo_testing.service import ServiceInstance
from tuvo_testing.waits import HANG, wait_for


def foreign_key(data, work):
    """The same XML enciphered under another system name."""
    mine = os.path.join(work, "mine.cfg")
    open(mine, "wb").write(data)
    plain = subprocess.run([users.CONF_TOOL, "decrypt", mine], capture_output=True, check=True, timeout=HANG).stdout
    root = os.path.join(work, "other")
    env = dict(os.environ, TUVO_ROOT=root)
    subprocess.run([users.REG_TOOL, "set", "SOFTWARE\\Orvane\\Tuvo", "systemName", "string", "other1"], env=env,
                   check=True, timeout=HANG)
    xml = os.path.join(work, "setting.xml")
    open(xml, "wb").write(plain)
    subprocess.run([users.CONF_TOOL, "encrypt", "--force", xml], env=env, check=True, timeout=HANG)
    return open(os.path.join(work, "setting.cfg"), "rb").read()


DAMAGES = (("garbage", lambda data, work: bytes(range(256)) * 2),
           ("cut short", lambda data, work: data[:len(data) // 2]),
           ("another key", foreign_key))


class DamagedSettingTest(unittest.TestCase):
    def test_a_damaged_setting_file_is_named_and_kept(self):
        neighbour = ServiceInstance(users.PROGRAM, users.files(users.USERS), prefix="tuvo-user-")
        self.addCleanup(neighbour.stop)
        for what, damage in DAMAGES:
            with self.subTest(damage=what):
                service = ServiceInstance(users.PROGRAM, users.files(users.USERS), prefix="tuvo-user-")
                self.addCleanup(service.stop)
                service.stop_process()  # its first start saved a good setting file
                setting = os.path.join(service.data, "conf", "tuvo.user_setting.cfg")
                with tempfile.TemporaryDirectory() as work:
                    bad = damage(open(setting, "rb").read(), work)
                self.assertNotEqual(bad, open(setting, "rb").read())
                open(setting, "wb").write(bad)
                service.start()
                wait_for("the copy of the damaged file", lambda: "unreadable setting file kept" in service.log_text())
                kept = glob.glob(os.path.join(service.data, "log", "tuvo.user_setting-unreadable-*.cfg"))
                self.assertEqual(open(kept[0], "rb").read(), bad, "the damaged bytes are kept")
                self.assertIn(setting + "\tsetting overload error", service.log_text())
                link = service.connect()
                self.addCleanup(link.close)
                header, _ = link.ask("START", users.INTERFACE, node=users.NODE)
                self.assertEqual(header["command"], "OK.START", "it runs on its shipped configuration")
                service.stop()
        self.assertNotIn("setting overload error", neighbour.log_text())
        self.assertIsNone(neighbour.process.poll(), "the other service runs on")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
