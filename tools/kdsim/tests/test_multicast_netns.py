"""Multicast pictures as RTP datagrams, only inside a network namespace made
for this test (all loopback); outside one kdsim refuses to send them."""
import json
import os
import subprocess
import sys
import unittest

import kdsim

GROUP, PORT = "239.255.42.1", 5004

# Joins the group and says so (the sender starts only then, so that no
# datagram goes out before anyone listens, however slow the start), then
# listens until the sequence number has wrapped and 16 pictures have ended
# (marked datagrams), however long that takes; the deadline only catches a
# sender that stopped.
RECEIVER = r"""
import json, socket, struct, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("", %d))
s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, struct.pack("4s4s", socket.inet_aton("%s"), socket.inet_aton("127.0.0.1")))
s.settimeout(0.2)
print("joined", flush=True)
got, marked, wrapped, deadline = [], 0, False, time.monotonic() + %d
while time.monotonic() < deadline and not (wrapped and marked >= 16):
    try:
        d = s.recv(65536)
    except socket.timeout:
        continue
    got.append(d.hex())
    marked += (d[1] & 0x80) != 0
    wrapped = wrapped or (d[2] == 0 and d[3] == 0)
print(json.dumps(got))
""" % (PORT, GROUP, kdsim.HANG)


def assemble(datagrams):
    """Puts pictures together the way the multicast stream object does: by
    sequence number, from a packet starting FF D8 FF E0 to a marked one."""
    packets = {}
    for d in datagrams:
        seq = (d[2] << 8) | d[3]
        packets[seq] = (bool(d[1] & 0x80), d[12:])
    seqs = list(packets)
    pictures, current, prev = [], None, None
    for seq in seqs:  # arrival order on loopback is sending order
        last, data = packets[seq]
        if data.startswith(b"\xff\xd8\xff\xe0"):
            current = bytearray(data)
        elif current is not None and prev is not None and seq == (prev + 1) % 65536:
            current += data
        else:
            current = None
        prev = seq
        if last and current is not None:
            pictures.append(bytes(current))
            current = None
    return pictures, seqs


class MulticastInNamespace(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ns = "kdsim-test-%d" % os.getpid()
        r = subprocess.run(["ip", "netns", "add", cls.ns], capture_output=True, text=True)
        if r.returncode != 0:
            raise unittest.SkipTest("cannot make a network namespace here: " + r.stderr.strip())
        for cmd in (["link", "set", "lo", "up"], ["link", "set", "lo", "multicast", "on"],
                    ["route", "add", "224.0.0.0/4", "dev", "lo"]):
            subprocess.run(["ip", "-n", cls.ns, *cmd], check=True)

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["ip", "netns", "del", cls.ns], check=False)

    def test_pictures_arrive_whole_with_marker_and_wrapping_sequence(self):
        unit = "model=KD-109 mcast=%s:%d mcast_fps=10 mcast_seq=65500 framesize=320x240" % (GROUP, PORT)
        receiver = subprocess.Popen(["ip", "netns", "exec", self.ns, "/usr/bin/python3", "-c", RECEIVER],
                                    stdout=subprocess.PIPE, text=True)
        self.addCleanup(receiver.wait)
        self.addCleanup(receiver.kill)
        self.assertEqual(receiver.stdout.readline().strip(), "joined")
        with kdsim.Simulator([unit], prefix=["ip", "netns", "exec", self.ns]) as sim:
            out, _ = receiver.communicate(timeout=2 * kdsim.HANG)
            sent = sim.counters(0)["mcast_pictures"]
        datagrams = [bytes.fromhex(h) for h in json.loads(out)]
        pictures, seqs = assemble(datagrams)
        self.assertGreaterEqual(len(pictures), 15, (len(datagrams), sent))
        self.assertIn(0, seqs)  # the sequence wrapped from 65535 to 0 during the run
        for p in pictures:
            declared = int(p[p.index(b"size = ") + 7:].split(b";")[0])
            self.assertEqual(declared, len(p))
            self.assertEqual(p[-2:], b"\xff\xd9")

    def test_refused_outside_a_namespace(self):
        r = subprocess.run([os.environ["KDSIM_BIN"], "--max-seconds", "5", "--unit",
                            "model=KD-109 mcast=%s:%d" % (GROUP, PORT)], capture_output=True, text=True,
                           timeout=kdsim.HANG)
        self.assertEqual(r.returncode, 1)
        self.assertIn("multicast is sent only inside a network namespace", r.stderr)


if __name__ == "__main__":
    result = unittest.main(argv=sys.argv[:1], verbosity=2, exit=False).result
    if result.wasSuccessful() and len(result.skipped) == result.testsRun:
        print(result.skipped[0][1])
        sys.exit(77)
    sys.exit(0 if result.wasSuccessful() else 1)
