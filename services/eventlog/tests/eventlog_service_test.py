#!/usr/bin/python3
"""tuvo.eventlog as a process, spoken to in raw SSP: its port check, its
answers to SET/GET/START/STOP, a chain of a local and a master instance,
alarms stored through a database double (also after the database comes up
late), the status-message log and syslog of the last event log, and bad
inputs (odd times, over-long fields, control bytes, a burst of 10,000 SETs,
a subscriber that leaves during a cast, missing settings)."""
import fcntl
import os
import re
import socket
import struct
import sys
import tempfile
import threading
import time
import unittest

from tuvo_testing.eventlog_instance import (HANG, Client, EventLog, common_config, eventlog_config,  # noqa: E402
                               free_port, request, service_list)
from tuvo_testing.peer_double import PeerDouble
from tuvo_testing.ports import LOCK_FOLDER
from tuvo_testing.waits import wait_for

PROGRAM = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "tuvo.eventlog"
LOCAL = "tuvo.eventlog.local"
MASTER = "tuvo.eventlog.master"
DB = "tuvo.database.sorn"
STATUS_LINE = re.compile(r'^:(\t"(?:[^"\\]|\\.)*"){7}\r$')


def error_record(number, **extra):
    fields = dict(name="error", level="ERROR", time="20241031101112123", timeType="local",
                  serviceName="tuvo.com.kd-109", pointName="Recorder", pointType="LawName",
                  errorPath=f"/string/test/{number}", debugInfo=3)
    fields.update(extra)
    return fields


def alarm_record(**extra):
    fields = dict(name="event", AlarmNode="tuvo.com.kd-109[0]/unit[1]/in[0]",
                  LiveNode="tuvo.com.kd-109[0]/unit[1]/ch[0]", UTCTime="20241031101112123",
                  LocalTime="20241031101112123", CameraName="Entrance", AlarmString="ALARM_1")
    fields.update(extra)
    return fields


def today_standard():
    """The local standard date (no daylight-saving hour), as the service takes it."""
    return time.strftime("%Y%m%d", time.gmtime(time.time() - time.timezone))


class EventLogTest(unittest.TestCase):
    def start(self, name=LOCAL, ports=None, common=None, config=None, more=None, **kwargs):
        ports = dict(ports or {})
        ports.setdefault(name, free_port())
        files = {"tuvo_config.xml": common or common_config(),
                 "tuvo.discovery_config.xml": service_list(ports),
                 f"{name}_config.xml": config if config is not None else eventlog_config()}
        files.update(more or {})
        instance = EventLog(PROGRAM, name, files, **kwargs)
        self.addCleanup(instance.stop)
        instance.port = ports[name]
        return instance

    def client(self, instance, start=True):
        """A connection; started on the event log's node (requests before a START go unanswered)."""
        client = Client(instance.port)
        self.addCleanup(client.close)
        if start:
            self.assertEqual(client.ask("START", node="[0]")["command"], "OK.START")
        return client

    def subscriber(self, instance, name="all"):
        client = self.client(instance)
        self.assertEqual(client.ask("GET", name=name)["command"], "OK.GET")
        return client

    # --- start ------------------------------------------------------------------

    def test_port_1023_is_refused_and_1024_accepted(self):
        refused = self.start(ports={LOCAL: 1023}, expect_ready=False)
        self.assertEqual(refused.exit_code, 255)
        self.assertFalse(refused.ready)
        self.assertIn("settingPort error\t1023", refused.log_text())
        # The test runs of other builds on this machine take turns with the
        # port, through its lock file in the folder every test process shares
        # (each build tree's tests have a temporary folder of their own):
        # between one's probe and its service's bind, another's service could
        # take it.
        os.makedirs(LOCK_FOLDER, mode=0o777, exist_ok=True)
        with open(os.path.join(LOCK_FOLDER, "1024.lock"), "a") as turn:
            fcntl.flock(turn, fcntl.LOCK_EX)
            with socket.socket() as probe:
                try:
                    probe.bind(("127.0.0.1", 1024))
                except OSError:
                    self.skipTest("port 1024 is in use here")
            accepted = self.start(ports={LOCAL: 1024})
            client = self.client(accepted)
            self.assertEqual(client.ask("START", node="[0]/getLog")["command"], "OK.START")
            client.close()
            accepted.stop()

    def test_missing_settings_still_serve_and_write_the_status_log(self):
        instance = self.start(common=common_config(model=None), config=eventlog_config(present=False))
        client = self.client(instance)
        self.assertEqual(client.ask("SET", **error_record(1))["command"], "OK.SET")
        wait_for("the status-message log", lambda: instance.status_files().get("StatusMessage-20241031.log"))
        log = instance.log_text()
        self.assertIn("get property info error", log)
        self.assertIn("get discovery info error", log)

    # --- requests ---------------------------------------------------------------

    def test_requests_are_answered_and_subscribe_as_asked(self):
        instance = self.start()
        client = self.client(instance, start=False)
        # A START on a node without "getLog" after its first character subscribes nothing.
        for node in ("getLog", "[0]/events"):
            self.assertEqual(client.ask("START", node=node, name="all")["command"], "OK.START")
        probe = self.client(instance)
        watcher = self.subscriber(instance, name="error")
        self.assertEqual(probe.ask("SET", **error_record(0))["command"], "OK.SET")
        # OK.SET only says the record is queued, and the record reaches the
        # status-message log before it is cast. A cast sends to its subscribers
        # under the lock a GET must take to subscribe, so once the watcher has
        # record 0 no part of its cast can meet the GET below.
        self.assertEqual(watcher.message()["errorPath"], "/string/test/0")
        reply = client.ask("GET", name="error")
        self.assertEqual((reply["command"], reply["value"]), ("OK.GET", "0"))
        self.assertEqual(client.ask("GET", name="error")["command"], "OK.GET", "a second GET is harmless")
        self.assertEqual(client.ask("EXECUTE", command="x")["command"], "ERROR.EXECUTE")
        # An unknown record name is taken and dropped; an event is not cast to error subscribers.
        self.assertEqual(probe.ask("SET", name="other", x="1")["command"], "OK.SET")
        self.assertEqual(probe.ask("SET", **alarm_record())["command"], "OK.SET")
        self.assertEqual(probe.ask("SET", **error_record(1))["command"], "OK.SET")
        report = client.message()
        self.assertEqual((report["command"], report["interface"]), ("REPORT", "control.event"))
        self.assertEqual(report["errorPath"], "/string/test/1", "only one REPORT for one error subscriber")
        self.assertEqual(client.ask("STOP")["command"], "OK.STOP")
        self.assertEqual(probe.ask("SET", **error_record(2))["command"], "OK.SET")
        self.assertEqual(client.ask("START", node="[0]/getLog", name="event")["command"], "OK.START")
        self.assertEqual(probe.ask("SET", **error_record(3))["command"], "OK.SET")
        self.assertEqual(probe.ask("SET", **alarm_record(AlarmString="ALARM_2"))["command"], "OK.SET")
        report = client.message()
        self.assertEqual(report["AlarmString"], "ALARM_2", "nothing in between: stopped, then events only")

    # --- chain, database, outputs ------------------------------------------------

    def test_chain_of_local_and_master_with_database_and_outputs(self):
        ports = {LOCAL: free_port(), MASTER: free_port(), DB: free_port()}
        database = PeerDouble(ports[DB], session="7")
        self.addCleanup(database.close)
        syslog_path = os.path.join(tempfile.mkdtemp(prefix="tuvo-syslog-"), "log")
        syslog = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        syslog.bind(syslog_path)
        syslog.settimeout(HANG)
        self.addCleanup(syslog.close)
        master = self.start(MASTER, ports, config=eventlog_config(syslog=syslog_path))
        cameras = ('<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n<cameraList>'
                   '<camera><name value="玄関"/><live><video><targetNode value="tuvo.com.kd-109[0]/unit[1]/ch[0]"/>'
                   '</video></live></camera></cameraList>\r\n</values>\r\n')
        local = self.start(LOCAL, ports, common=common_config(group=2, model="Maral-R"),
                           config=eventlog_config(db=f"{DB}[0]", next_node=f"{MASTER}[0]"),
                           more={"tuvo.camera.maral_config.xml": cameras})
        at_master = self.subscriber(master)
        at_local = self.subscriber(local)
        sender = self.client(local)
        self.assertEqual(sender.ask("SET", **alarm_record())["command"], "OK.SET")
        self.assertEqual(sender.ask("SET", **error_record(
            1, level="WARN", pointName="tuvo.com.kd-109[0]/unit[1]/ch[0]", pointType="LiveNodeName",
            errorPath="/string/service/com/disconnect", debugInfo=1))["command"], "OK.SET")
        # The local casts its own nodes with index 0, the camera's name found.
        event, error = at_local.message(), at_local.message()
        self.assertEqual((event["name"], event["AlarmNode"]), ("event", "tuvo.com.kd-109[0]/unit[1]/in[0]"))
        self.assertEqual((error["pointName"], error["changeName"]), ("玄関", "玄関"))
        # The master receives them rewritten with the local's group 2.
        event, error = at_master.message(), at_master.message()
        self.assertEqual(event["name"], "event")
        self.assertEqual(error["pointName"], "tuvo.com.kd-109[2]/unit[1]/ch[0]")
        self.assertEqual(error["changeName"], "玄関")
        # The alarm reached the database as EXECUTE insert, every field there.
        inserts = database.wait_for(lambda m: m["command"] == "EXECUTE")
        self.assertTrue(inserts, "no insert reached the database")
        insert = inserts[0]
        self.assertEqual(database.received[0]["command"], "START")
        self.assertEqual(database.received[0]["interface"], "control.database")
        for key, value in dict(command="insert", AlarmNode="tuvo.com.kd-109[0]/unit[1]/in[0]",
                               LiveNode="tuvo.com.kd-109[0]/unit[1]/ch[0]", UTCTime="20241031101112123",
                               LocalTime="20241031101112123", CameraName="Entrance", PositionName="",
                               AlarmString="ALARM_1", Pan="0", Tilt="0", Zoom="0", PreAlarmRecTime="0",
                               PostAlarmRecTime="0").items():
            self.assertEqual(insert["param"].get(key), value, key)
        # A camera-control event without an alarm node is not stored; the next alarm is.
        sender.ask("SET", **alarm_record(AlarmString="CAMERA_CONTROL_ON_1", AlarmNode=""))
        sender.ask("SET", **alarm_record(AlarmString="ALARM_LAST"))
        self.assertTrue(database.wait_for(lambda m: m["param"].get("AlarmString") == "ALARM_LAST"))
        self.assertEqual([m["param"]["AlarmString"] for m in database.received if m["command"] == "EXECUTE"],
                         ["ALARM_1", "ALARM_LAST"])
        # Only the last event log writes the error: the master's status log and syslog.
        self.assertEqual(local.status_files(), {})
        status = wait_for("the master's status-message log",
                          lambda: master.status_files().get("StatusMessage-20241031.log"))
        self.assertEqual(status.decode("utf-8").split("\r\n")[2],
                         ':\t"101112123"\t"WARN"\t"camera"\t"tuvo.com.kd-109[2]/unit[1]/ch[0]"\t'
                         '"tuvo.com.kd-109[2]/unit[1]/ch[0]"\t"/string/service/com/disconnect"\t""')
        entry = syslog.recv(4096).decode("utf-8")
        self.assertRegex(entry, r"^<12>\w{3} [ \d]\d \d\d:\d\d:\d\d Orvane EventLog Service\[\d+\]: \*date\t\d{8}\n")
        self.assertIn('*node\t"tuvo.com.kd-109[2]/unit[1]/ch[0]"\n*name\t"tuvo.com.kd-109[2]/unit[1]/ch[0]"\n'
                      '*key\t"/string/service/com/disconnect"\n', entry)

    def test_events_go_to_the_next_event_log_with_the_group_in_their_nodes(self):
        ports = {LOCAL: free_port(), MASTER: free_port()}
        master = PeerDouble(ports[MASTER], session="7")
        self.addCleanup(master.close)
        local = self.start(LOCAL, ports, common=common_config(group=3, model="Maral-R"),
                           config=eventlog_config(next_node=f"{MASTER}[0]"))
        sender = self.client(local)
        sender.ask("SET", **alarm_record())
        sender.ask("SET", **alarm_record(AlarmString="CAMERA_CONTROL_ON_1", AlarmNode="", LiveNode="other[0]/x"))
        forwarded = master.wait_for(lambda m: m["command"] == "SET" and m.get("AlarmString") == "CAMERA_CONTROL_ON_1")
        self.assertTrue(forwarded)
        first = [m for m in master.received if m["command"] == "SET"][0]
        self.assertEqual(first["interface"], "control.event")
        self.assertEqual((first["AlarmNode"], first["LiveNode"]),
                         ("tuvo.com.kd-109[3]/unit[1]/in[0]", "tuvo.com.kd-109[3]/unit[1]/ch[0]"))
        self.assertEqual(forwarded[0]["LiveNode"], "other[0]/x", "nodes not of a service stay as they are")

    def test_an_alarm_waits_for_a_database_that_comes_up_late(self):
        ports = {LOCAL: free_port(), DB: free_port()}
        local = self.start(LOCAL, ports, config=eventlog_config(db=f"{DB}[0]"))
        subscriber = self.subscriber(local, "event")
        self.client(local).ask("SET", **alarm_record(AlarmString="EARLY"))
        self.assertEqual(subscriber.message()["AlarmString"], "EARLY", "cast without waiting for the database")
        database = PeerDouble(ports[DB], session="7")
        self.addCleanup(database.close)
        inserts = database.wait_for(lambda m: m["command"] == "EXECUTE")
        self.assertTrue(inserts, "the alarm was lost")
        self.assertEqual(inserts[0]["AlarmString"], "EARLY")

    # --- bad inputs ---------------------------------------------------------------

    def test_bad_times_and_fields_never_name_files_or_forge_lines(self):
        instance = self.start()
        client = self.client(instance)
        for number, stamp in enumerate(["2024103", "2024103112345678901234567890ab", "../../../tmp/x",
                                        "..\\..\\x", "20241399101112123"]):
            self.assertEqual(client.ask("SET", **error_record(number, time=stamp))["command"], "OK.SET")
        # A 5 KB field is more than SSP carries, and CR LF inside a quoted
        # value ends the header early: such messages are dropped, and the
        # service goes on serving.
        junk = self.client(instance)
        junk.send("SET", **error_record(10, pointName="x" * 5000))
        junk.sock.sendall(b'SSP/1.0 SET control.eventlog name="error" level="ERROR" pointName="a\r\n'
                          b':\t"forged"\r\n\r\n')
        self.assertEqual(client.ask("SET", **error_record(11, pointName="y" * 900))["command"], "OK.SET")
        today = f"StatusMessage-{today_standard()}.log"
        wait_for("record 11 in the status-message log",
                 lambda: b"/string/test/11" in instance.status_files().get("StatusMessage-20241031.log", b""))
        # Read again: the look that saw record 11 may have read today's file
        # before the records ahead of it were written there.
        files = instance.status_files()
        self.assertEqual(set(files), {today, "StatusMessage-20241031.log"}, "nothing but these two files")
        self.assertFalse(os.path.exists(os.path.join(instance.root, "tmp")))
        lines = files[today].decode("utf-8").split("\n")
        self.assertEqual(lines[0], f"*date\t{today_standard()}\r")
        self.assertEqual(len(lines), 2 + 4 + 1, "the records with bad dates, one line each (30 characters begin with a good one)")
        for line in lines[2:-1] + files["StatusMessage-20241031.log"].decode("utf-8").split("\n")[2:-1]:
            self.assertRegex(line, STATUS_LINE)
        self.assertNotIn(b"forged", files[today] + files["StatusMessage-20241031.log"])
        self.assertEqual(self.client(instance).ask("GET", name="all")["command"], "OK.GET", "still serving")

    def burst(self, instance, senders, each, window=50):
        """`senders` connections send `each` error records each at once, at
        most `window` unanswered (the transport resets a peer that stops
        reading more than 128 answers); then one last record "/string/test/end"."""
        clients = [self.client(instance) for _ in range(senders)]

        def send(index, client):
            for first in range(0, each, window):
                count = min(window, each - first)
                client.sock.sendall(b"".join(request("SET", "control.eventlog", **error_record(f"{index}/{n}"))
                                             for n in range(first, first + count)))
                for _ in range(count):
                    if client.message()["command"] != "OK.SET":
                        raise AssertionError("a SET was refused")

        threads = [threading.Thread(target=send, args=(i, c), daemon=True) for i, c in enumerate(clients)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(HANG * 5)
        self.assertEqual(clients[0].ask("SET", **error_record("end"))["command"], "OK.SET")

    @staticmethod
    def collect(subscriber, into, cut=None):
        """REPORTs as (sender, number) until the last record of a burst.
        The bytes are taken as fast as they come and read afterwards. The
        service's transport cuts off a subscriber whose answers pile up 128
        deep; with `cut` (a list) that ends the collection and is noted
        there, without it the test fails."""
        raw = bytearray(subscriber.reader.buffer)
        while b'errorPath="/string/test/end"' not in raw[-4096:]:
            try:
                chunk = subscriber.sock.recv(1 << 20)
            except ConnectionResetError:
                chunk = b""
            if not chunk:
                if cut is None:
                    raise EOFError("subscriber cut off")
                cut.append(True)
                raw = raw[:raw.rfind(b"\r\n\r\n") + 4]
                break
            raw += chunk
        subscriber.reader.buffer = bytes(raw)
        while subscriber.reader.buffer:
            path = subscriber.message()["errorPath"]
            if path == "/string/test/end":
                return
            sender, number = path.rsplit("/", 2)[1:]
            into.append((int(sender), int(number)))

    def test_a_burst_of_10000_sets_is_handled_in_order_and_the_service_goes_on(self):
        instance = self.start()
        subscriber = self.subscriber(instance, "error")
        leaving = self.subscriber(instance, "all")
        received, cut = [], []
        reader = threading.Thread(target=self.collect, args=(subscriber, received, cut), daemon=True)
        reader.start()

        def leave():
            # A second subscriber reads a little, then leaves in the middle of the casts.
            try:
                for _ in range(100):
                    leaving.message()
            except (ConnectionResetError, EOFError):
                pass
            leaving.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            leaving.close()

        leaver = threading.Thread(target=leave, daemon=True)
        leaver.start()
        self.burst(instance, senders=10, each=1000)
        reader.join(HANG * 5)
        leaver.join(HANG)
        # What the subscriber got is in order of arrival: all of it, or,
        # when its transport cut it off for falling behind, what came
        # before (the transport may drop what it still held).
        for sender in range(10):
            numbers = [n for s, n in received if s == sender]
            if cut:
                self.assertEqual(numbers, sorted(set(numbers)), f"sender {sender}")
            else:
                self.assertEqual(numbers, list(range(1000)), f"sender {sender}")
        # The status-message log has every record, in each sender's order.
        status = wait_for("the last record in the status-message log",
                          lambda: (lambda t: t if b"/string/test/end" in t else None)(
                              instance.status_files().get("StatusMessage-20241031.log", b"")))
        paths = re.findall(r'"/string/test/(\d+)/(\d+)"', status.decode("utf-8"))
        self.assertEqual(len(paths), 10000)
        for sender in range(10):
            self.assertEqual([int(n) for s, n in paths if int(s) == sender], list(range(1000)), f"sender {sender}")
        self.assertEqual(self.client(instance).ask("GET", name="all")["command"], "OK.GET", "still serving")

    def test_a_full_queue_drops_the_oldest_with_a_warning_and_a_count(self):
        instance = self.start(config=eventlog_config(extra='<queueLimit type="long" value="20"/>'))
        subscriber = self.subscriber(instance, "error")
        received = []
        reader = threading.Thread(target=self.collect, args=(subscriber, received), daemon=True)
        reader.start()
        self.burst(instance, senders=6, each=500)
        reader.join(HANG * 5)
        for sender in range(6):
            numbers = [n for s, n in received if s == sender]
            self.assertEqual(numbers, sorted(numbers), "what is left keeps its order")
        dropped = lambda: sum(int(n) for n in re.findall(
            r"\[WARN\][^\n]*queue full, oldest records dropped\t(\d+)", instance.log_text()))
        # Every record is either cast or counted in a warning.
        try:
            wait_for("every record cast or counted as dropped", lambda: len(received) + dropped() == 3000)
        except AssertionError:
            self.fail(f"{len(received)} cast, {dropped()} counted as dropped")


if __name__ == "__main__":
    unittest.main()
