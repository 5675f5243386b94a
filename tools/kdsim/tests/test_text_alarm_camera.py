"""The KD-103 and KD-106 as kdsim plays them: the picture request with the
rate alone (mapped rates only), the output pins, and the alarm datagrams
("Alarm1", "Alarm2", "Motion") sent from the unit's own address to the
destination its line or the control channel names."""
import socket
import unittest

import kdsim


class TextAlarmCamera(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.receiver = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        cls.receiver.bind(("127.0.0.1", 0))
        cls.receiver.settimeout(kdsim.HANG)
        target = "127.0.0.1:%d" % cls.receiver.getsockname()[1]
        cls.sim = kdsim.Simulator(["id=0 model=KD-103 addr=127.0.0.33 alarmto=" + target,
                                   "id=1 model=KD-106 addr=127.0.0.34"]).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()
        cls.receiver.close()

    def datagram(self):
        data, sender = self.receiver.recvfrom(65536)
        return data.decode(), sender[0]

    def test_alarms_go_as_text_from_the_units_address(self):
        self.sim.command("pin 0 2 make")
        self.assertEqual(self.datagram(), ("Alarm2", "127.0.0.33"))
        self.sim.command("pin 0 2 break")  # nothing on a break
        self.sim.command("motion 0 1 on")
        self.assertEqual(self.datagram(), ("Motion", "127.0.0.33"))
        self.sim.command("udpalarm 0 <x> alarm1 Alarm1 </x>")
        self.assertEqual(self.datagram(), ("<x> alarm1 Alarm1 </x>", "127.0.0.33"))
        self.assertIn("text_alarms=3", self.sim.command("counters 0"))
        # Unit 1 has no destination until the control channel gives one:
        # its pin changes, nothing is sent.
        self.sim.command("pin 1 1 make")
        with self.assertRaises(RuntimeError):
            self.sim.command("udpalarm 1 Alarm1")
        self.sim.command("alarmto 1 127.0.0.1:%d" % self.receiver.getsockname()[1])
        self.sim.command("pin 1 1 make")
        self.assertEqual(self.datagram(), ("Alarm1", "127.0.0.34"))
        for bad in ("alarmto 1 127.0.0.1", "alarmto 1 nohost:5", "alarmto 1 127.0.0.1:0"):
            with self.assertRaises(RuntimeError, msg=bad):
                self.sim.command(bad)

    def test_pictures_at_the_rates_the_camera_offers(self):
        unit = self.sim.units[0]
        for rate, status in ((15, "200 OK"), (12, "400 Bad Request"), (-30, "200 OK")):
            with self.subTest(rate=rate), kdsim.connect(unit["http"], unit["addr"]) as s:
                s.sendall(("GET /api/video?framerate=%d HTTP/1.1\r\nHost: %s\r\n\r\n" % (rate, unit["addr"])).encode())
                self.assertEqual(kdsim.read_head(s).split(" ", 1)[1], status)
                if status == "200 OK" and rate > 0:
                    _, pictures, bad = kdsim.read_pictures(s, 2)
                    self.assertGreaterEqual(len(pictures), 2)
                    self.assertEqual(bad, 0)

    def test_output_pins(self):
        unit = self.sim.units[1]
        with kdsim.connect(unit["http"], unit["addr"]) as s:
            status, _, body = kdsim.api_request(s, unit, "param?peripheral.output_pin.pin(2).status=make")
            self.assertIn("peripheral.output_pin.pin(2).status&200 OK\r\n", body)
        self.assertEqual(self.sim.state(1)["out2"], "make")


if __name__ == "__main__":
    unittest.main()
