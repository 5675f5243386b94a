#!/usr/bin/python3
"""tuvo.com.kd-109 against kdsim after a burst of stream clients: with one
client kept (as the recorder keeps its sessions), 500 raw-socket clients
START, STOP before any picture and close within moments. Its watch used to
be woken by every rate change of the burst and to reconnect the device on
every call from then on, about a thousand times a second for as long as the
kept client stayed. Now the retries come a second apart at the least and
further apart each time (the service's own log records say when each came),
and the kept client gets its pictures again: the burst's stops, made while
the pictures flowed, used to count towards the unit's stream hold and, on a
loaded machine, took the device away from the kept client for 3 minutes.

Every wait ends on the awaited event; its deadline only catches a hang."""
import re
import socket
import unittest

import kd109_live_streams_test as live
from tuvo_testing import ssp_raw
from tuvo_testing.waits import wait_for

START = b'SSP/1.0 START stream.video.jpeg node="%s" rate=%d\r\n\r\n'
STOP = b"SSP/1.0 STOP stream.video.jpeg\r\n\r\n"
RECORD = re.compile(r"^\d{4}/\d\d/\d\d\t(\d\d):(\d\d):(\d\d)\t *(\d+)\t\[INFO\]\t\d+\t\d+\t(\d+)\t"
                    r"ComBrevServiceObjectJpegStream::ThreadCall\tconnect retry", re.M)


class StreamBurst(live.LiveService, unittest.TestCase):
    def setUp(self):
        self.start_live_service("kd109-burst-")

    def retries(self):
        """{thread: [ms of the day of each "connect retry" record]}."""
        found = {}
        for path in (self.dir / "var/opt/tuvo/log").glob(live.SERVICE_NAME + "-*.log"):
            for m in RECORD.finditer(path.read_text(errors="replace")):
                h, mi, s, ms, thread = (int(g) for g in m.groups())
                found.setdefault(thread, []).append(((h * 60 + mi) * 60 + s) * 1000 + ms)
        return found

    def test_retries_after_a_burst_back_off_instead_of_storming(self):
        kept = ssp_raw.Client(self.port)
        self.addCleanup(kept.close)
        kept.send("START", "stream.video.jpeg", node=live.NODE, rate=5)
        kept.wait_count(1, "DATA")

        def pictures():
            return [p for _, p in kept.data() if p]

        for _ in range(5):
            burst = []
            for _ in range(500):
                client = socket.create_connection(("127.0.0.1", self.port), timeout=live.HANG)
                client.sendall(START % (live.NODE.encode(), 15) + STOP)
                burst.append(client)
            for client in burst:
                client.close()

        # Either the kept client gets pictures again, or the device is
        # retried: three retries of one object show their spacing.
        after_burst = len(pictures())

        def settled():
            runs = [times for times in self.retries().values() if len(times) >= 3]
            return runs or len(pictures()) >= after_burst + 10
        wait_for("pictures or three connect retries of the stream object", settled)
        # An object retried only once has no spacing to check.
        for times in self.retries().values():
            gaps = [b - a for a, b in zip(times, times[1:])]
            if not gaps:
                continue
            self.assertTrue(all(gap >= 900 for gap in gaps), "retries %d ms apart: %s" % (min(gaps), gaps[:20]))
            self.assertTrue(all(b >= a - 100 for a, b in zip(gaps, gaps[1:])), "not backing off: %s" % gaps)
        wait_for("pictures for the kept client after the burst", lambda: len(pictures()) >= after_burst + 10)

if __name__ == "__main__":
    unittest.main()
