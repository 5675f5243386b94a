#!/usr/bin/python3
"""tuvo.play over the recordings tuvo.rec writes from kdsim (through
tuvo.com.kd-109, all from the sample configurations), spoken to with
literal SSP bytes: a seek and ten steps give ten successive recorded
pictures byte for byte (read from the files by the format alone, and each
a picture as kdsim builds it); play near the present follows the files the
recorder writes meanwhile.

usage: play_rec_test.py TUVO_PLAY   (TUVO_BUILD names the build folder)
Every wait ends on the awaited event; its deadline only catches a hang."""
import os
import pathlib
import shutil
import socket
import sys
import tempfile
import unittest

try:
    from tuvo_testing import rec_support as rs
    from tuvo_testing import ssp_raw
    from tuvo_testing.ssp_raw import request
except ImportError:
    print("the recording service's test helpers are not here: skipped")
    sys.exit(77)

PLAY = os.path.abspath(sys.argv.pop(1))
NODE = rs.CONTINUOUS


class Reader:
    """(command, params, payload) of each message, read by the shared raw
    reader with `tuvo-ssp decode`."""

    def __init__(self, sock, env):
        self.reader = ssp_raw.Reader(sock, str(rs.BUILD / "tools/tuvo-ssp/tuvo-ssp"), env)

    def message(self):
        header, payload = self.reader.message()
        return header["command"], header["param"], payload


class PlayRecTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="tuvo-play-rec-")
        cls.rec_dir = os.path.join(cls.root, "recordings")
        cls.kdsim = rs.Kdsim(cls.root, "pw-play")
        device_port, rec_port, cls.play_port = rs.free_port(), rs.free_port(), rs.free_port()
        rs.install_configuration(cls.root, cls.kdsim, device_port, rec_port, cls.rec_dir)
        rs.install_play_configuration(cls.root, cls.play_port, cls.rec_dir)
        cls.services = []
        try:
            for program, name in ((rs.DEVICE, "device"), (rs.REC, "rec"), (PLAY, "play")):
                service = rs.Service(program, cls.root, name)
                cls.services.append(service)
                if not service.ready():
                    raise AssertionError(f"{name} did not start")
            rs.wait_for("three recording files", lambda: len(rs.ssa_files(cls.rec_dir)) >= 3, timeout=90)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        codes = [service.stop() for service in reversed(cls.services)]
        cls.kdsim.stop()
        shutil.rmtree(cls.root, ignore_errors=True)
        if any(code != 0 for code in codes):
            raise AssertionError(f"a service ended with {codes}")

    def connect(self):
        sock = socket.create_connection(("127.0.0.1", self.play_port), timeout=rs.HANG)
        self.addCleanup(sock.close)
        return sock, Reader(sock, dict(os.environ, TUVO_ROOT=self.root))

    def ask(self, conn, word, interface, **params):
        conn[0].sendall(request(word, interface, **params))
        while True:
            command, values, _ = conn[1].message()
            if command not in ("DATA", "REPORT"):
                return command, values

    def open_sequencer(self):
        control = self.connect()
        command, values = self.ask(control, "START", "control.play", node="tuvo.play[0]/sequencer")
        self.assertEqual(command, "OK.START")
        video = self.connect()
        command, _ = self.ask(video, "START", "stream.video.jpeg", id=int(values["id"]),
                              node=f"tuvo.play[0]/{NODE}", rate=30)
        self.assertEqual(command, "OK.START")
        return control, video

    def picture(self, video):
        while True:
            command, values, payload = video[1].message()
            if command == "DATA" and payload:
                return values["time"], payload

    def test_seek_and_ten_steps_give_the_recorded_pictures(self):
        path = rs.ssa_files(self.rec_dir)[1]  # whole: the recorder has written later ones
        recorded = [(stamp, payload) for node, stamp, _, payload in rs.read_frames(path) if node == NODE]
        self.assertGreaterEqual(len(recorded), 11)
        bodies = rs.kdsim_bodies()
        control, video = self.open_sequencer()
        self.assertEqual(self.ask(control, "SET", "control.play", command="seek", time=recorded[0][0])[0], "OK.SET")
        shown = [self.picture(video)]
        for _ in range(10):
            self.assertEqual(self.ask(control, "SET", "control.play", command="step")[0], "OK.SET")
            shown.append(self.picture(video))
        self.assertEqual(shown, recorded[:11])
        self.assertTrue(all(rs.is_kdsim_picture(payload, bodies) for _, payload in shown))

    def test_play_near_the_present_follows_what_the_recorder_writes_meanwhile(self):
        files = rs.ssa_files(self.rec_dir)
        newest = os.path.basename(files[-1])[:17]
        # At normal speed from a span before the newest, play stays behind the
        # present by more than the recorder's lag.
        control, video = self.open_sequencer()
        start = os.path.basename(files[-2])[:17]
        self.assertEqual(self.ask(control, "SET", "control.play", command="play", time=start, speed=1)[0], "OK.SET")
        # Past the newest file there was at the start: spans written since.
        beyond = rs.lst_ms(newest) + 5000
        seen = []
        while not seen or rs.lst_ms(seen[-1]) < beyond:
            stamp, _ = self.picture(video)
            self.assertTrue(not seen or rs.lst_ms(stamp) > rs.lst_ms(seen[-1]), (seen[-3:], stamp))
            seen.append(stamp)


if __name__ == "__main__":
    unittest.main()
