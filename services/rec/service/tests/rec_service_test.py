#!/usr/bin/python3
"""tuvo.rec with tuvo.com.kd-109 and kdsim from the sample configurations:
the recording files it writes (checked by tuvo-ssa and read here by the
format alone: pictures byte for byte as kdsim built them, at most the
configured rate, sound blocks each stamp once), and control.rec spoken to
with literal SSP bytes: a request with pre-recording whose files cover the
5 seconds before it and its period after it, its expiry, the "/rec" marker
the device's stream object sees, a dropped client ending its request, the
accepted ranges, unknown names, interfaces and nodes.

Every wait ends on the awaited event; its deadline only catches a hang."""
import os
import re
import socket
import threading
import time
import unittest

from tuvo_testing import rec_support as rs


def lst_now_ms():
    """The present in local standard time (the files' scale)."""
    return int(time.time() * 1000) - time.timezone * 1000


class Watcher:
    """A stream client of the device service with literal bytes: records
    whether each picture of the node carries rec="true"."""

    def __init__(self, port, node):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=rs.HANG)
        self.sock.sendall(('SSP/1.0 START stream.video.jpeg node="%s" rate=2 timeout=300\r\n\r\n' % node).encode())
        self.reader = rs.ssp_raw.Reader(self.sock)
        self.marks = []  # True/False per picture, in order
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        try:
            while True:
                head = self.reader.head().decode(errors="replace")
                if " DATA " in head and "blank" not in head:
                    with self.lock:
                        self.marks.append(bool(re.search(r'\brec="?true', head)))
        except (EOFError, OSError):
            pass

    def count(self, value):
        with self.lock:
            return self.marks.count(value)

    def seen_after(self, start, value):
        with self.lock:
            return value in self.marks[start:]

    def size(self):
        with self.lock:
            return len(self.marks)

    def close(self):
        self.sock.close()


class RecServiceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.chain = rs.RecChain("tuvo-rec-")
        cls.root, cls.rec_dir = cls.chain.root, cls.chain.rec_dir
        cls.kdsim, cls.device_port, cls.rec_port = cls.chain.kdsim, cls.chain.device_port, cls.chain.rec_port
        cls.chain.start((rs.DEVICE, "device"), (rs.REC, "rec"))

    @classmethod
    def tearDownClass(cls):
        codes = cls.chain.stop()
        assert codes == [0, 0], codes

    def complete_files(self):
        """Files of spans the writer is done with (all but the newest)."""
        return rs.ssa_files(self.rec_dir)[:-1]

    def frames(self, node):
        found = []
        for path in self.complete_files():
            found += [f for f in rs.read_frames(path) if f[0] == node]
        return found

    def control(self, node=rs.ON_REQUEST):
        client = rs.Ssp(self.rec_port)
        self.addCleanup(client.close)
        self.assertEqual(client.ask('SSP/1.0 START control.rec node="tuvo.rec[0]/%s"' % node)[0], "OK.START")
        return client

    def test_1_sample_recording(self):
        rs.wait_for("three finished files", lambda: len(self.complete_files()) >= 3)
        for path in self.complete_files():
            self.assertEqual(rs.ssa_check(path)[0], 0, rs.ssa_check(path)[1])
        bodies = rs.kdsim_bodies()
        pictures = self.frames(rs.CONTINUOUS)
        self.assertGreater(len(pictures), 10)
        for node, stamp, header, payload in pictures:
            self.assertIn("DATA stream.video.jpeg", header)
            self.assertTrue(rs.is_kdsim_picture(payload, bodies), "%s %s" % (stamp, header))
        # Never faster than 5 a second, counted over the whole span. A
        # picture's stamp is the moment the device service had it whole, so
        # on a busy machine a late picture and its punctual successor lie
        # close together: single gaps say nothing, the count does. One second
        # is allowed for a late first or last picture.
        times = [rs.lst_ms(f[1]) for f in pictures]
        span = (max(times) - min(times)) / 1000
        self.assertLessEqual(len(times) - 1, 5 * (span + 1), "%d pictures in %.1f s" % (len(times), span))
        # Sound: every block once, stamps rising.
        stamps = [int(re.search(r'stamp="?(\d+)', f[2]).group(1)) for f in self.frames(rs.SOUND)]
        self.assertGreater(len(stamps), 10)
        self.assertEqual(len(stamps), len(set(stamps)))
        self.assertEqual(stamps, sorted(stamps))
        for f in self.frames(rs.SOUND):
            self.assertEqual(len(f[3]), 512)
        # The camera recorded on request only has nothing without a request.
        self.assertEqual(self.frames(rs.ON_REQUEST), [])

    def test_2_request_with_pre_recording(self):
        watcher = Watcher(self.device_port, rs.ON_REQUEST)
        self.addCleanup(watcher.close)
        rs.wait_for("pictures at the watcher", lambda: watcher.size() >= 2)
        client = self.control()
        # The recorder's moment T of the request lies between the sending and
        # the answer; how long that takes depends on the machine's load, so
        # each bound below is taken from the side that makes it hold for any T.
        sent = lst_now_ms()
        command, _ = client.ask("SSP/1.0 EXECUTE control.rec command=recStart period=20 frameRate=10 "
                                "preRecord=true")
        started = lst_now_ms()
        self.assertEqual(command, "OK.EXECUTE")
        self.assertEqual(client.ask("SSP/1.0 GET control.rec name=mode"), ("OK.GET", {"name": "mode", "value": "on"}))
        self.assertEqual(client.ask("SSP/1.0 GET control.rec name=channelFrameRate")[1]["value"], "10")
        self.assertEqual(client.ask("SSP/1.0 GET control.rec name=preRecord")[1]["value"], "true")
        # The device's stream object is told that the pictures are recorded.
        rs.wait_for('rec="true" at the device', lambda: watcher.count(True) > 0)
        # The request ends by itself after its period.
        rs.wait_for("the request to expire",
                    lambda: client.ask("SSP/1.0 GET control.rec name=mode")[1]["value"] == "off", step=0.2)
        expired = lst_now_ms()
        self.assertGreaterEqual(expired - sent, 20000 - 500)
        self.assertEqual(client.ask("SSP/1.0 EXECUTE control.rec command=recStop")[0], "OK.EXECUTE")
        seen = watcher.size()
        rs.wait_for('rec="true" gone at the device', lambda: watcher.seen_after(seen, False))

        # The files cover [T - 5 s, T + 20 s]: 2 a second before T (the
        # pre-recording rate), 10 a second after it.
        rs.wait_for("the files of the request", lambda: rs.ssa_files(self.rec_dir) and
                    rs.lst_ms(os.path.basename(rs.ssa_files(self.rec_dir)[-1])[:17]) > expired + 5000, step=0.2)
        for path in self.complete_files():
            self.assertEqual(rs.ssa_check(path)[0], 0, rs.ssa_check(path)[1])
        times = [rs.lst_ms(f[1]) for f in self.frames(rs.ON_REQUEST)]
        self.assertTrue(times)
        window = "T in [%d, %d]" % (sent, started)
        self.assertTrue(sent - 5000 - 700 < times[0] < started - 5000 + 700, "first picture %d, %s" % (times[0], window))
        self.assertTrue(sent + 20000 - 1000 < times[-1] < started + 20000 + 1000,
                        "last picture %d, %s" % (times[-1], window))
        before = [t for t in times if t < sent - 200]
        after = [t for t in times if started + 1500 < t < sent + 19000]
        gaps_before = sorted(b - a for a, b in zip(before, before[1:]))
        gaps_after = sorted(b - a for a, b in zip(after, after[1:]))
        self.assertTrue(450 <= gaps_before[len(gaps_before) // 2] <= 550, gaps_before)
        self.assertTrue(80 <= gaps_after[len(gaps_after) // 2] <= 130, gaps_after)
        bodies = rs.kdsim_bodies()
        for node, stamp, header, payload in self.frames(rs.ON_REQUEST):
            self.assertTrue(rs.is_kdsim_picture(payload, bodies), stamp)

    def test_2b_marks_end_with_requests_without_pre_recording(self):
        # Cameras recorded on request only, without pre-recording: at their
        # requests' end the recorder stops their streams altogether, and the
        # device must have been told first that the pictures are no longer
        # recorded (it keeps the mark on every client's pictures until then).
        # Several end at once, as an operator's stop of all ends them.
        watchers, clients = {}, {}
        for node in rs.ON_REQUEST_ONLY:
            watchers[node] = Watcher(self.device_port, node)
            self.addCleanup(watchers[node].close)
        for node in rs.ON_REQUEST_ONLY:
            rs.wait_for(f"pictures of {node} at the watcher", lambda: watchers[node].size() >= 2)
            clients[node] = self.control(node)
            self.assertEqual(clients[node].ask("SSP/1.0 EXECUTE control.rec command=recStart period=3600 "
                                               "frameRate=5")[0], "OK.EXECUTE")
        for node in rs.ON_REQUEST_ONLY:
            rs.wait_for(f'rec="true" of {node} at the device', lambda: watchers[node].count(True) > 0)
        seen = {node: watchers[node].size() for node in rs.ON_REQUEST_ONLY}
        for node in rs.ON_REQUEST_ONLY:
            self.assertEqual(clients[node].ask("SSP/1.0 EXECUTE control.rec command=recStop")[0], "OK.EXECUTE")
        for node in rs.ON_REQUEST_ONLY:
            rs.wait_for(f'rec="true" of {node} gone at the device', lambda: watchers[node].seen_after(seen[node], False))

    def test_3_dropped_client_ranges_and_refusals(self):
        dropping = self.control()
        self.assertEqual(dropping.ask("SSP/1.0 EXECUTE control.rec command=recStart period=3600 frameRate=5")[0],
                         "OK.EXECUTE")
        other = self.control()
        self.assertEqual(other.ask("SSP/1.0 GET control.rec name=channelMode")[1]["value"], "on")
        self.assertEqual(other.ask("SSP/1.0 GET control.rec name=mode")[1]["value"], "off")
        dropping.sock.shutdown(socket.SHUT_RDWR)
        dropping.close()
        rs.wait_for("the dropped client's request to end",
                    lambda: other.ask("SSP/1.0 GET control.rec name=channelMode")[1]["value"] == "off", step=0.2)

        for parameter, value, answer in (
                ("frameRate", "-60", "OK"), ("frameRate", "30", "OK"), ("frameRate", "0", "ERROR"),
                ("frameRate", "31", "ERROR"), ("frameRate", "-61", "ERROR"), ("period", "10", "OK"),
                ("period", "3600", "OK"), ("period", "9", "ERROR"), ("period", "3601", "ERROR")):
            for command in ("SET", "EXECUTE"):
                with self.subTest(command=command, parameter=parameter, value=value):
                    self.assertEqual(other.ask("SSP/1.0 %s control.rec %s=%s" % (command, parameter, value))[0],
                                     answer + "." + command)
        self.assertEqual(other.ask("SSP/1.0 GET control.rec name=frameRate")[1]["value"], "30")
        self.assertEqual(other.ask("SSP/1.0 GET control.rec name=period")[1]["value"], "3600")
        self.assertEqual(other.ask("SSP/1.0 GET control.rec name=stopForce")[1]["value"], "false")
        self.assertEqual(other.ask("SSP/1.0 GET control.rec name=constRecFrameRate")[1]["value"], "0")
        self.assertEqual(other.ask("SSP/1.0 GET control.rec name=foo")[0], "ERROR.GET")
        self.assertEqual(other.ask("SSP/1.0 FROB control.rec")[0], "ERROR.FROB")
        self.assertEqual(other.ask("SSP/1.0 SET control.rec mode=sometimes")[0], "ERROR.SET")

        # An interface the recorder has not, a node without a recorder, a
        # device node without the recorder's part: refused at START.
        for request in ('START control.camera node="tuvo.rec[0]/%s"' % rs.ON_REQUEST,
                        'START control.rec node="tuvo.rec[0]/tuvo.com.kd-109[0]/unit[9]/ch[0]"',
                        'START control.rec node="%s"' % rs.ON_REQUEST):
            with self.subTest(request=request):
                client = rs.Ssp(self.rec_port)
                self.addCleanup(client.close)
                self.assertEqual(client.ask("SSP/1.0 " + request)[0], "ERROR.START")


if __name__ == "__main__":
    unittest.main()
