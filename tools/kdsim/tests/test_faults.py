"""Injected faults, reservations, escaping and the camera models, seen from
a client that speaks the device service's forms."""
import socket
import sys
import time
import unittest

import kdsim

UNITS = ["model=KD-109 serial1=KP-205 serial2=KP-201",
         "model=KD-116",
         "model=KD-110",
         "model=KD-113"]


def recv_pieces(sock, timeout=kdsim.HANG):
    """Reads one reply as the pieces the socket hands over."""
    sock.settimeout(timeout)
    pieces, data = [], b""
    while True:
        chunk = sock.recv(65536)
        if not chunk:
            break
        pieces.append(chunk)
        data += chunk
        if b"\r\n\r\n" in data:
            head, body = data.split(b"\r\n\r\n", 1)
            length = int(kdsim.value_after(head.decode(), "Content-Length: ", "\r\n"))
            if len(body) >= length:
                break
    return pieces, data


class Faults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = kdsim.Simulator(UNITS, extra_args=["--alarm-period-ms", "100"]).__enter__()
        cls.u = cls.sim.units[0]

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()

    def tearDown(self):
        for i in range(len(UNITS)):
            self.sim.command("fault %d clear" % i)

    def video(self, rate=10, unit=None, encoder=True):
        unit = unit or self.u
        s = kdsim.connect(unit["jpeg"])
        s.sendall(kdsim.video_request(unit, 1, rate, "qvga", encoder).encode())
        return s

    def test_split_reply_arrives_in_pieces_with_the_same_bytes(self):
        with kdsim.connect(self.u["http"]) as s:
            kdsim.api_request(s, self.u, "param?system.model")  # connection is up
            req = ("GET /api/param?system.model HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic %s\r\n\r\n"
                   % kdsim.basic("admin", self.u["pass"])).encode()
            s.sendall(req)
            _, whole = recv_pieces(s)
            # The pieces leave a millisecond apart; a reader that was not
            # scheduled in time sees several at once, so try a few replies.
            most = 0
            for _ in range(20):
                self.sim.command("fault 0 split 1")
                s.sendall(req)
                pieces, split = recv_pieces(s)
                self.assertEqual(split, whole)
                most = max(most, len(pieces))
                if most >= 4:
                    break
        self.assertGreaterEqual(most, 4)

    def test_split_pictures_still_assemble(self):
        self.sim.command("fault 0 split 3")
        with self.video(10) as s:
            _, pictures, bad = kdsim.read_pictures(s, 8)
        self.assertEqual((len(pictures), bad), (8, 0))

    def test_wrong_end_code_spoils_exactly_the_next_picture(self):
        self.sim.command("fault 0 badend 1")
        with self.video(15) as s:
            _, pictures, bad = kdsim.read_pictures(s, 6)
        self.assertEqual((len(pictures), bad), (5, 1))

    def test_size_and_stray_faults_show_in_the_stream(self):
        cases = (("hugesize", b"size = 99999999999"), ("badsize", b"size = 0000size000"),
                 ("tiny", b"Content-Length: 300\r\n\r\n\xff\xd8"), ("junk", b"\xff\xd8\xff\xe0JFIX"))
        for fault, mark in cases:
            with self.subTest(fault):
                self.sim.command("fault 0 %s 1" % fault)
                with self.video(15) as s:
                    data = kdsim.read_until(s, lambda d: mark in d and d.rfind(b"--kdsimframe") > d.find(mark))
                # Whatever came between, the pictures around it are whole.
                pictures, bad, _ = kdsim.extract_pictures(data.replace(mark, b"-" * len(mark)))
                self.assertEqual(bad, 0)
                self.assertGreaterEqual(len(pictures), 1)

    def test_close_mid_picture_leaves_half_a_picture_then_eof(self):
        with self.video(10) as s:
            first, _, _ = kdsim.read_pictures(s, 1)
            self.sim.command("fault 0 closemid 1")
            rest = kdsim.read_to_end(s)
        pictures, bad, tail = kdsim.extract_pictures(first + rest)
        self.assertEqual(bad, 0)
        self.assertGreaterEqual(len(pictures), 1)
        self.assertGreater(len(tail), 0)  # the cut picture

    def test_silence_pauses_the_stream_but_keeps_the_connection(self):
        # Read by the device's own time stamps: every picture made before the
        # fault is stamped before it, every one after the pause at least a
        # second later, however late the reader gets them.
        def gap_then_three(data):
            stamps = [kdsim.picture_time(p) for p in kdsim.extract_pictures(data)[0]]
            gaps = [i for i in range(1, len(stamps)) if stamps[i] - stamps[i - 1] >= 0.99]
            return bool(gaps) and len(stamps) - gaps[0] >= 3

        with self.video(10) as s:
            first, _, _ = kdsim.read_pictures(s, 2)
            self.sim.command("fault 0 silence 1000")
            kdsim.read_until(s, lambda d: gap_then_three(first + d))

    def test_one_shot_http_faults(self):
        cases = [("401", "param?system.model", "401 Authorization Required"),
                 ("456", None, "456 Header Field Not Valid for Resource")]
        for fault, path, status in cases:
            with self.subTest(fault=fault):
                self.sim.command("fault 0 %s 1" % fault)
                for want in (status, "200 OK"):
                    if path:
                        with kdsim.connect(self.u["http"]) as s:
                            line, _, body = kdsim.api_request(s, self.u, path)
                        if want != "200 OK":
                            self.assertIn("401 Unauthorized", body)  # the system needs both texts
                    else:
                        with self.video(5) as s:
                            line = kdsim.read_head(s)
                    self.assertEqual(line, "HTTP/1.1 " + want)

    def test_query_values_left_unescaped_are_counted(self):
        before = self.sim.counters(0)["unescaped"]
        with kdsim.connect(self.u["http"]) as s:
            kdsim.api_request(s, self.u, "param?app.key=a/b")  # escaped by the client: a%2Fb
            s.sendall(("GET /api/param?app.key=a/b HTTP/1.1\r\nAuthorization: Basic %s\r\n\r\n"
                       % kdsim.basic("admin", self.u["pass"])).encode())
            kdsim.read_reply(s)
            _, _, body = kdsim.api_request(s, self.u, "param?app.key")
        self.assertEqual(body, "app.key=a%2Fb")
        self.assertEqual(self.sim.counters(0)["unescaped"], before + 1)

    def reserve(self, unit, what, from_ip="127.0.0.1", release=False):
        with kdsim.connect(unit["http"]) as s:
            path = "stop?to=serial(%d)" % what if release else kdsim.reserve_path(from_ip, what)
            _, head, body = kdsim.api_request(s, unit, path)
        return head, kdsim.reservation_status(body)

    def test_reservations(self):
        u = self.u
        # No reservation: the data ports hang up at once.
        for port in ("audioin", "com2"):
            with self.subTest(port=port), kdsim.connect(u[port]) as s:
                s.settimeout(kdsim.HANG)
                self.assertEqual(s.recv(10), b"")
        # Another client of the encoder holds the port.
        self.sim.command("hold 0 serial1 10.9.9.9")
        head, status = self.reserve(u, 1)
        self.assertEqual(status, "403 Forbidden")
        self.assertIn("x-kd109_response: receive?", head)
        self.assertIn("to=serial(1)", head)
        self.sim.command("hold 0 serial1 none")
        # Reserved for another address: a connection from here is refused.
        self.assertEqual(self.reserve(u, 1, from_ip="127.0.0.9")[1], "200 OK")
        self.assertEqual(self.reserve(u, 1)[1], "403 Forbidden")
        with kdsim.connect(u["com1"]) as s:
            s.settimeout(kdsim.HANG)
            self.assertEqual(s.recv(10), b"")
        self.assertEqual(self.reserve(u, 1, release=True)[1], "403 Forbidden")  # not ours to give back
        self.sim.command("hold 0 serial1 none")
        # Ours: connect, use, release closes the pass-through.
        self.assertEqual(self.reserve(u, 1)[1], "200 OK")
        with kdsim.connect(u["com1"]) as s:
            s.sendall(kdsim.serial_frame(0x42, 0x06, b"\x01"))  # light on
            self.assertEqual(s.recv(10), b"\xa0")
            self.assertEqual(self.reserve(u, 1, release=True)[1], "200 OK")
            s.settimeout(kdsim.HANG)
            self.assertEqual(s.recv(10), b"")
        self.assertEqual(self.sim.state(0)["serial1.light"], "1")
        # A pin camera has no serial ports; a camera answers with its own header.
        head, status = self.reserve(self.sim.units[2], 1)
        self.assertEqual(status, "404 Not Found")
        head, status = self.reserve(self.sim.units[3], "audio")
        self.assertIn("x-kd113_response", head)
        self.assertEqual(status, "200 OK")

    def test_step_camera_move_in_two_steps_and_position_round_trip(self):
        u = self.sim.units[1]
        with kdsim.connect(u["http"]) as s:
            _, _, body = kdsim.api_request(s, u, "param?camera.motion.pan.speed=100&camera.motion.tilt.speed=100"
                                                 "&camera.motion.pan=s100&camera.motion.tilt=s200")
            self.assertEqual(kdsim.value_after(body, "camera.motion.pan&", "\r\n"), "200 OK")
            self.assertEqual(kdsim.value_after(body, "camera.motion.tilt&", "\r\n"), "200 OK")
            _, _, body = kdsim.api_request(s, u, "param?camera.motion.pan")
            self.assertEqual(kdsim.value_after(body, "camera.motion.pan=s", "&"), "100")
            _, _, body = kdsim.api_request(s, u, "param?camera.motion.pan.mode=right&camera.motion.pan.speed=100")
            self.assertEqual(kdsim.value_after(body, "camera.motion.pan.mode&", "\r\n"), "200 OK")
            self.assertEqual(kdsim.value_after(body, "camera.motion.pan.speed&", "\r\n"), "200 OK")
            _, _, body = kdsim.api_request(s, u, "param?camera.motion.pan.status=start")
            self.assertEqual(kdsim.value_after(body, "camera.motion.pan.status&", "\r\n"), "200 OK")
            deadline = time.monotonic() + kdsim.HANG
            while int(self.sim.state(1)["pan"]) <= 100 and time.monotonic() < deadline:
                time.sleep(0.05)
            kdsim.api_request(s, u, "param?camera.motion.pan.status=stop")
        self.assertGreater(int(self.sim.state(1)["pan"]), 100)

    def test_camera_video_request_and_alarm_block_shape(self):
        u = self.sim.units[3]
        with self.video(5, unit=u, encoder=False) as s:
            _, pictures, bad = kdsim.read_pictures(s, 2)
        self.assertEqual((len(pictures), bad), (2, 0))
        with kdsim.connect(u["alarm"]) as s:
            block = kdsim.read_alarm_blocks(s, 1)[0]
        self.assertEqual(block.count("input_pin"), 2)
        self.assertEqual(block.count("detection(motion)"), 1)

    def test_motion_is_reported_in_every_block_while_on(self):
        self.sim.command("motion 0 2 on")
        try:
            with kdsim.connect(self.u["alarm"]) as s:
                s.sendall(b"\r\n")  # the service's keep-alive
                blocks = kdsim.read_alarm_blocks(s, 3)
        finally:
            self.sim.command("motion 0 2 off")
        for b in blocks:
            self.assertIn("video.input(2).detection(motion).status=on", b)
        # The device reads the keep-alive on its own time.
        deadline = time.monotonic() + kdsim.HANG
        while self.sim.counters(0)["keepalive_bytes"] < 2 and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertGreaterEqual(self.sim.counters(0)["keepalive_bytes"], 2)


class Outage(unittest.TestCase):
    """`outage on` takes every unit away on ports that kdsim keeps bound;
    `outage off` brings them back on the same ports."""

    def test_units_go_away_and_come_back_on_their_ports(self):
        with kdsim.Simulator(["model=KD-109"]) as sim:
            u = sim.units[0]
            streaming = kdsim.connect(u["jpeg"])
            streaming.sendall(kdsim.video_request(u, 1, 10, "qvga", True).encode())
            self.assertTrue(streaming.recv(65536))
            sim.command("outage on")
            # The open connection ends; every port refuses, and nothing else can take it.
            streaming.settimeout(kdsim.HANG)
            while streaming.recv(65536):
                pass
            streaming.close()
            for kind in ("http", "alarm", "audioin", "com1", "com2"):
                with self.subTest(port=kind):
                    with self.assertRaises(ConnectionRefusedError):
                        kdsim.connect(u[kind]).close()
                    with socket.socket() as other:
                        with self.assertRaises(OSError):
                            other.bind(("127.0.0.1", u[kind]))
            self.assertIn("pictures=", sim.command("counters 0"))  # the control channel stays
            sim.command("outage off")
            with kdsim.connect(u["http"]) as s:
                self.assertIn(" 200 ", kdsim.api_request(s, u, "param?system.model")[0])


if __name__ == "__main__":
    result = unittest.main(argv=sys.argv[:1], verbosity=2, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
