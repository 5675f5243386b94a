#!/usr/bin/python3
"""tuvo.database.sorn as a program, spoken to in raw SSP, its file checked
with the sqlite3 tool: the exact schema, inserts, a table of searches each
compared with the same query run by the sqlite3 tool (filters, a node with a
single quote, order, limits, time bounds, Japanese text), the row and byte
caps, a result that cannot be written, a zero-length database file and a
database folder that cannot be made until it can."""
import datetime
import json
import os
import shutil
import struct
import subprocess
import sys
import time
import unittest
import xml.etree.ElementTree as ElementTree

PROGRAM = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "tuvo.database.sorn"
REG = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "tuvo-reg"
from tuvo_testing.service import ServiceInstance
from tuvo_testing.waits import HANG

SQLITE3 = shutil.which("sqlite3")
INTERFACE = "control.database"
NODE = "tuvo.database.sorn[0]"
SETTINGS_KEY = "SOFTWARE\\Orvane\\Tuvo\\tuvo.database.sorn\\conf"
SCHEMA = ("CREATE TABLE alarm(id INTEGER, AlarmNode, LiveNode, UTCTime, LocalTime, CameraName, PoitionName, "
          "AlarmString, Pan, Tilt, Zoom, PreAlarmRecTime, PostAlarmRecTime, PRIMARY KEY(id));\n"
          "CREATE INDEX idx_alm_utc ON alarm(UTCTime);\n")


def doc(body):
    return f'<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n{body}</values>\r\n'


def files(config_body=""):
    def make(port):
        return {
            "opt/tuvo/conf/tuvo_config.xml": doc('\t<unit><groupNum type="long" value="0"/></unit>\r\n'),
            "opt/tuvo/conf/tuvo.discovery_config.xml": doc(
                '\t<serviceList type="list"><_service><name value="tuvo.database.sorn"/>'
                f'<group type="long" value="0"/><ip value="127.0.0.1"/><port type="long" value="{port}"/>'
                '</_service></serviceList>\r\n'),
            "opt/tuvo/conf/tuvo.database.sorn_config.xml": doc(config_body),
        }
    return make


def today_maintained(root):
    """Records today's maintenance as done, so that no run deletes the
    fixture's old rows while the test works."""
    now = datetime.datetime.utcfromtimestamp(time.time() - time.timezone)  # local standard time
    days = (datetime.datetime(now.year, now.month, now.day) - datetime.datetime(1899, 12, 30)).days + 3 / 24
    value = ",".join(f"{b:02x}" for b in struct.pack("<d", days))
    subprocess.run([REG, "set", SETTINGS_KEY, "TuvoServiceObjectDatabase.LastMenteDATE", "binary", value],
                   env=dict(os.environ, TUVO_ROOT=root), check=True)


def sqlite(path, *statements):
    result = subprocess.run([SQLITE3, "-bail", path, *statements], capture_output=True, text=True, timeout=HANG)
    if result.returncode != 0:
        raise AssertionError(result.stderr)
    return result.stdout


def sqlite_json(path, sql):
    text = subprocess.run([SQLITE3, "-json", path, sql], capture_output=True, text=True, timeout=HANG,
                          check=True).stdout
    rows = json.loads(text) if text.strip() else []
    return [{("PositionName" if k == "PoitionName" else k): "" if v is None else str(v) for k, v in row.items()}
            for row in rows]


def document_rows(payload):
    """The rows of a result document: [{column: text}], and the header values."""
    text = payload.decode("cp932")
    root = ElementTree.fromstring(text.split("?>", 1)[1])
    param = root.find("param")
    rows = []
    for n, row in enumerate(param.findall("row")):
        assert row.get("value") == str(n), (row.get("value"), n)
        rows.append({child.tag: child.get("value", "") for child in row})
    return rows, param.find("QueryID").get("value", ""), int(param.find("NumOfResult").get("value"))


@unittest.skipIf(SQLITE3 is None, "the sqlite3 tool is not installed")
class DatabaseSearchTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = ServiceInstance(PROGRAM, files(), expect_ready=None, prefix="tuvo-db-")
        today_maintained(cls.service.root)
        cls.service.start()
        cls.db = os.path.join(cls.service.data, "db", "Sorn_alarm.db")
        cls.link = cls.service.connect()
        header, _ = cls.link.ask("START", INTERFACE, node=NODE)
        assert header["command"] == "OK.START", header
        # (UTCTime day, live node, alarm node, alarm text, camera, position)
        rows = [(1, "cam1", "in1", "door", "玄関", "Gate"), (2, "cam2", "in2", "window", "裏口", ""),
                (3, "o'clock", "in1", "door", "cam", "pos"), (4, "cam1", "in2", "motion", "", ""),
                (5, "cam2", "in1", "door", "", ""), (6, "cam1", "in1", "窓", "", ""),
                (7, "cam1", "in2", "door", "", ""), (8, "o'clock", "in2", "窓", "", "")]
        for day, live, alarm, text, camera, position in rows:
            stamp = f"202403{day:02d}101500{day:03d}"
            header, _ = cls.link.ask("EXECUTE", INTERFACE, command="insert", AlarmNode=alarm, LiveNode=live,
                                     UTCTime=stamp, LocalTime=stamp, CameraName=camera, PositionName=position,
                                     AlarmString=text, Pan=day * 100, Zoom=7)
            assert (header["command"], header["param"]["command"]) == ("OK.EXECUTE", "insert"), header

    @classmethod
    def tearDownClass(cls):
        cls.link.close()
        cls.service.stop()

    def select(self, **params):
        header, payload = self.link.ask("EXECUTE", INTERFACE, command="select", **params)
        self.assertEqual(header["interface"], INTERFACE)
        self.assertEqual(header["param"]["command"], "select")
        return header, payload

    def test_schema_is_exact(self):
        self.assertEqual(sqlite(self.db, ".schema"), SCHEMA)
        types = sqlite(self.db, "SELECT DISTINCT typeof(Pan) || typeof(Tilt) || typeof(CameraName) FROM alarm "
                                "WHERE AlarmNode IN ('in1', 'in2')")
        self.assertEqual(types, "texttexttext\n", "every value is stored as text")
        self.assertEqual(sqlite(self.db, "SELECT Tilt, PoitionName FROM alarm WHERE id = 1"), "-1|Gate\n")

    def test_searches_answer_as_the_sqlite3_tool(self):
        d2, d5, d7 = "20240302101500002", "20240305101500005", "20240307101500007"
        inner = "SELECT * FROM alarm"
        cases = [
            ("everything", {}, f"SELECT * FROM ({inner} ORDER BY UTCTime ASC)"),
            ("descending", {"strSortDirectionOfResult": "Descending"},
             f"SELECT * FROM ({inner} ORDER BY UTCTime ASC) ORDER BY UTCTime DESC"),
            ("both bounds", {"strStartTime": d2, "strEndTime": d5},
             f"SELECT * FROM ({inner} WHERE UTCTime >= '{d2}' AND UTCTime <= '{d5}' ORDER BY UTCTime ASC)"),
            ("only the end, limit", {"strEndTime": d7, "longResponseLimit": 3},
             f"SELECT * FROM ({inner} WHERE UTCTime <= '{d7}' ORDER BY UTCTime DESC LIMIT 3)"),
            ("only the end, ascending", {"strEndTime": d7, "longResponseLimit": 3,
                                         "strSortDirectionOfResult": "Ascending"},
             f"SELECT * FROM ({inner} WHERE UTCTime <= '{d7}' ORDER BY UTCTime DESC LIMIT 3) ORDER BY UTCTime ASC"),
            ("from the end", {"strStartTime": d2, "strEndTime": d7, "strSearchOrigin": "FromEndTime",
                              "longResponseLimit": 2},
             f"SELECT * FROM ({inner} WHERE UTCTime >= '{d2}' AND UTCTime <= '{d7}' ORDER BY UTCTime DESC LIMIT 2)"),
            ("from the start", {"strStartTime": d2, "strEndTime": d7, "longResponseLimit": 2},
             f"SELECT * FROM ({inner} WHERE UTCTime >= '{d2}' AND UTCTime <= '{d7}' ORDER BY UTCTime ASC LIMIT 2)"),
            ("limit -5", {"longResponseLimit": -5}, f"SELECT * FROM ({inner} ORDER BY UTCTime ASC)"),
            ("limit 0", {"longResponseLimit": 0}, f"SELECT * FROM ({inner} ORDER BY UTCTime ASC)"),
            ("limit sent as text", {"longResponseLimit": "2"}, f"SELECT * FROM ({inner} ORDER BY UTCTime ASC LIMIT 2)"),
            ("huge limit", {"longResponseLimit": 2147483647},
             f"SELECT * FROM ({inner} ORDER BY UTCTime ASC LIMIT 2147483647)"),
            ("start after end", {"strStartTime": d5, "strEndTime": d2},
             f"SELECT * FROM ({inner} WHERE UTCTime >= '{d5}' AND UTCTime <= '{d2}' ORDER BY UTCTime ASC)"),
            ("live node", {"strLiveNode": "cam1"},
             f"SELECT * FROM ({inner} WHERE LiveNode = 'cam1' ORDER BY UTCTime ASC)"),
            ("node with a quote", {"strLiveNode": "o'clock"},
             f"SELECT * FROM ({inner} WHERE LiveNode = 'o''clock' ORDER BY UTCTime ASC)"),
            ("a quote that tries to widen", {"strLiveNode": "x' OR 'a'='a"},
             f"SELECT * FROM ({inner} WHERE LiveNode = 'x'' OR ''a''=''a' ORDER BY UTCTime ASC)"),
            ("alarm node and text", {"strAlarmNode": "in1", "strAlarmString": "door"},
             f"SELECT * FROM ({inner} WHERE AlarmNode = 'in1' AND AlarmString = 'door' ORDER BY UTCTime ASC)"),
            ("Japanese text", {"strAlarmString": "窓", "strSortDirectionOfResult": "Descending"},
             f"SELECT * FROM ({inner} WHERE AlarmString = '窓' ORDER BY UTCTime ASC) ORDER BY UTCTime DESC"),
        ]
        for what, params, sql in cases:
            with self.subTest(what):
                header, payload = self.select(strQueryID=what, **params)
                self.assertEqual(header["command"], "OK.EXECUTE")
                rows, query_id, count = document_rows(payload)
                expected = sqlite_json(self.db, sql)
                self.assertEqual(rows, expected)
                self.assertEqual((query_id, count, int(header["NumOfResult"]), header["QueryID"]),
                                 (what, len(expected), len(expected), what))
                with open(os.path.join(self.service.data, "db", "select_ackHeader.export"), "rb") as f:
                    self.assertEqual(f.read(), payload, "the result file holds the payload")
        self.assertGreater(len(sqlite_json(self.db, f"SELECT * FROM alarm WHERE LiveNode = 'o''clock'")), 0)

    def test_caps_and_a_result_that_cannot_be_written(self):
        result = os.path.join(self.service.data, "db", "select_ackHeader.export")
        self.addCleanup(sqlite, self.db, "DELETE FROM alarm WHERE LiveNode IN ('big', 'many')")
        header, _ = self.select(strQueryID="small", strLiveNode="cam2")
        self.assertEqual(header["command"], "OK.EXECUTE")
        self.assertTrue(os.path.exists(result))
        # Three texts of 1.5 MB: the document is beyond one payload.
        sqlite(self.db, "INSERT INTO alarm(AlarmNode, LiveNode, UTCTime, LocalTime, AlarmString) "
                        "SELECT 'big', 'big', '20240401000000000', '20240401000000000', "
                        "printf('%.*c', 1500000, 'x') FROM (SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3)")
        header, payload = self.select(strQueryID="big", strLiveNode="big")
        self.assertEqual((header["command"], header["NumOfResult"], payload), ("ERROR.EXECUTE", "3", b""))
        self.assertFalse(os.path.exists(result), "the older result never passes for this one")
        # More rows than a result may hold; a limit within the cap still answers.
        sqlite(self.db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10001) "
                        "INSERT INTO alarm(AlarmNode, LiveNode, UTCTime, LocalTime) "
                        "SELECT 'many', 'many', printf('2024050%d%011d', 1, i), '20240501000000000' FROM n")
        header, payload = self.select(strQueryID="many", strLiveNode="many")
        self.assertEqual((header["command"], header.get("QueryID"), payload), ("ERROR.EXECUTE", "many", b""))
        header, payload = self.select(strQueryID="many", strLiveNode="many", longResponseLimit=100)
        self.assertEqual((header["command"], header["NumOfResult"]), ("OK.EXECUTE", "100"))
        # The result file cannot be replaced (a folder holds its name).
        os.unlink(result)
        os.makedirs(os.path.join(result, "in-the-way"))
        self.addCleanup(shutil.rmtree, result)
        header, payload = self.select(strQueryID="blocked", strLiveNode="cam2")
        self.assertEqual((header["command"], header["NumOfResult"], payload), ("ERROR.EXECUTE", "2", b""))

    def test_other_requests(self):
        header, _ = self.link.ask("EXECUTE", INTERFACE, command="unknown", extra="kept")
        self.assertEqual((header["command"], header["param"]["command"], header.get("extra")),
                         ("EXECUTE", "unknown", "kept"))
        header, _ = self.link.ask("GET", INTERFACE, name="x")
        self.assertEqual(header["command"], "GET", "returned as it came")


@unittest.skipIf(SQLITE3 is None, "the sqlite3 tool is not installed")
class DatabaseFileTest(unittest.TestCase):
    def insert(self, link):
        header, _ = link.ask("EXECUTE", INTERFACE, command="insert", LiveNode="x", UTCTime="20240101000000000")
        self.assertEqual((header["interface"], header["param"]["command"]), (INTERFACE, "insert"))
        return header["command"]

    def test_start_that_cannot_serve_fails_the_program(self):
        service = ServiceInstance(PROGRAM, lambda port: files()(1023), expect_ready=False, prefix="tuvo-db-")
        try:
            self.assertEqual(service.process.wait(timeout=HANG), 255)
            self.assertIn("settingPort error", service.log_text())
        finally:
            service.stop()

    def test_zero_length_file_gets_the_table(self):
        service = ServiceInstance(PROGRAM, lambda port: dict(files()(port), **{"var/opt/tuvo/db/Sorn_alarm.db": b""}),
                                  expect_ready=None, prefix="tuvo-db-")
        try:
            today_maintained(service.root)
            service.start()
            link = service.connect()
            self.assertEqual(link.ask("START", INTERFACE, node=NODE)[0]["command"], "OK.START")
            self.assertEqual(self.insert(link), "OK.EXECUTE")
            link.close()
            self.assertEqual(sqlite(os.path.join(service.data, "db", "Sorn_alarm.db"), ".schema"), SCHEMA)
        finally:
            self.assertEqual(service.stop(), 0)

    def test_folder_that_cannot_be_made_until_it_can(self):
        service = ServiceInstance(PROGRAM, files(), expect_ready=None, prefix="tuvo-db-")
        try:
            blocker = os.path.join(service.root, "blocker")
            with open(blocker, "w") as f:
                f.write("a file where the folder should be")
            service.write(files(f'\t<DBFolderPath value="{blocker}/db/"/>\r\n')(service.port))
            service.start()
            link = service.connect()
            self.assertEqual(link.ask("START", INTERFACE, node=NODE)[0]["command"], "OK.START")
            started = time.monotonic()
            self.assertEqual(self.insert(link), "ERROR.EXECUTE")
            header, payload = link.ask("EXECUTE", INTERFACE, command="select", strQueryID="q")
            self.assertEqual((header["command"], header["QueryID"], payload), ("ERROR.EXECUTE", "q", b""))
            self.assertLess(time.monotonic() - started, HANG)
            self.assertIn("dbFileOpenError", service.log_text())
            os.unlink(blocker)
            os.makedirs(blocker)
            deadline = time.monotonic() + HANG
            while self.insert(link) != "OK.EXECUTE":
                self.assertLess(time.monotonic(), deadline, "the open was never tried again")
                time.sleep(0.5)
            link.close()
            self.assertEqual(sqlite(os.path.join(blocker, "db", "Sorn_alarm.db"), "SELECT LiveNode FROM alarm"), "x\n")
        finally:
            self.assertEqual(service.stop(), 0)


if __name__ == "__main__":
    unittest.main()
