"""The UDP camera family, from a client that speaks the service's forms:
the version answer, frame requests with their acknowledgement, header and
pages, the password check, refusals, stream start and stop, and the faults
that spoil a picture. Pictures are checked with ffprobe."""
import os
import pathlib
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

import kdsim
from kdsim import ACK, UdpCameraClient, udp_request, word, words

PASS = "sim-pass-long"  # longer than the password field: only 8 characters go


def decodes(picture):
    with tempfile.NamedTemporaryFile(suffix=".jpg") as f:
        f.write(picture)
        f.flush()
        r = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=width", "-of", "csv=p=0", f.name],
                           capture_output=True, text=True, timeout=kdsim.HANG)
        return r.returncode == 0 and r.stdout.strip().isdigit()


class UdpCamera(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.record = tempfile.mkdtemp(prefix="kdsim-udp-")
        cls.sim = kdsim.Simulator(["id=0 model=KD-107 addr=127.0.0.21 pass=%s stream_fps=20" % PASS,
                                   "id=1 model=KD-102 addr=127.0.0.22 pass=%s page_bytes=500" % PASS],
                                  extra_args=["--record-dir", cls.record]).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()
        shutil.rmtree(cls.record)

    def setUp(self):
        self.sim.command("fault 0 clear")
        self.sim.command("fault 1 clear")
        self.cam = UdpCameraClient("127.0.0.21", self.sim.units[0]["udp"])
        self.addCleanup(self.cam.close)

    def test_version_and_frame_request(self):
        self.cam.send(words(5, 1))
        answer = self.cam.recv()
        self.assertEqual([word(answer, i) for i in range(4)], [5, ACK, 0, 30])
        self.cam.send(udp_request(6, 129, PASS, 1))
        ack = self.cam.recv()
        self.assertEqual((word(ack, 0), word(ack, 1), word(ack, 3)), (6, ACK, 1))
        picture = self.cam.picture(6)
        self.assertTrue(picture.startswith(b"\xff\xd8") and picture.endswith(b"\xff\xd9"))
        self.assertTrue(decodes(picture))
        sent = [n for n in os.listdir(self.record) if n.startswith("udp_unit0_")]
        self.assertIn(picture, [pathlib.Path(self.record, n).read_bytes() for n in sent])
        self.cam.send(udp_request(7, 254, PASS, 1))
        done = self.cam.recv()
        self.assertEqual((word(done, 0), word(done, 1)), (7, ACK))

    def test_foreign_sender_does_not_reach_a_connected_client(self):
        self.sim.command("fault 0 foreign")
        self.cam.send(udp_request(8, 129, PASS, 1))
        ack = self.cam.recv()
        self.assertEqual((word(ack, 0), word(ack, 3)), (8, 1))
        picture = self.cam.picture(8)
        self.assertNotIn(b"\x5a" * 64, picture)
        self.assertTrue(decodes(picture))
        self.assertEqual(self.sim.counters(0)["foreign_datagrams"], 1)

    def test_refusals_by_status(self):
        self.cam.send(udp_request(1, 129, "wrong"))
        self.assertEqual(word(self.cam.recv(), 3), 3)  # password
        self.sim.command("fault 0 refuse 2 2")
        for sequence in (2, 3):
            self.cam.send(udp_request(sequence, 129, PASS))
            self.assertEqual(word(self.cam.recv(), 3), 2)  # busy
        self.cam.send(udp_request(4, 129, PASS))
        self.assertEqual(word(self.cam.recv(), 3), 1)
        self.cam.picture(4)

    def answered(self, request, sequence):
        """Sends `request`; True once its answer came, False after a second
        without it (pictures already on their way may come first)."""
        self.cam.send(request)
        until = time.monotonic() + 1
        while time.monotonic() < until:
            try:
                d = self.cam.recv(timeout=max(until - time.monotonic(), 0.001))
            except socket.timeout:
                return False
            if word(d, 1) == ACK and word(d, 0) == sequence:
                return True
        return False

    def test_stream_start_refresh_stop(self):
        self.cam.send(udp_request(1, 132, PASS, 1))
        self.assertEqual(word(self.cam.recv(), 3), 1)
        first, second = self.cam.picture(), self.cam.picture()
        self.assertTrue(decodes(first) and decodes(second))
        # The answer to the stop may find the socket's buffer full of
        # pictures a busy machine read late, and be dropped: the stop goes
        # again after a quiet second, as a client of a datagram camera must.
        deadline = time.monotonic() + kdsim.HANG
        while not self.answered(udp_request(2, 132, PASS, 2), 2):
            self.assertLess(time.monotonic(), deadline, "the stop was never answered")
        before = self.sim.counters(0)["pictures"]
        self.cam.send(words(3, 1))  # the version answer comes after anything still queued
        while word(self.cam.recv(), 0) != 3:
            pass
        self.assertEqual(self.sim.counters(0)["pictures"], before)

    def test_frame_only_model_refuses_streams(self):
        cam = UdpCameraClient("127.0.0.22", self.sim.units[1]["udp"])
        self.addCleanup(cam.close)
        cam.send(udp_request(1, 132, PASS, 1))
        self.assertEqual(word(cam.recv(), 3), 6)
        cam.send(udp_request(2, 129, PASS, 1))
        self.assertEqual(word(cam.recv(), 3), 1)
        self.assertTrue(decodes(cam.picture(2)))

    def test_faults_spoil_one_picture(self):
        sequences = iter(range(20, 40))

        def datagrams_of_one_picture(fault):
            """The datagrams of one request, up to a page at or past the count announced."""
            sequence = next(sequences)
            self.sim.command("fault 0 " + fault)
            self.cam.send(udp_request(sequence, 129, PASS, 1))
            got = []
            while True:
                d = self.cam.recv()
                if word(d, 0) != sequence:
                    continue  # what an earlier spoiled picture left
                got.append(d)
                if word(d, 1) == 252 and word(d, 8) >= word(d, 9) and word(d, 8) != 0:
                    return got
        longlen = datagrams_of_one_picture("longlen")
        header = [d for d in longlen if word(d, 1) == 251][0]
        self.assertEqual(word(header, 2), len(header) - 8 + 100)
        pages = [word(d, 8) for d in datagrams_of_one_picture("page0") if word(d, 1) == 252]
        self.assertEqual(pages[:2], [0, 1])
        pages = [word(d, 8) for d in datagrams_of_one_picture("duppage") if word(d, 1) == 252]
        self.assertEqual(pages[:2], [1, 1])
        counts = [word(d, 9) for d in datagrams_of_one_picture("zchange") if word(d, 1) == 252]
        self.assertGreater(counts[0], 1)
        self.assertEqual(counts[1:], [1])
        self.sim.command("fault 0 wrongseq")
        self.cam.send(udp_request(11, 129, PASS, 1))
        while True:
            d = self.cam.recv()
            if word(d, 1) == ACK and word(d, 0) == 11:
                break
        self.assertEqual(word(self.cam.recv(), 0), 12)  # the picture carries another sequence

if __name__ == "__main__":
    unittest.main()
