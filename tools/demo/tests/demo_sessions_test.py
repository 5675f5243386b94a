#!/usr/bin/python3
"""tuvo.demo spoken to in raw SSP: literal request bytes over a TCP socket,
replies read by the shared small reader of tests/system/ssp_raw (not the
system's). Covers the control session (START, GET, KEEP, STOP), the stream
session (pictures as DATA, STOP first flushing queued DATA) and the
property session (every command, against a configuration with Japanese
text; payloads and the saved file checked with xmllint)."""
import glob
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

from tuvo_testing.service import ServiceInstance
from tuvo_testing.ssp_raw import Reader, request

DEMO = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "tuvo.demo"
CONF_TOOL = sys.argv.pop(1) if len(sys.argv) > 1 else "tuvo-conf"
XMLLINT = shutil.which("xmllint")

CONFIG = """<?xml version="1.0" encoding="Shift_JIS"?>\r
<values>\r
\t<settingPort type="long" value="{port}"/>\r
\t<demo>\r
\t\t<greeting value="こんにちは"/>\r
\t\t<level type="long" value="3"/>\r
\t</demo>\r
\t<camera>\r
\t\t<user value="admin"/>\r
\t\t<password value="secret"/>\r
\t</camera>\r
\t<_class><cam><name value="新規"/></cam></_class>\r
\t<cams type="list" class="cam">\r
\t\t<cam><name value="玄関"/></cam>\r
\t\t<cam><name value="裏口"/></cam>\r
\t</cams>\r
</values>\r
"""


class DemoSspTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(os.path.dirname(__file__), "..", "conf", "tuvo_config.xml"), encoding="cp932", newline="") as f:
            common = f.read()
        cls.demo = ServiceInstance(DEMO, lambda port: {"opt/tuvo/conf/tuvo_config.xml": common,
                                                    "opt/tuvo/conf/tuvo.demo_config.xml": CONFIG.format(port=port)},
                                prefix="tuvo-ssp-")
        cls.port = cls.demo.port
        cls.data = cls.demo.data

    @classmethod
    def tearDownClass(cls):
        cls.demo.stop()

    def connect(self):
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=30)
        self.addCleanup(sock.close)
        return sock, Reader(sock)

    def ask(self, sock, reader, command, interface, **params):
        sock.sendall(request(command, interface, **params))
        return reader.message()

    def next_not_data(self, reader):
        while True:
            header, payload = reader.message()
            if header["command"] != "DATA":
                return header, payload

    # --- control --------------------------------------------------------------

    def test_control_session(self):
        sock, reader = self.connect()
        header, _ = self.ask(sock, reader, "START", "control.demo")
        self.assertEqual(header["command"], "ERROR.START")
        self.assertTrue(header["session"], "the reply names the session")
        # Before a START binds an object, requests get no answer; KEEP never does.
        sock.sendall(request("GET", "control.demo", name="greeting"))
        sock.sendall(request("KEEP", "control.demo"))
        header, _ = self.ask(sock, reader, "START", "control.demo", node="[0]/demo")
        self.assertEqual(header["command"], "OK.START", "the first answer is the START's")
        header, _ = self.ask(sock, reader, "GET", "control.demo", name="greeting")
        self.assertEqual((header["command"], header["value"]), ("OK.GET", "こんにちは"))
        sock.sendall(request("KEEP", "control.demo"))
        header, _ = self.ask(sock, reader, "EXECUTE", "control.demo", name="report")
        self.assertEqual(header["command"], "REPORT", "the push comes before the answer")
        header, _ = reader.message()
        self.assertEqual(header["command"], "OK.EXECUTE")
        header, _ = self.ask(sock, reader, "STOP", "control.demo")
        self.assertEqual(header["command"], "OK.STOP")

    # --- stream ---------------------------------------------------------------

    def test_stream_session_sends_pictures_until_stop(self):
        sock, reader = self.connect()
        header, _ = self.ask(sock, reader, "START", "stream.video.jpeg", node="[0]/camera[0]", rate=10)
        self.assertEqual((header["command"], header["rate"]), ("OK.START", "10"))
        for _ in range(3):
            header, payload = reader.message()
            self.assertEqual(header["command"], "DATA")
            self.assertTrue(payload.startswith(b"\xff\xd8") and payload.endswith(b"\xff\xd9"), payload[:4])
        sock.sendall(request("STOP", "stream.video.jpeg"))
        header, _ = self.next_not_data(reader)
        self.assertEqual(header["command"], "OK.STOP")
        # Nothing but answers after the STOP's answer.
        header, _ = self.ask(sock, reader, "START", "control.demo", node="[0]/demo")
        self.assertEqual(header["command"], "OK.START")

    # --- property -------------------------------------------------------------

    def property_session(self, **start):
        sock, reader = self.connect()
        header, _ = self.ask(sock, reader, "START", "property", node="tuvo.demo[0]", **start)
        self.assertEqual(header["command"], "OK.START")
        return sock, reader

    def test_property_reads(self):
        sock, reader = self.property_session()
        ask = lambda command, **p: self.ask(sock, reader, command, "property", **p)
        header, _ = ask("GET", name="id", path="/camera/user")
        user = int(header["id"])
        header, _ = ask("GET", name="id", path="/camera")
        camera = int(header["id"])
        header, _ = ask("GET", name="id", pid=camera, rpath="user")
        self.assertEqual(int(header["id"]), user)
        cases = [
            (dict(name="parentId", cid=user), "parentId", str(camera)),
            (dict(name="childId", pid=camera, index=0), "childId", str(user)),
            (dict(name="sizeOfChildlen", id=camera), "size", "2"),
            (dict(name="nodeName", id=user), "nodeName", "user"),
            (dict(name="fullPathName", id=user), "fullPathName", "/camera/user"),
            (dict(name="value", path="/demo/greeting"), "value", "こんにちは"),
            (dict(name="value", path="/demo/level"), "type", "long"),
            (dict(name="value", path="/camera/password"), "value", ""),
        ]
        for params, result, expected in cases:
            header, _ = ask("GET", **params)
            self.assertEqual((header["command"], header.get(result)), ("OK.GET", expected), params)
        header, _ = ask("GET", name="nextChildId", bid=user)
        self.assertEqual(header["command"], "OK.GET")
        header, _ = ask("GET", name="lastTime")
        self.assertRegex(header["lastTime"], r"^\d{17}$")
        header, _ = ask("FIND", sid=int(ask("GET", name="childId", pid=int(ask("GET", name="id", path="/cams")[0]["id"]),
                                                index=0)[0]["childId"]), rpath="name", value="裏口")
        self.assertEqual(header["command"], "OK.FIND")
        self.assertNotEqual(header["id"], "-1")
        header, payload = ask("GETALL")
        self.assertEqual(header["command"], "OK.GETALL")
        self.assertNotIn(b"secret", payload)
        self.assertIn("玄関".encode("cp932"), payload)
        self.check_xml(payload)
        header, payload = ask("GETTREE", id=camera)
        self.assertEqual(header["command"], "OK.GETTREE")
        self.assertIn(b"admin", payload)
        self.check_xml(payload)
        header, payload = ask("GETTREE", id=99999)
        self.assertEqual((header["command"], payload), ("ERROR.GETTREE", b""))
        # A command word in another case comes back as it was sent.
        header, _ = ask("get", name="id", path="/camera")
        self.assertEqual((header["command"], header["name"], header["path"]), ("get", "id", "/camera"))
        header, _ = ask("STOP")
        self.assertEqual(header["command"], "OK.STOP")

    def test_property_writes_and_save(self):
        sock, reader = self.property_session()
        ask = lambda command, **p: self.ask(sock, reader, command, "property", **p)
        self.assertEqual(ask("SET", path="/demo/greeting", value="さようなら")[0]["command"], "OK.SET")
        self.assertEqual(ask("GET", name="value", path="/demo/greeting")[0]["value"], "さようなら")
        cams = int(ask("GET", name="id", path="/cams")[0]["id"])
        self.assertEqual(ask("ADD", id=cams, index=2)[0]["command"], "OK.ADD")
        self.assertEqual(ask("GET", name="sizeOfChildlen", id=cams)[0]["size"], "3")
        self.assertEqual(ask("CHANGE", id=cams, index1=2, index2=0)[0]["command"], "OK.CHANGE")
        self.assertEqual(ask("GET", name="value", path="/cams/cam[0]/name")[0]["value"], "新規")
        first = int(ask("GET", name="childId", pid=cams, index=0)[0]["childId"])
        self.assertEqual(ask("DELETE", id=first)[0]["command"], "OK.DELETE")
        self.assertEqual(ask("SAVE")[0]["command"], "OK.SAVE")
        self.assertEqual(ask("SAVE")[0]["command"], "OK.SAVE")
        setting = os.path.join(self.data, "conf")
        self.assertTrue(os.path.exists(os.path.join(setting, "tuvo.demo_setting.cfg")))
        self.assertTrue(os.path.exists(os.path.join(setting, "tuvo.demo_setting_back.cfg")))
        self.assertTrue(glob.glob(os.path.join(self.data, "log", "tuvo.demo_setting-" + "[0-9]" * 14 + ".cfg")))
        plain = subprocess.run([CONF_TOOL, "decrypt", os.path.join(setting, "tuvo.demo_setting.cfg")],
                               capture_output=True, timeout=60, env=self.demo.env)
        self.assertEqual(plain.returncode, 0, plain.stderr)
        self.assertIn("さようなら".encode("cp932"), plain.stdout)
        self.check_xml(plain.stdout)

    def test_read_only_property_session_cannot_write(self):
        sock, reader = self.property_session(readOnly="true")
        ask = lambda command, **p: self.ask(sock, reader, command, "property", **p)
        cams = int(ask("GET", name="id", path="/cams")[0]["id"])
        for command, params in [("SET", dict(path="/demo/level", value="9")), ("ADD", dict(id=cams, index=0)),
                                ("DELETE", dict(id=cams)), ("CHANGE", dict(id=cams, index1=0, index2=1)),
                                ("SAVE", {})]:
            self.assertEqual(ask(command, **params)[0]["command"], "ERROR." + command)
        self.assertEqual(ask("GET", name="value", path="/demo/level")[0]["value"], "3")

    def check_xml(self, payload):
        if XMLLINT is None:
            return
        with tempfile.NamedTemporaryFile(suffix=".xml") as f:
            f.write(payload)
            f.flush()
            result = subprocess.run([XMLLINT, "--noout", f.name], capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
