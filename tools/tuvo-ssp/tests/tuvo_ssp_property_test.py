#!/usr/bin/python3
"""tuvo-ssp property against tuvo.demo started as a subprocess: reads, writes,
the whole configuration as XML (checked by xmllint), save, and the exit
statuses of a service that is not found or does not answer."""
import os
import shutil
import subprocess
import sys
import unittest

from tuvo_testing.ports import free_port
from tuvo_testing.service import ServiceInstance

TOOL = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "tuvo-ssp"
DEMO = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "tuvo.demo"
XMLLINT = shutil.which("xmllint")

COMMON = """<?xml version="1.0" encoding="Shift_JIS"?>\r
<values>\r
\t<unit><groupNum type="long" value="0"/></unit>\r
\t<serviceList type="list" class="_service">\r
\t\t<_service><name value="tuvo.demo"/><group type="long" value="0"/><ip value="127.0.0.1"/><port type="long" value="{port}"/></_service>\r
\t</serviceList>\r
</values>\r
"""

CONFIG = """<?xml version="1.0" encoding="Shift_JIS"?>\r
<values>\r
\t<settingPort type="long" value="{port}"/>\r
\t<demo>\r
\t\t<greeting value="こんにちは"/>\r
\t\t<level type="long" value="3"/>\r
\t</demo>\r
\t<camera>\r
\t\t<password value="secret"/>\r
\t</camera>\r
</values>\r
"""


class PropertyCommandTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.demo = ServiceInstance(DEMO, lambda port: {"opt/tuvo/conf/tuvo_config.xml": COMMON.format(port=port),
                                                    "opt/tuvo/conf/tuvo.demo_config.xml": CONFIG.format(port=port)},
                                prefix="tuvo-ssp-property-")
        cls.port = cls.demo.port
        cls.data = cls.demo.data
        cls.env = cls.demo.env

    @classmethod
    def tearDownClass(cls):
        cls.demo.stop()

    def run_tool(self, *args):
        result = subprocess.run([TOOL, "property", *args], env=self.env, capture_output=True, timeout=120)
        return result.returncode, result.stdout

    def test_reads_writes_and_saves(self):
        cases = [
            (["tuvo.demo", "get", "/demo/greeting"], 0, "string こんにちは\n"),
            (["tuvo.demo[0]", "get", "/demo/level"], 0, "long 3\n"),
            (["tuvo.demo", "get", "/camera/password"], 0, "string \n"),
            (["tuvo.demo", "set", "/demo/level", "7", "long"], 0, "OK.SET\n"),
            (["tuvo.demo", "get", "/demo/level"], 0, "long 7\n"),
            (["tuvo.demo", "get", "/nothing"], 1, "ERROR.GET\n"),
            (["tuvo.demo", "save"], 0, "OK.SAVE\n"),
        ]
        for args, code, out in cases:
            status, stdout = self.run_tool(*args)
            self.assertEqual((status, stdout.decode("utf-8")), (code, out), args)
        self.assertTrue(os.path.exists(os.path.join(self.data, "conf", "tuvo.demo_setting.cfg")))

    def test_getall_prints_the_tree_as_xml_without_secrets(self):
        status, stdout = self.run_tool("--address", f"127.0.0.1:{self.port}", "tuvo.demo", "getall")
        self.assertEqual(status, 0)
        self.assertIn("こんにちは".encode("cp932"), stdout)
        self.assertNotIn(b"secret", stdout)
        if XMLLINT:
            result = subprocess.run([XMLLINT, "--noout", "-"], input=stdout, capture_output=True, timeout=60)
            self.assertEqual(result.returncode, 0, result.stderr)

    def test_failures_have_their_exit_status(self):
        status, stdout = self.run_tool("tuvo.none", "get", "/demo/level")
        self.assertEqual((status, stdout), (3, b"SERVICE NOT FOUND\n"))
        status, stdout = self.run_tool("--wait", "300", "--address", f"127.0.0.1:{free_port()}", "tuvo.demo",
                                       "get", "/demo/level")
        self.assertEqual((status, stdout), (3, b"START ERROR\n"))
        # A value that is not of its type is refused before anything is sent.
        before = self.run_tool("tuvo.demo", "get", "/demo/level")[1]
        for value, kind in (("abc", "long"), ("12x", "long"), ("", "long"), ("4294967296", "long"),
                            ("one", "float"), ("maybe", "bool")):
            status, stdout = self.run_tool("tuvo.demo", "set", "/demo/level", value, kind)
            self.assertEqual((status, stdout), (2, b"ERROR.SET\n"), (value, kind))
        self.assertEqual(self.run_tool("tuvo.demo", "get", "/demo/level")[1], before)
        for args in (["tuvo.demo"], ["tuvo.demo", "get"], ["tuvo.demo", "set", "/x", "1", "number"],
                     ["--bogus", "tuvo.demo", "getall"]):
            status, _ = self.run_tool(*args)
            self.assertEqual(status, 2, args)


if __name__ == "__main__":
    unittest.main()
