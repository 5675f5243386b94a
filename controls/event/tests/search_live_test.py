#!/usr/bin/python3
"""The event control's alarm search against the real alarm database
tuvo.database.sorn: rows seeded through its insert (and, for the large ones,
with the sqlite3 tool), then searched by the control, whose entries the
test compares with the sqlite3 tool's reading of the same file.

Usage: search_live_test.py <control tests> <tuvo.database.sorn> <ssp_raw folder>
"""
import os
import shutil
import socket
import subprocess
import sys
import threading

TESTS, PROGRAM = (os.path.abspath(a) for a in sys.argv[1:3])
from tuvo_testing.service import ServiceInstance
from tuvo_testing.ssp_raw import Reader

INTERFACE = "control.database"
NODE = "tuvo.database.sorn[0]"


def doc(body):
    return f'<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n{body}</values>\r\n'


def files(port):
    return {
        "opt/tuvo/conf/tuvo_config.xml": doc('\t<unit><groupNum type="long" value="0"/></unit>\r\n'),
        "opt/tuvo/conf/tuvo.discovery_config.xml": doc(
            '\t<serviceList type="list"><_service><name value="tuvo.database.sorn"/>'
            f'<group type="long" value="0"/><ip value="127.0.0.1"/><port type="long" value="{port}"/>'
            '</_service></serviceList>\r\n'),
        # Maintenance far from now: nothing deletes the seeded rows meanwhile.
        "opt/tuvo/conf/tuvo.database.sorn_config.xml": doc('\t<savePeriod type="long" value="3650"/>\r\n'),
    }


class SilentProxy:
    """Passes a client's SSP to the database both ways, but never hands on a
    select: the database answers everything else, the search never."""

    def __init__(self, port):
        self.server = socket.create_server(("127.0.0.1", 0))
        self.port = self.server.getsockname()[1]
        self.target = port
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            upstream = socket.create_connection(("127.0.0.1", self.target))
            threading.Thread(target=self.pipe, args=(client, upstream, True), daemon=True).start()
            threading.Thread(target=self.pipe, args=(upstream, client, False), daemon=True).start()

    @staticmethod
    def pipe(source, sink, drop_select):
        reader = Reader(source)
        try:
            while True:
                try:
                    header, _, message = reader.frame()
                except EOFError:
                    break
                if drop_select and b" EXECUTE " in header and b'command="select"' in header:
                    continue
                sink.sendall(message)
        except OSError:
            pass
        for end in (source, sink):
            try:
                end.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def close(self):
        self.server.close()


def main():
    if shutil.which("sqlite3") is None:
        print("the sqlite3 tool is not installed")
        return 77
    service = ServiceInstance(PROGRAM, files, prefix="tuvo-search-")
    try:
        db = os.path.join(service.data, "db", "Sorn_alarm.db")
        link = service.connect()
        header, _ = link.ask("START", INTERFACE, node=NODE)
        assert header["command"] == "OK.START", header
        for day, live, alarm, camera in [(1, "cam1", "in1", "Gate, north"), (2, "cam2", "in2", "Back"),
                                         (3, "cam1", "in2", "Yard\\x"), (4, "cam1", "in1", "Gate, north")]:
            stamp = f"202403{day:02d}101500000"
            header, _ = link.ask("EXECUTE", INTERFACE, command="insert", AlarmNode=alarm, LiveNode=live,
                                 UTCTime=stamp, LocalTime=stamp, CameraName=camera, PositionName="door",
                                 AlarmString="sensor", Pan=day * 100, Tilt=-day, Zoom=7, PreAlarmRecTime=5,
                                 PostAlarmRecTime=10)
            assert header["command"] == "OK.EXECUTE", header
        link.close()
        # Two texts of 1 MB (a 2 MB result) and three of 1.5 MB (beyond the
        # database's cap: it answers ERROR.EXECUTE).
        for live, size, rows in [("big", 1000000, 2), ("toobig", 1500000, 3)]:
            subprocess.run(["sqlite3", "-bail", db,
                            "INSERT INTO alarm(AlarmNode, LiveNode, UTCTime, LocalTime, AlarmString) "
                            f"SELECT 'a', '{live}', '20240401000000000', '20240401000000000', "
                            f"printf('%.*c', {size}, 'x') FROM (SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3) "
                            f"LIMIT {rows}"], check=True, timeout=60)
        proxy = SilentProxy(service.port)
        # 1001 rows: one more than a search asks for at most.
        subprocess.run(["sqlite3", "-bail", db,
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1001) "
                        "INSERT INTO alarm(AlarmNode, LiveNode, UTCTime, LocalTime, AlarmString) "
                        "SELECT 'a', 'many', printf('20240402%09d', i), printf('20240402%09d', i), 'm' FROM n"],
                       check=True, timeout=60)
        env = dict(os.environ, TUVO_DATABASE_PORT=str(service.port), TUVO_DATABASE_FILE=db,
                   TUVO_DATABASE_SILENT_PORT=str(proxy.port))
        run = subprocess.run([TESTS, "--gtest_filter=QelEventSearchLiveTest.*"], env=env, capture_output=True,
                             text=True, timeout=300)
        print(run.stdout[-6000:], run.stderr[-3000:])
        return 0 if run.returncode == 0 and "PASSED" in run.stdout and "SKIPPED" not in run.stdout else 1
    finally:
        service.stop()


if __name__ == "__main__":
    sys.exit(main())
