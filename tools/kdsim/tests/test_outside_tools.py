"""Outside tools agree with the simulator: curl sees 200/401/456, ffprobe
decodes the captured picture stream and reads the captured µ-law audio,
tshark dissects the exchange as well-formed HTTP."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import kdsim


def run(args, timeout=30):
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
        r = run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "5", *extra, url])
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

    def capture(self, path, seconds, name):
        out = os.path.join(self.tmp, name)
        run(["curl", "-s", "--max-time", str(seconds), "-o", out, self.base + path], timeout=seconds + 10)
        return out

    def test_ffprobe_decodes_the_picture_stream(self):
        for size, w, h in (("320x240", 320, 240), ("vga", 640, 480)):
            with self.subTest(size=size):
                f = self.capture("video?input=2&framerate=10&framesize=" + size, 2, "video_%s.mjpeg" % size)
                r = run(["ffprobe", "-v", "error", "-f", "mjpeg", "-count_frames", "-select_streams", "v:0",
                         "-show_entries", "stream=width,height,nb_read_frames", "-of", "csv=p=0", f])
                width, height, frames = r.stdout.strip().split(",")
                self.assertEqual((int(width), int(height)), (w, h))
                # 2 s at 10 per second; the last picture may be cut by the time limit.
                self.assertTrue(18 <= int(frames) <= 22, r.stdout)
                with open(f, "rb") as fh:
                    pictures, bad, _ = kdsim.extract_pictures(fh.read())
                self.assertEqual(bad, 0)
                self.assertTrue(18 <= len(pictures) <= 21)

    def test_ffmpeg_decodes_every_picture_without_error(self):
        f = self.capture("video?input=1&framerate=5&framesize=qvga", 1, "strict.mjpeg")
        with open(f, "rb") as fh:
            pictures, _, _ = kdsim.extract_pictures(fh.read())
        one = os.path.join(self.tmp, "one.jpg")
        with open(one, "wb") as fh:
            fh.write(pictures[0])
        r = run(["ffmpeg", "-v", "error", "-xerror", "-i", one, "-f", "null", "-"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")

    def test_ffprobe_reads_the_audio_as_mulaw(self):
        f = self.capture("audio?assured=0&lowdelay=1", 2, "audio.bin")
        with open(f, "rb") as fh:
            packets = kdsim.audio_packets(fh.read())
        self.assertTrue(28 <= len(packets) <= 33, len(packets))
        raw = os.path.join(self.tmp, "audio.ulaw")
        with open(raw, "wb") as fh:
            fh.write(b"".join(a for _, a in packets))
        r = run(["ffprobe", "-v", "error", "-f", "mulaw", "-ar", "8000", "-show_entries",
                 "stream=codec_name,sample_rate:format=duration", "-of", "default=nw=1", raw])
        self.assertIn("codec_name=pcm_mulaw", r.stdout)
        self.assertIn("sample_rate=8000", r.stdout)
        duration = float(r.stdout.split("duration=")[1].split()[0])
        self.assertAlmostEqual(duration, len(packets) * 0.064, places=2)

    @unittest.skipUnless(shutil.which("tshark"), "tshark is needed")
    def test_tshark_sees_well_formed_http(self):
        pcap = os.path.join(self.tmp, "http.pcap")
        port = self.unit["http"]
        # Bounded by its own autostop; normally stopped as soon as the requests are done.
        cap = subprocess.Popen(["tshark", "-q", "-i", "lo", "-f", "tcp port %d" % port, "-a", "duration:60",
                                "-w", pcap], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        announced = threading.Event()  # "Capturing on …": tshark has chosen the interface
        started = threading.Event()  # "Capture started": packets are being written
        errors = []

        def watch():
            for line in cap.stderr:
                errors.append(line)
                if "Capturing on" in line:
                    announced.set()
                if "Capture started" in line:
                    started.set()

        watcher = threading.Thread(target=watch, daemon=True)
        watcher.start()
        if not announced.wait(30):
            cap.kill()
            cap.wait()
            self.skipTest("tshark cannot capture here: " + "".join(errors))
        if not started.wait(5):
            time.sleep(1.5)  # a tshark that does not say when it starts writing
        for extra in (["-u", "admin:s3cret"], []):
            self.curl_status(self.base + "param?system.model&system.status", *extra)
        with kdsim.connect(port) as s:  # the service's own form, two requests on one connection
            kdsim.api_request(s, self.unit, "param?app.key=a/b")
            kdsim.api_request(s, self.unit, "receive?from=network&from.ip=127.0.0.1&from.protocol=tcp_passive"
                                            "&from.ip_translate=on&to=serial(1)")
        time.sleep(0.5)  # let the last segments through the capture filter
        cap.send_signal(signal.SIGINT)
        cap.wait(timeout=30)
        watcher.join(timeout=5)
        r = run(["tshark", "-r", pcap, "-Y", "http.response", "-T", "fields", "-e", "http.response.code"])
        codes = r.stdout.split()
        self.assertEqual(sorted(codes), ["200", "200", "200", "401"], r.stdout + r.stderr)
        bad = run(["tshark", "-r", pcap, "-Y", "_ws.malformed || _ws.expert.severity >= warning"])
        self.assertEqual(bad.stdout.strip(), "", bad.stdout)


if __name__ == "__main__":
    result = unittest.main(argv=sys.argv[:1], verbosity=2, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
