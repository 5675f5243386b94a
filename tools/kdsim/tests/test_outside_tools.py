"""Outside tools agree with the simulator: curl sees 200/401/456, ffprobe
decodes the captured picture stream and reads the captured µ-law audio,
tshark dissects the exchange as well-formed HTTP."""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import kdsim
from tuvo_testing.capture import LoopbackCapture, capture_refusal


def run(args, timeout=kdsim.HANG):
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout)


@unittest.skipUnless(shutil.which("curl") and shutil.which("ffprobe"), "curl and ffprobe are needed")
class OutsideTools(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = kdsim.Simulator(["model=KD-109 pass=s3cret inputs=1,2,3"]).__enter__()
        cls.unit = cls.sim.units[0]
        cls.base = "http://127.0.0.1:%d/api/" % cls.unit["http"]
        cls.tmp = tempfile.mkdtemp()

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()
        shutil.rmtree(cls.tmp)

    def curl_status(self, url, *extra):
        r = run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", str(kdsim.HANG), *extra, url])
        return r.stdout

    def test_curl_status_codes(self):
        cases = [
            ("param?system.model", ["-u", "admin:s3cret"], "200"),
            ("param?system.model", [], "401"),
            ("param?system.model", ["-u", "admin:wrong"], "401"),
            ("param?system.model", ["-u", "root:s3cret"], "401"),
            ("video?input=4&framerate=5&framesize=320x240", [], "456"),  # input 4 is not encoded
            ("video?input=1&framerate=7&framesize=320x240", [], "400"),  # no device rate
            ("nothing", ["-u", "admin:s3cret"], "404"),
        ]
        for path, extra, want in cases:
            with self.subTest(path=path, extra=extra):
                self.assertEqual(self.curl_status(self.base + path, *extra), want)

    def capture(self, path, done, name):
        """Saves a stream's body until done(body) holds: a count of pictures
        or packets, however long a busy machine takes to deliver them."""
        with kdsim.connect(self.unit["http"]) as s:
            s.sendall(("GET /api/%s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % path).encode())
            data = kdsim.read_until(s, lambda d: b"\r\n\r\n" in d and done(d.split(b"\r\n\r\n", 1)[1]))
        head, body = data.split(b"\r\n\r\n", 1)
        self.assertTrue(head.startswith(b"HTTP/1.1 200 OK"), head)
        out = os.path.join(self.tmp, name)
        with open(out, "wb") as fh:
            fh.write(body)
        return out, body

    def capture_pictures(self, path, count, name):
        return self.capture(path, lambda b: len(kdsim.extract_pictures(b)[0]) >= count, name)

    def test_ffprobe_decodes_the_picture_stream(self):
        for size, w, h in (("320x240", 320, 240), ("vga", 640, 480)):
            with self.subTest(size=size):
                f, body = self.capture_pictures("video?input=2&framerate=10&framesize=" + size, 10,
                                                "video_%s.mjpeg" % size)
                pictures, bad, tail = kdsim.extract_pictures(body)
                self.assertEqual(bad, 0)
                r = run(["ffprobe", "-v", "error", "-f", "mjpeg", "-count_frames", "-select_streams", "v:0",
                         "-show_entries", "stream=width,height,nb_read_frames", "-of", "csv=p=0", f])
                width, height, frames = r.stdout.strip().split(",")
                self.assertEqual((int(width), int(height)), (w, h))
                # Every whole picture decodes; a picture cut at the end of the capture may count too.
                self.assertIn(int(frames), (len(pictures), len(pictures) + 1) if tail else (len(pictures),),
                              r.stdout)

    def test_ffmpeg_decodes_every_picture_without_error(self):
        _, body = self.capture_pictures("video?input=1&framerate=5&framesize=qvga", 1, "strict.mjpeg")
        pictures, _, _ = kdsim.extract_pictures(body)
        one = os.path.join(self.tmp, "one.jpg")
        with open(one, "wb") as fh:
            fh.write(pictures[0])
        r = run(["ffmpeg", "-v", "error", "-xerror", "-i", one, "-f", "null", "-"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")

    def test_ffprobe_reads_the_audio_as_mulaw(self):
        _, body = self.capture("audio?assured=0&lowdelay=1", lambda b: len(kdsim.audio_packets(b)) >= 31,
                               "audio.bin")
        packets = kdsim.audio_packets(body)
        raw = os.path.join(self.tmp, "audio.ulaw")
        with open(raw, "wb") as fh:
            fh.write(b"".join(a for _, a in packets))
        r = run(["ffprobe", "-v", "error", "-f", "mulaw", "-ar", "8000", "-show_entries",
                 "stream=codec_name,sample_rate:format=duration", "-of", "default=nw=1", raw])
        self.assertIn("codec_name=pcm_mulaw", r.stdout)
        self.assertIn("sample_rate=8000", r.stdout)
        duration = float(r.stdout.split("duration=")[1].split()[0])
        self.assertAlmostEqual(duration, len(packets) * 0.064, places=2)

    def pcap_fields(self, pcap, field, display_filter=None):
        """One field of every packet written so far (tshark flushes the file
        as it captures; a record cut at the end is left out)."""
        args = ["tshark", "-r", pcap, "-T", "fields", "-e", field]
        if display_filter:
            args += ["-Y", display_filter]
        return run(args).stdout.split()

    def wait_for(self, what, check):
        deadline = time.monotonic() + kdsim.HANG
        while not check():
            self.assertLess(time.monotonic(), deadline, "waited for " + what)
            time.sleep(0.1)

    @unittest.skipUnless(shutil.which("tshark"), "tshark is needed")
    def test_tshark_sees_well_formed_http(self):
        refusal = capture_refusal()
        if refusal:
            self.skipTest(refusal)
        pcap = os.path.join(self.tmp, "http.pcap")
        port = self.unit["http"]
        # Bounded by its own autostop; normally stopped as soon as the requests are seen.
        cap = LoopbackCapture(port, pcap, 300)
        try:
            if not cap.announced.wait(kdsim.HANG):  # "Capturing on …": tshark has chosen the interface
                self.skipTest("tshark cannot capture here: " + "".join(cap.errors))

            probes = []  # local ports of the probes, left out of the check below

            def probed():  # a bare connection shows when packets reach the file
                with socket.create_connection(("127.0.0.1", port), timeout=kdsim.HANG) as probe:
                    probes.append(probe.getsockname()[1])
                return self.pcap_fields(pcap, "frame.number")

            self.wait_for("the capture to start", probed)
            for extra in (["-u", "admin:s3cret"], []):
                self.curl_status(self.base + "param?system.model&system.status", *extra)
            with kdsim.connect(port) as s:  # the service's own form, two requests on one connection
                kdsim.api_request(s, self.unit, "param?app.key=a/b")
                kdsim.api_request(s, self.unit, "receive?from=network&from.ip=127.0.0.1&from.protocol=tcp_passive"
                                                "&from.ip_translate=on&to=serial(1)")
            self.wait_for("four replies in the capture",
                          lambda: len(self.pcap_fields(pcap, "http.response.code", "http.response")) >= 4)
        finally:
            cap.stop(timeout=kdsim.HANG)
        codes = self.pcap_fields(pcap, "http.response.code", "http.response")
        self.assertEqual(sorted(codes), ["200", "200", "200", "401"])
        # A probe that closes at once may end in a reset, depending on timing;
        # it is ours, not kdsim's, and carries no HTTP.
        not_probes = " && !(tcp.port in {%s})" % " ".join(str(p) for p in probes) if probes else ""
        bad = run(["tshark", "-r", pcap, "-Y", "(_ws.malformed || _ws.expert.severity >= warning)" + not_probes])
        self.assertEqual(bad.stdout.strip(), "", bad.stdout)


if __name__ == "__main__":
    result = unittest.main(argv=sys.argv[:1], verbosity=2, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
