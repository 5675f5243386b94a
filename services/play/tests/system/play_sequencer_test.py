#!/usr/bin/python3
"""tuvo.play spoken to in raw SSP (literal request bytes, replies read by
`tuvo-ssp decode`) over a recording written by the recording store's
own writer: two cameras and one audio channel for 60 s with nothing between
12 s and 24 s. Each frame's payload is known from its node and time (the
fixture writer's rule, repeated here), and the step test compares the
pictures also with the bytes of the .ssa files, read by this script.

usage: play_sequencer_test.py TUVO_PLAY FIXTURE_WRITER SSP_RAW_DIR TUVO_SSP TUVO_REG"""
import glob
import os
import socket
import subprocess
import sys
import time
import unittest

PLAY = os.path.abspath(sys.argv.pop(1))


def sanitized(program):
    """True for a program built with AddressSanitizer (its own allocator)."""
    with open(program, "rb") as f:
        return b"__asan_init" in f.read()
WRITER = os.path.abspath(sys.argv.pop(1))
TUVO_SSP = os.path.abspath(sys.argv.pop(1))
TUVO_REG = os.path.abspath(sys.argv.pop(1))
from tuvo_testing.service import ServiceInstance
from tuvo_testing.ssp_raw import Reader, request
from tuvo_testing.waits import HANG

START = "20260417100000000"
CAM1 = "tuvo.com.kd-109[0]/unit[1]/ch[1]"
CAM2 = "tuvo.com.kd-109[0]/unit[1]/ch[2]"
AUDIO = "tuvo.com.kd-109[0]/unit[1]/audio[1]"


def ms(text):
    """A 17-digit time text as milliseconds (only differences matter here)."""
    import calendar
    fields = (int(text[0:4]), int(text[4:6]), int(text[6:8]), int(text[8:10]), int(text[10:12]), int(text[12:14]))
    return calendar.timegm(fields + (0, 0, 0)) * 1000 + int(text[14:17])


def text(milliseconds):
    seconds, rest = divmod(milliseconds, 1000)
    return time.strftime("%Y%m%d%H%M%S", time.gmtime(seconds)) + "%03d" % rest


T0 = ms(START)


def payload_of(node, at):
    """The fixture writer's payload of a node at a time."""
    if "audio" in node:
        return (text(at).encode() * 40)[:512]
    return b"\xff\xd8" + f"{node} {text(at)}".encode() + b"." * 200 + b"\xff\xd9"


def recorded_frames(rec_dir):
    """{(node, time text): payload} read from every .ssa file's index."""
    frames = {}
    for path in sorted(glob.glob(os.path.join(rec_dir, "*", "*", "*.ssa"))):
        with open(path, "rb") as f:
            data = f.read()
        fields = data[:4096].split(b"\0", 1)[0].split(b",")
        count, start = int(fields[1]), int(fields[2])
        records = data[4096:start].split(b" ")[:count]
        for record in records:
            node, at, size, offset = record.split(b",")
            frame = data[start + int(offset):start + int(offset) + int(size)]
            header_end = frame.index(b"\n", frame.index(b"\n") + 1) + 1
            frames[(node.decode(), at.decode())] = frame[header_end:]
    return frames


def status_number(pid, field):
    """A number of /proc/PID/status ("Threads", "VmRSS" in KiB)."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return -1


def threads_of(pid):
    return status_number(pid, "Threads")


def rss_kib(pid):
    return status_number(pid, "VmRSS")


class PlaySequencerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        def files(port):
            return {
                "opt/tuvo/conf/tuvo_config.xml":
                    '<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n'
                    '\t<unit><groupNum type="long" value="0"/></unit>\r\n</values>\r\n',
                "opt/tuvo/conf/tuvo.discovery_config.xml":
                    '<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n'
                    '\t<serviceList type="list" class="_service">\r\n'
                    f'\t\t<_service><name value="tuvo.play"/><group type="long" value="0"/>'
                    f'<ip value="127.0.0.1"/><port type="long" value="{port}"/></_service>\r\n'
                    '\t</serviceList>\r\n</values>\r\n',
                "opt/tuvo/conf/tuvo.play_config.xml":
                    '<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n'
                    f'\t<dataDir value="{cls.rec_dir}"/>\r\n</values>\r\n',
            }
        import tempfile
        cls.recordings = tempfile.TemporaryDirectory(prefix="tuvo-play-rec-")
        cls.rec_dir = os.path.join(cls.recordings.name, "rec")
        subprocess.run([WRITER, cls.rec_dir, START, "60", "12", "24"], check=True, stdout=subprocess.DEVNULL,
                       timeout=HANG)
        cls.play = ServiceInstance(PLAY, files, prefix="tuvo-play-")
        cls.port = cls.play.port

    @classmethod
    def tearDownClass(cls):
        cls.play.stop()
        cls.recordings.cleanup()
        # SIGTERM ends the service in order (and a sanitizer build finds nothing left over).
        if cls.play.process.returncode != 0:
            raise AssertionError(f"tuvo.play ended with {cls.play.process.returncode}: "
                                 f"{cls.play.stderr_text()}")

    # --- helpers ---------------------------------------------------------------

    def connect(self, source="127.0.0.1"):
        """A connection from `source` (another 127.x address plays another client)."""
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=HANG, source_address=(source, 0))
        self.addCleanup(sock.close)
        return sock, Reader(sock, TUVO_SSP, self.play.env)

    def ask(self, conn, word, interface, **params):
        sock, reader = conn
        sock.sendall(request(word, interface, **params))
        while True:
            header, payload = reader.message()
            if header["command"] not in ("REPORT", "DATA"):
                return header

    def sequencer(self):
        control = self.connect()
        header = self.ask(control, "START", "control.play", node="tuvo.play[0]/sequencer")
        self.assertEqual(header["command"], "OK.START")
        return control, int(header["id"])

    def stream(self, seq_id, node, rate=None, audio=False):
        conn = self.connect()
        interface = "stream.audio.g711.out" if audio else "stream.video.jpeg"
        params = {"id": seq_id, "node": f"tuvo.play[0]/{node}"}
        if rate is not None:
            params["rate"] = rate
        header = self.ask(conn, "START", interface, **params)
        self.assertEqual(header["command"], "OK.START")
        return conn

    def set(self, control, **params):
        return self.ask(control, "SET", "control.play", **params)["command"]

    def frames(self, conn, count):
        """The next `count` DATA messages: (time, payload, header)."""
        got = []
        while len(got) < count:
            header, payload = conn[1].message()
            if header["command"] == "DATA":
                got.append((ms(header["time"]), payload, header))
        return got

    def check_payloads(self, node, frames):
        for at, payload, header in frames:
            self.assertEqual(payload, payload_of(node, at), header)

    # --- tests -----------------------------------------------------------------

    def test_play_at_speeds_is_monotone_and_keeps_the_rate(self):
        control, seq = self.sequencer()
        video = self.stream(seq, CAM1, rate=5)
        audio = self.stream(seq, AUDIO, audio=True)
        self.assertEqual(self.set(control, command="play", time=text(T0 + 24500), speed=1), "OK.SET")
        sound = self.frames(audio, 5)
        self.check_payloads(AUDIO, sound)
        for speed, direction, count in ((1, "forward", 12), (2, "forward", 12), (8, "forward", 8), (-2, "backward", 12),
                                        (-8, "backward", 8)):
            if speed != 1:
                self.assertEqual(self.set(control, command="play", speed=speed, direction=direction), "OK.SET")
            began = time.monotonic()
            frames = self.frames(video, count)[3:]  # the first may still be from before the change
            elapsed = time.monotonic() - began
            self.check_payloads(CAM1, frames)
            times = [at for at, _, _ in frames]
            step = 1 if direction == "forward" else -1
            self.assertTrue(all((b - a) * step > 0 for a, b in zip(times, times[1:])), (speed, times))
            # Rate 5: about five a second, a few back to back after a pause.
            self.assertLessEqual(len(frames) + 3, 5 * elapsed + 5, (speed, elapsed))
            # Consecutive pictures are at most the play rate's distance apart plus a picture.
            self.assertTrue(all(abs(b - a) >= 100 for a, b in zip(times, times[1:])))
        self.assertEqual(self.ask(control, "STOP", "control.play")["command"], "OK.STOP")

    def test_speed_zero_plays_at_normal_rate_across_files(self):
        control, seq = self.sequencer()
        video = self.stream(seq, CAM1, rate=5)
        self.assertEqual(self.set(control, command="play", time=text(T0 + 28500), speed=0), "OK.SET")
        frames = self.frames(video, 14)
        self.check_payloads(CAM1, frames)
        times = [at for at, _, _ in frames]
        self.assertTrue(all(b > a for a, b in zip(times, times[1:])), times)
        # On past the file of the start: the loader reads ahead as at speed 1.
        self.assertGreater(times[-1], T0 + 30000, times)
        position = ms(self.ask(control, "GET", "control.play", name="time")["value"])
        self.assertLess(position, T0 + 28500 + 2 * (times[-1] - T0 - 28500) + 2000, "normal rate, not faster")
        self.assertEqual(self.ask(control, "STOP", "control.play")["command"], "OK.STOP")

    def test_the_first_no_data_tells_when_the_stream_came(self):
        control, seq = self.sequencer()
        # The store's time: local standard time, never daylight saving.
        before = int((time.time() - time.timezone) * 1000)
        video = self.stream(seq, CAM1, rate=5)
        after = int((time.time() - time.timezone) * 1000)
        self.assertEqual(self.set(control, command="play", time=text(T0 + 13000), speed=1), "OK.SET")
        header, payload = video[1].message()
        self.assertEqual((header["command"], header.get("error"), header.get("blank")), ("DATA", "NO DATA", "true"))
        self.assertTrue(before - 1 <= ms(header["time"]) <= after + 1, (before, header["time"], after))
        self.assertEqual(payload, b"")
        self.assertEqual(self.ask(control, "STOP", "control.play")["command"], "OK.STOP")

    def test_seek_then_ten_steps_give_the_next_ten_recorded_pictures(self):
        recorded = recorded_frames(self.rec_dir)
        control, seq = self.sequencer()
        header = self.ask(control, "GET", "control.play", name="status", observe="true")
        self.assertEqual((header["command"], header["value"]), ("OK.GET", "idle"))
        video = self.stream(seq, CAM1, rate=5)
        self.assertEqual(self.set(control, command="seek", time=text(T0 + 1000)), "OK.SET")
        shown = self.frames(video, 1)
        for _ in range(10):
            self.assertEqual(self.set(control, command="step"), "OK.SET")
            shown += self.frames(video, 1)
        times = [at for at, _, _ in shown]
        self.assertEqual(times, [T0 + 1000 + 100 * i for i in range(11)])
        for at, payload, header in shown:
            self.assertEqual(payload, recorded[(CAM1, text(at))], header)
            self.assertEqual(header["camera"], "cam1")
        # The pause that ends a move is reported (status observed).
        reports = []
        sock, reader = control
        sock.settimeout(HANG)
        self.assertEqual(self.set(control, command="step"), "OK.SET")
        while not reports:
            header, _ = reader.message()
            if header["command"] == "REPORT" and header["name"] == "status":
                reports.append(header["value"])
        self.assertEqual(reports, ["pause"])
        # A step back first returns to the last picture sent, then the one before.
        self.frames(video, 1)
        self.assertEqual(self.set(control, command="step", direction="backward"), "OK.SET")
        self.assertEqual(self.frames(video, 1)[0][0], T0 + 2000)

    def test_skip_moves_ten_seconds_either_way(self):
        control, seq = self.sequencer()
        video = self.stream(seq, CAM1, rate=5)
        self.assertEqual(self.set(control, command="seek", time=text(T0 + 26000)), "OK.SET")
        self.assertEqual(self.frames(video, 1)[0][0], T0 + 26000)
        self.assertEqual(self.set(control, command="skip", period=10), "OK.SET")
        self.assertEqual(self.frames(video, 1)[0][0], T0 + 36000)
        self.assertEqual(self.set(control, command="skip", period=10, direction="backward"), "OK.SET")
        self.assertEqual(self.frames(video, 1)[0][0], T0 + 26000)

    def test_no_data_after_a_gap_and_time_reports_at_most_once_a_second(self):
        control, seq = self.sequencer()
        self.ask(control, "GET", "control.play", name="time", observe="true")
        video = self.stream(seq, CAM1, rate=5)
        self.assertEqual(self.set(control, command="play", time=text(T0 + 11000), speed=1), "OK.SET")
        last = None
        while True:
            header, payload = video[1].message()
            self.assertEqual(header["command"], "DATA")
            if header.get("error") == "NO DATA":
                break
            last = ms(header["time"])
        self.assertLess(last, T0 + 12000)
        # The blank carries the time of the last picture sent; on a busy
        # machine the stream's send queue may have thinned that one out, so
        # it can be a picture after the last one this client read.
        self.assertEqual((header["blank"], header["camera"]), ("true", "cam1"))
        self.assertTrue(last <= ms(header["time"]) < T0 + 12000, (last, header["time"]))
        self.assertEqual(payload, b"")
        reported = []
        sock, reader = control
        while len(reported) < 3:
            header, _ = reader.message()
            if header["command"] == "REPORT" and header["name"] == "time":
                reported.append(ms(header["value"]))
        # At speed 1, more than a second of play time between two reports.
        self.assertTrue(all(b - a > 999 for a, b in zip(reported, reported[1:])), reported)

    def test_a_client_that_leaves_without_stop_leaves_no_thread_behind(self):
        pid = self.play.process.pid

        def visit():
            control, seq = self.sequencer()
            video = self.stream(seq, CAM1, rate=5)
            self.assertEqual(self.set(control, command="play", time=text(T0 + 1000), speed=8), "OK.SET")
            self.frames(video, 3)
            during = threads_of(pid)
            control[0].close()
            video[0].close()
            return during

        def settled(expected):
            deadline = time.monotonic() + HANG
            while threads_of(pid) != expected and time.monotonic() < deadline:
                time.sleep(0.05)
            return threads_of(pid)

        # The framework's shared threads come with the first connections and stay.
        for _ in range(2):
            visit()
        time.sleep(0.5)
        before = threads_of(pid)
        for _ in range(3):
            self.assertGreater(visit(), before, "a sequencer runs threads of its own")
            self.assertEqual(settled(before), before)

    def set_max_sequencers(self, value):
        subprocess.run([TUVO_REG, "set", "SOFTWARE\\Orvane\\Tuvo\\tuvo.play\\conf", "maxSequencers", "dword",
                        str(value)], env=self.play.env, check=True, timeout=HANG)

    def try_sequencer(self, source="127.0.0.1"):
        conn = self.connect(source)
        header = self.ask(conn, "START", "control.play", node="tuvo.play[0]/sequencer")
        return conn, header

    # 450 clients without a login once took 3 GB and 2,739 threads, and a
    # client that left without STOP kept its sequencer for good.
    def test_sequencers_are_bounded_and_given_back_when_their_clients_leave(self):
        self.addCleanup(self.set_max_sequencers, 64)
        self.set_max_sequencers(3)
        kept = [self.try_sequencer() for _ in range(3)]
        self.assertEqual([header["command"] for _, header in kept], ["OK.START"] * 3)
        self.assertEqual(self.try_sequencer()[1]["command"], "ERROR.START", "beyond the setting")
        kept[0][0][0].close()  # leaves without STOP
        deadline = time.monotonic() + HANG
        while True:
            conn, header = self.try_sequencer()
            conn[0].close()
            if header["command"] == "OK.START":
                break
            self.assertLess(time.monotonic(), deadline, "the sequencer of a client that left stayed")
            time.sleep(0.05)
        for conn, _ in kept[1:]:
            conn[0].close()

        # Memory goes back to the system when playing clients leave.
        pid = self.play.process.pid
        self.set_max_sequencers(24)
        deadline = time.monotonic() + HANG
        while True:  # the three above are gone once 24 can start
            clients = [self.try_sequencer() for _ in range(24)]
            if all(header["command"] == "OK.START" for _, header in clients):
                break
            for conn, _ in clients:
                conn[0].close()
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.05)
        base = rss_kib(pid)
        streams = []
        for conn, header in clients:
            streams.append(self.stream(int(header["id"]), CAM1, rate=5))
            self.assertEqual(self.set(conn, command="play", time=text(T0 + 1000), speed=8), "OK.SET")
        for video in streams:
            self.frames(video, 3)
        during = rss_kib(pid)
        for conn, _ in clients:
            conn[0].close()
        for video in streams:
            video[0].close()
        if sanitized(PLAY):
            return  # a sanitizer's allocator keeps freed memory in its quarantine
        deadline = time.monotonic() + HANG
        while rss_kib(pid) > base + (during - base) // 4:
            self.assertLess(time.monotonic(), deadline,
                            f"kept {rss_kib(pid) - base} of {during - base} KiB after the clients left")
            time.sleep(0.1)

    def set_per_client(self, value):
        subprocess.run([TUVO_REG, "set", "SOFTWARE\\Orvane\\Tuvo\\tuvo.play\\conf", "maxSequencersPerClient",
                        "dword", str(value)], env=self.play.env, check=True, timeout=HANG)

    # One client once took all 64 sequencers and nobody else could play back.
    def test_one_client_holds_only_its_share_of_the_sequencers(self):
        self.addCleanup(self.set_per_client, 32)
        self.set_per_client(3)
        kept = [self.try_sequencer("127.0.0.5") for _ in range(3)]
        self.assertEqual([header["command"] for _, header in kept], ["OK.START"] * 3)
        conn, refused = self.try_sequencer("127.0.0.5")
        self.assertEqual(refused["command"], "ERROR.START")
        self.assertEqual(refused.get("cause"), "too many sequencers of one client, at most 3")
        other, header = self.try_sequencer("127.0.0.6")
        self.assertEqual(header["command"], "OK.START", "another client still plays back")
        # A STOP gives the share back at once.
        self.assertEqual(self.ask(kept[0][0], "STOP", "control.play")["command"], "OK.STOP")
        self.assertEqual(self.try_sequencer("127.0.0.5")[1]["command"], "OK.START")

    # With 50 held, clients coming and going at once were refused at the
    # limit: the sequencer of a client that had left was let go only once
    # the session manager's thread ended its session, a while later.
    def test_a_client_that_left_holds_no_sequencer_against_the_next(self):
        self.addCleanup(self.set_max_sequencers, 64)
        self.addCleanup(self.set_per_client, 32)
        cases = (("the limit of the service", 4, 32, "127.0.0.7"),
                 ("the share of one client", 64, 4, "127.0.0.8"))
        for what, most, per_client, source in cases:
            with self.subTest(what):
                self.set_max_sequencers(most)
                self.set_per_client(per_client)
                # One place left: each newcomer needs the leaver's sequencer.
                kept = [self.try_sequencer(source) for _ in range(3)]
                self.assertEqual([header["command"] for _, header in kept], ["OK.START"] * 3)
                for turn in range(20):
                    conn, header = self.try_sequencer(source)
                    conn[0].close()  # leaves without STOP, the next comes at once
                    self.assertEqual(header["command"], "OK.START", "turn %d: %s" % (turn, header.get("cause")))
                for conn, _ in kept:
                    self.assertEqual(self.ask(conn, "STOP", "control.play")["command"], "OK.STOP")

    def test_bad_requests_are_refused(self):
        control, seq = self.sequencer()
        cases = [
            ({"command": "play"}, "play without a time while idle"),
            ({"command": "play", "time": text(T0), "speed": 9}, "speed 9"),
            ({"command": "play", "time": text(T0), "speed": -9}, "speed -9"),
            ({"command": "play", "time": text(T0), "direction": "up"}, "direction up"),
            ({"command": "play", "time": "2026041710"}, "a time of 10 digits"),
            ({"command": "play", "time": text(T0), "blankSkip": "yes"}, "blankSkip yes"),
            ({"command": "rewind"}, "unknown command"),
            ({}, "no command"),
        ]
        for params, what in cases:
            self.assertEqual(self.set(control, **params), "ERROR.SET", what)
        self.assertEqual(self.ask(control, "GET", "control.play", name="speed")["command"], "ERROR.GET")
        header = self.ask(control, "GET", "control.play", name="time")
        self.assertEqual(header["value"], "00000000000000000", "idle")
        conn = self.connect()
        header = self.ask(conn, "START", "stream.video.jpeg", id=99999, node=f"tuvo.play[0]/{CAM1}", rate=5)
        self.assertEqual(header["command"], "ERROR.START", "an unknown sequencer")
        other = self.connect()
        header = self.ask(other, "START", "control.play", node="tuvo.play[0]/other")
        self.assertEqual(header["command"], "ERROR.START", "no such node")

    def test_two_clients_get_their_own_sequencers(self):
        (a, first), (b, second) = self.sequencer(), self.sequencer()
        self.assertNotEqual(first, second)
        self.assertEqual(self.ask(a, "STOP", "control.play")["command"], "OK.STOP")
        conn = self.connect()
        header = self.ask(conn, "START", "stream.video.jpeg", id=first, node=f"tuvo.play[0]/{CAM1}", rate=5)
        self.assertEqual(header["command"], "ERROR.START", "a stopped sequencer is gone")
        _, third = self.sequencer()
        self.assertGreater(third, second, "numbers are not reused")

    def test_tuvo_ssp_plays_a_recording_to_files(self):
        import tempfile
        with tempfile.TemporaryDirectory(prefix="tuvo-ssp-play-") as out:
            env = dict(self.play.env)
            address = f"127.0.0.1:{self.port}"
            done = subprocess.run([TUVO_SSP, "play", "--address", address, "--steps", "4", "--timeout", "40000",
                                   "--out", out, "tuvo.play",
                                   text(T0 + 1000), CAM1], env=env, capture_output=True, timeout=HANG)
            self.assertEqual(done.returncode, 0, done.stderr)
            names = sorted(os.listdir(out))
            self.assertEqual(names, [f"1-{text(T0 + 1000 + 100 * i)}.jpg" for i in range(5)],
                             done.stdout)
            for name in names:
                with open(os.path.join(out, name), "rb") as f:
                    self.assertEqual(f.read(), payload_of(CAM1, ms(name[2:19])))
        # Steps cross the gap to the next recorded picture; steps past the
        # end find none, and a run that saved fewer than asked fails.
        for start, steps, timeout, code, times in ((T0 + 11800, 3, 40000, 0, (11800, 11900, 24000, 24100)),
                                                    (T0 + 59800, 3, 6000, 3, (59800, 59900))):
            with self.subTest(start=text(start)), tempfile.TemporaryDirectory(prefix="tuvo-ssp-play-") as out:
                done = subprocess.run([TUVO_SSP, "play", "--address", address, "--steps", str(steps),
                                       "--timeout", str(timeout), "--out", out, "tuvo.play", text(start), CAM1],
                                      env=env, capture_output=True, timeout=HANG)
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertEqual(sorted(os.listdir(out)), [f"1-{text(T0 + t)}.jpg" for t in times], done.stdout)
        with tempfile.TemporaryDirectory(prefix="tuvo-ssp-play-") as out:
            done = subprocess.run([TUVO_SSP, "play", "--address", address, "--speed", "2", "--count", "6",
                                   "--timeout", "40000", "--out", out,
                                   "tuvo.play", text(T0 + 30000), CAM1, CAM2], env=env, capture_output=True,
                                  timeout=HANG)
            self.assertEqual(done.returncode, 0, done.stderr)
            names = os.listdir(out)
            self.assertEqual(len(names), 6)
            for name in names:
                node = CAM1 if name.startswith("1-") else CAM2
                with open(os.path.join(out, name), "rb") as f:
                    self.assertEqual(f.read(), payload_of(node, ms(name[2:19])))


if __name__ == "__main__":
    unittest.main()
