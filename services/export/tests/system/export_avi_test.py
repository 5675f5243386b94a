#!/usr/bin/python3
"""tuvo.export.avi spoken to in raw SSP, driving a real tuvo.play over a
recording written by the recording store's own writer: one camera (JPEG
pictures of an odd size, some progressive, the first with an EXIF thumbnail
of another size) at 10 pictures/s and two sound channels for 12 s, nothing
recorded between 4 s and 6 s, the second channel only before that. The
files are read by ffprobe, ffmpeg and mediainfo.

usage: export_avi_test.py TUVO_EXPORT_AVI TUVO_PLAY FIXTURE_WRITER SSP_RAW_DIR"""
import calendar
import glob
import hashlib
import json
import math
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

EXPORT = os.path.abspath(sys.argv.pop(1))
PLAY = os.path.abspath(sys.argv.pop(1))
WRITER = os.path.abspath(sys.argv.pop(1))
REG = os.path.abspath(sys.argv.pop(1))
from tuvo_testing.service import ServiceInstance
from tuvo_testing.ssp_raw import Reader, request
from tuvo_testing.tcp_relay import RecordingRelay

HANG = 120  # seconds; only catches hangs
START = "20260417100000000"
CAMERA = "tuvo.com.kd-109[0]/unit[1]/ch[1]"
AUDIO = ["tuvo.com.kd-109[0]/unit[1]/audio[1]", "tuvo.com.kd-109[0]/unit[1]/audio[2]"]
SILENCE = {0xFF, 0x7E, 0xFE, 0x7D, 0xFD, 0x7C, 0xFB}
TOOLS = ("ffprobe", "ffmpeg", "mediainfo", "jpegtran")


def ms(text):
    fields = (int(text[0:4]), int(text[4:6]), int(text[6:8]), int(text[8:10]), int(text[10:12]), int(text[12:14]))
    return calendar.timegm(fields + (0, 0, 0)) * 1000 + int(text[14:17])


def text(milliseconds):
    seconds, rest = divmod(milliseconds, 1000)
    return time.strftime("%Y%m%d%H%M%S", time.gmtime(seconds)) + "%03d" % rest


T0 = ms(START)


def recorded_frames(rec_dir):
    """{node: {time ms: payload}} read from every .ssa file's index."""
    frames = {}
    for path in sorted(glob.glob(os.path.join(rec_dir, "*", "*", "*.ssa"))):
        with open(path, "rb") as f:
            data = f.read()
        fields = data[:4096].split(b"\0", 1)[0].split(b",")
        count, start = int(fields[1]), int(fields[2])
        for record in data[4096:start].split(b" ")[:count]:
            node, at, size, offset = record.split(b",")
            frame = data[start + int(offset):start + int(offset) + int(size)]
            header_end = frame.index(b"\n", frame.index(b"\n") + 1) + 1
            frames.setdefault(node.decode(), {})[ms(at.decode())] = frame[header_end:]
    return frames


def read_logs(instance):
    text_ = ""
    for path in glob.glob(os.path.join(instance.data, "log", "*")):
        with open(path, errors="replace") as f:
            text_ += f.read()
    return text_


def run(*command):
    return subprocess.run(command, capture_output=True, timeout=HANG)


def make_pictures(folder):
    """Odd-sized JPEGs: the first with an EXIF thumbnail of another size,
    every third progressive."""
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=161x121:rate=10", "-frames:v", "10",
                    "-q:v", "5", os.path.join(folder, "p%02d.jpg")], check=True, timeout=HANG)
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=32x24", "-frames:v", "1",
                    os.path.join(folder, "thumb.jpg")], check=True, timeout=HANG)
    pictures = sorted(glob.glob(os.path.join(folder, "p*.jpg")))
    for i, path in enumerate(pictures):
        if i % 3 == 2:
            progressive = path + ".prog"
            subprocess.run(["jpegtran", "-progressive", "-outfile", progressive, path], check=True, timeout=HANG)
            os.replace(progressive, path)
    with open(os.path.join(folder, "thumb.jpg"), "rb") as f:
        thumbnail = f.read()
    with open(pictures[0], "rb") as f:
        first = f.read()
    # A minimal EXIF block: TIFF header, an empty IFD0, and IFD1 naming the
    # thumbnail JPEG that follows it.
    tiff = (b"II*\0" + (8).to_bytes(4, "little") + (0).to_bytes(2, "little") + (14).to_bytes(4, "little") +
            (2).to_bytes(2, "little") +
            (0x0201).to_bytes(2, "little") + (4).to_bytes(2, "little") + (1).to_bytes(4, "little") +
            (44).to_bytes(4, "little") +
            (0x0202).to_bytes(2, "little") + (4).to_bytes(2, "little") + (1).to_bytes(4, "little") +
            len(thumbnail).to_bytes(4, "little") + (0).to_bytes(4, "little"))
    body = b"Exif\0\0" + tiff + thumbnail
    app1 = b"\xff\xe1" + (len(body) + 2).to_bytes(2, "big") + body
    with open(pictures[0], "wb") as f:
        f.write(first[:2] + app1 + first[2:])
    return pictures


class ExportAviTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        missing = [tool for tool in TOOLS if shutil.which(tool) is None]
        if missing:
            raise unittest.SkipTest("not installed: " + " ".join(missing))
        cls.work = tempfile.TemporaryDirectory(prefix="tuvo-export-")
        cls.rec_dir = os.path.join(cls.work.name, "rec")
        pictures = make_pictures(cls.work.name)
        subprocess.run([WRITER, cls.rec_dir, START, "12", *pictures, "--gap", "4", "6"], check=True,
                       stdout=subprocess.DEVNULL, timeout=HANG)
        cls.recorded = recorded_frames(cls.rec_dir)
        cls.play = cls.start_play()
        cls.extra_root = os.path.join(cls.work.name, "exports")
        cls.outside = os.path.join(cls.work.name, "outside")
        os.makedirs(cls.outside)
        cls.export = cls.start_export(cls.play.port, f'\t<exportRoots value="{cls.extra_root}"/>\r\n')
        cls.avi_root = os.path.join(cls.export.data, "avi")

    @classmethod
    def tearDownClass(cls):
        failures = []
        for instance, name in ((cls.export, "tuvo.export.avi"), (cls.play, "tuvo.play")):
            instance.stop()
            if instance.process.returncode != 0:
                failures.append(f"{name} ended with {instance.process.returncode}: "
                                f"{instance.stderr_text()}")
        cls.work.cleanup()
        if failures:
            raise AssertionError("\n".join(failures))

    @classmethod
    def start_play(cls):
        def files(port):
            return {
                "opt/tuvo/conf/tuvo_config.xml": cls.common_config(),
                "opt/tuvo/conf/tuvo.discovery_config.xml": cls.service_list({"tuvo.play": port}),
                "opt/tuvo/conf/tuvo.play_config.xml":
                    '<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n'
                    f'\t<dataDir value="{cls.rec_dir}"/>\r\n</values>\r\n',
            }
        return ServiceInstance(PLAY, files, prefix="tuvo-play-")

    @classmethod
    def start_export(cls, play_port, extra=""):
        # No stepWait: its default holds. A shorter one let a slow picture's
        # step be followed by the next, the two pictures came together, and
        # the playback's rate control dropped one of them.
        def files(port):
            return {
                "opt/tuvo/conf/tuvo_config.xml": cls.common_config(),
                "opt/tuvo/conf/tuvo.discovery_config.xml":
                    cls.service_list({"tuvo.play": play_port, "tuvo.export.avi": port}),
                "opt/tuvo/conf/tuvo.export.avi_config.xml":
                    '<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n'
                    '\t<requestTimeout type="long" value="1500"/>\r\n'
                    '\t<retryLimit type="long" value="3"/>\r\n' + extra + '</values>\r\n',
                # The export object's DEBUG records: the pictures' spacing it measured.
                "etc/opt/tuvo/registry/software/orvane/tuvo/tuvo.export.avi/log/.values":
                    '"ExportAviServiceObject"=dword:00000006\n',
            }
        # A zone with daylight saving in force on the recording's day: the
        # file names carry local time, the recordings local standard time.
        return ServiceInstance(EXPORT, files, env={"TZ": "Europe/Berlin"}, prefix="tuvo-export-avi-")

    @staticmethod
    def common_config():
        return ('<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n'
                '\t<unit><groupNum type="long" value="0"/></unit>\r\n</values>\r\n')

    @staticmethod
    def service_list(ports):
        entries = "".join(f'\t\t<_service><name value="{name}"/><group type="long" value="0"/>'
                          f'<ip value="127.0.0.1"/><port type="long" value="{port}"/></_service>\r\n'
                          for name, port in ports.items())
        return ('<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n'
                f'\t<serviceList type="list" class="_service">\r\n{entries}\t</serviceList>\r\n</values>\r\n')

    # --- helpers ---------------------------------------------------------------

    def connect(self, instance=None):
        instance = instance or self.export
        sock = socket.create_connection(("127.0.0.1", instance.port), timeout=HANG)
        self.addCleanup(sock.close)
        conn = (sock, Reader(sock), [])
        header = self.ask(conn, "START", "control.export", node="tuvo.export.avi[0]/sequencer")
        self.assertEqual(header["command"], "OK.START")
        return conn

    def ask(self, conn, word, interface="control.export", **params):
        """The answer; REPORTs met on the way are kept in conn[2]."""
        sock, reader, reports = conn
        sock.sendall(request(word, interface, **params))
        while True:
            header, _ = reader.message()
            if header["command"] == "REPORT":
                reports.append(header)
            else:
                return header

    @staticmethod
    def export_params(start, end, prefix="cam1", path="", audio=(), **extra):
        params = {"command": "export", "liveNode": CAMERA, "startTime": text(start), "endTime": text(end),
                  "progress": "true", "path": path, "prefix": prefix}
        for i, node in enumerate(audio):
            params[f"audioNode{i + 1}"] = node
        params.update(extra)
        return params

    def export_request(self, conn, start, end, prefix="cam1", path="", audio=(), **extra):
        return self.ask(conn, "EXECUTE", **self.export_params(start, end, prefix, path, audio, **extra))["command"]

    def rates_until_end(self, conn, finals):
        """The REPORTed (rate, period) pairs up to the `finals`-th rate 100:
        two after a written file (the last picture's and the end's), one
        after any other end."""
        sock, reader, reports = conn
        while sum(r.get("rate") == "100" for r in reports) < finals:
            header, _ = reader.message()
            if header["command"] == "REPORT":
                reports.append(header)
        rates = [(int(r["rate"]), int(r["period"])) for r in reports]
        reports.clear()
        return rates

    def avi_files(self, folder=None):
        return sorted(glob.glob(os.path.join(folder or self.avi_root, "*.avi")))

    def clear(self, folder=None):
        for path in self.avi_files(folder):
            os.remove(path)

    def check_rates(self, pairs, finals=1):
        """The first REPORT 1/60, then rates that never fall with period
        100 - rate (a tick that found nothing new reports the same values
        again), and the end's 100/0 `finals` times."""
        rates = [rate for rate, _ in pairs]
        self.assertEqual(pairs[0], (1, 60), pairs)
        self.assertEqual(pairs[-finals:], [(100, 0)] * finals, pairs)
        self.assertEqual(rates.count(100), finals, pairs)
        middle = rates[1:-finals]
        self.assertEqual(middle, sorted(middle), pairs)
        self.assertTrue(all(pair == (1, 60) or (1 < pair[0] < 100 and pair[1] == 100 - pair[0])
                            for pair in pairs[1:-finals]), pairs)

    # --- tests -----------------------------------------------------------------

    def test_an_export_holds_the_recorded_pictures_and_sound_exactly(self):
        self.clear()
        conn = self.connect()
        end = T0 + 11950
        # The GET goes with the order: it is answered before the first picture.
        sock, reader, _ = conn
        sock.sendall(request("EXECUTE", "control.export", **self.export_params(T0, end, audio=AUDIO)) +
                     request("GET", "control.export", name="rate") + request("GET", "control.export", name="period"))
        answers = []
        while len(answers) < 3:
            header, _ = reader.message()
            if header["command"] == "REPORT":
                conn[2].append(header)
            else:
                answers.append(header)
        self.assertEqual([(a["command"], a.get("value")) for a in answers],
                         [("OK.EXECUTE", None), ("OK.GET", "1"), ("OK.GET", "60")])
        self.check_rates(self.rates_until_end(conn, 2), 2)
        # The seek's picture only gives the picture size: the file begins
        # with the picture after it.
        recorded = sorted((t, p) for t, p in self.recorded[CAMERA].items() if T0 <= t <= end)
        pictures = recorded[1:]
        first, last, n = pictures[0][0], pictures[-1][0], len(pictures)
        files = self.avi_files()
        hour = 3600 * 1000  # daylight saving in force: local time is an hour on
        self.assertEqual([os.path.basename(f) for f in files], [f"cam1_{text(first + hour)}_{text(last + hour)}.avi"])
        avi = files[0]
        scale = (last - first) // (n - 1)

        # The raw headers: dwRate 1000 and dwScale in ms per picture, the
        # announced length, picture size and buffer size, the sound's length.
        with open(avi, "rb") as f:
            raw = f.read(4096)
        strh = [i + 8 for i in range(len(raw)) if raw[i:i + 4] == b"strh"]
        strf = [i + 8 for i in range(len(raw)) if raw[i:i + 4] == b"strf"]
        u32 = lambda at: int.from_bytes(raw[at:at + 4], "little")  # noqa: E731
        self.assertEqual(raw[strh[0]:strh[0] + 8], b"vidsmjpg")
        self.assertEqual([u32(strh[0] + o) for o in (20, 24, 32, 36)], [scale, 1000, n, 161 * 121 * 4 + 1000])
        self.assertEqual(u32(strf[0] + 20), 256000)
        for at in strh[1:]:
            self.assertEqual(raw[at:at + 4], b"auds")
            self.assertEqual([u32(at + o) for o in (20, 24, 32, 36)], [1, 8000, (n * scale * 8192) // 1000, 1024])

        probe = json.loads(run("ffprobe", "-v", "error", "-show_streams", "-of", "json", avi).stdout)["streams"]
        self.assertEqual([(s["codec_type"], s["codec_name"]) for s in probe],
                         [("video", "mjpeg"), ("audio", "pcm_mulaw"), ("audio", "pcm_mulaw")])
        video = probe[0]
        # The size of the picture, not of its EXIF thumbnail.
        self.assertEqual((video["width"], video["height"]), (161, 121))
        # n pictures `scale` ms apart.
        self.assertEqual(video["r_frame_rate"], f"{1000 // math.gcd(1000, scale)}/{scale // math.gcd(1000, scale)}")
        self.assertEqual(int(video["nb_frames"]), n)
        duration_ms = n * scale
        self.assertAlmostEqual(float(video["duration"]), duration_ms / 1000, delta=0.001)
        file_duration = json.loads(run("ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "json",
                                       avi).stdout)["format"]["duration"]
        self.assertAlmostEqual(float(file_duration), duration_ms / 1000, delta=0.001)
        # The sound's announced sample count (the header's), not its bytes.
        announced = n * scale * 8192 // 1000
        self.assertEqual([int(s["nb_frames"]) for s in probe[1:]], [announced, announced])


        # Every recorded picture, in order, byte for byte.
        lines = run("ffmpeg", "-v", "error", "-i", avi, "-map", "0:v", "-c", "copy", "-f", "framemd5", "-").stdout
        md5s = [line.split(b",")[-1].strip().decode() for line in lines.splitlines() if line.startswith(b"0,")]
        self.assertEqual(md5s, [hashlib.md5(p).hexdigest() for _, p in pictures])

        # The sound: the recorded blocks in the order of their recording
        # times, and where one track has fewer blocks than another when a
        # block is written, one whole 512-byte block of quiet noise first.
        expected = self.expected_sound(first, last)
        self.assertLessEqual(abs(len(expected[0]) - len(expected[1])), 512, "the tracks kept within a block")
        for track, wanted in enumerate(expected):
            got = run("ffmpeg", "-v", "error", "-i", avi, "-map", f"0:a:{track}", "-c", "copy", "-f", "mulaw",
                      "-").stdout
            self.assertEqual(len(got), len(wanted), track)
            for i, (byte, want) in enumerate(zip(got, wanted)):
                if (byte not in SILENCE) if want is None else byte != want:
                    self.fail(f"track {track} differs at byte {i}: {got[i - 8:i + 8].hex()} for "
                              f"{[w if w is None else hex(w) for w in wanted[i - 8:i + 8]]}")
        track_bytes = [len(track) for track in expected]
        # The chunks as the file holds them: every sound chunk one whole block.
        chunks = self.movi_chunks(avi)
        self.assertTrue(all(len(payload) == 512 for cid, payload in chunks if cid.endswith(b"wb")))
        self.assertEqual(sum(cid == b"00dc" for cid, _ in chunks), n)
        # ffprobe reads each track as long as its blocks.
        for track in (1, 2):
            probed = json.loads(run("ffprobe", "-v", "error", "-select_streams", f"a:{track - 1}", "-count_packets",
                                    "-show_entries", "stream=nb_read_packets", "-of", "json", avi).stdout)
            self.assertEqual(int(probed["streams"][0]["nb_read_packets"]), track_bytes[track - 1] // 512, track)

        info = json.loads(run("mediainfo", "--Output=JSON", avi).stdout)["media"]["track"]
        kinds = {t["@type"]: t for t in info}
        self.assertAlmostEqual(float(kinds["Video"]["Duration"]), duration_ms / 1000, delta=0.002)
        self.assertAlmostEqual(float(kinds["Video"]["FrameRate"]), 1000 / scale, delta=0.001)
        audio_info = [t for t in info if t["@type"] == "Audio"]
        self.assertEqual(len(audio_info), 2)
        for track, size in zip(audio_info, track_bytes):
            self.assertEqual(int(track["SamplingRate"]), 8000)
            self.assertAlmostEqual(float(track["Duration"]), announced / 8000, delta=0.002)
            self.assertEqual(int(track["StreamSize"]), size)

        # Decoded to the end without a complaint.
        played = run("ffmpeg", "-v", "error", "-i", avi, "-f", "null", "-")
        self.assertEqual((played.returncode, played.stderr), (0, b""))

    def test_pictures_and_sound_stay_in_sync_at_whole_milliseconds_per_picture(self):
        """Before the stretch without recordings: pictures 100 ms apart."""
        self.clear()
        conn = self.connect()
        end = T0 + 3950
        self.assertEqual(self.export_request(conn, T0, end, audio=AUDIO[:1]), "OK.EXECUTE")
        self.check_rates(self.rates_until_end(conn, 2), 2)
        pictures = sorted(t for t in self.recorded[CAMERA] if T0 <= t <= end)[1:]
        first, last, n = pictures[0], pictures[-1], len(pictures)
        scale = (last - first) // (n - 1)
        avi = self.avi_files()[0]
        probe = json.loads(run("ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json",
                               avi).stdout)
        self.assertEqual(probe["streams"][0]["r_frame_rate"], f"{1000 // scale}/1")
        self.assertAlmostEqual(float(probe["format"]["duration"]), n * scale / 1000, delta=0.001)
        # Every picture shows within one picture's time of its recording
        # time; the sound is the recorded blocks one after the other, the
        # first one after the first picture, so with one block every 64 ms
        # each plays within one block (64 ms) of its recording time.
        for k, at in enumerate(pictures):
            self.assertLess(abs(k * scale - (at - first)), scale, k)
        got = run("ffmpeg", "-v", "error", "-i", avi, "-map", "0:a:0", "-c", "copy", "-f", "mulaw", "-").stdout
        blocks = [(t, b) for t, b in sorted(self.recorded[AUDIO[0]].items()) if first <= t <= last]
        self.assertGreater(len(blocks), 40)
        self.assertEqual(got, b"".join(b for _, b in blocks))
        for k, (at_ms, _) in enumerate(blocks):
            self.assertLessEqual(abs(k * 512 - (at_ms - first) * 8), 512, (at_ms, k))
        played = run("ffmpeg", "-v", "error", "-i", avi, "-f", "null", "-")
        self.assertEqual((played.returncode, played.stderr), (0, b""))
        # Ten spacings of 100 ms measured: the writing pass steps at speed 4.
        measured = [line for line in read_logs(self.export).splitlines() if "m_framePeriodMin" in line]
        self.assertTrue(measured and measured[-1].endswith("\t100"), measured[-3:])

    def expected_sound(self, first, last):
        """Per track: recorded byte values, None where quiet noise belongs.
        The blocks come in the order of their recording times (blocks of one
        moment in either order: with equal counts neither pads the other);
        each block written first gives every other track with fewer blocks
        one silence block."""
        tracks = [[], []]
        events = sorted((t, ch) for ch, node in enumerate(AUDIO) for t in self.recorded[node] if first <= t <= last)
        for at_ms, ch in events:
            for other in range(len(tracks)):
                if other != ch and len(tracks[other]) < len(tracks[ch]):
                    tracks[other].extend([None] * 512)
            tracks[ch].extend(self.recorded[AUDIO[ch]][at_ms])
        return tracks

    @staticmethod
    def movi_chunks(path):
        """(id, payload) of every chunk of the movi list, in file order."""
        with open(path, "rb") as f:
            data = f.read()
        at = data.index(b"movi") + 4
        chunks = []
        while data[at:at + 4] != b"idx1":
            size = int.from_bytes(data[at + 4:at + 8], "little")
            chunks.append((data[at:at + 4], data[at + 8:at + 8 + size]))
            at += 8 + size + (size & 1)
        return chunks

    def test_cancel_deletes_the_file_and_acts_only_while_exporting_for_its_own_session(self):
        self.clear()
        conn = self.connect()
        # Cancel while idle: OK, and it does not swallow the next export.
        self.assertEqual(self.ask(conn, "EXECUTE", command="cancel")["command"], "OK.EXECUTE")
        self.assertEqual(self.export_request(conn, T0, T0 + 3000), "OK.EXECUTE")
        self.check_rates(self.rates_until_end(conn, 2), 2)
        self.assertEqual(len(self.avi_files()), 1)
        self.clear()
        # Cancel while writing: the partly written file goes.
        self.assertEqual(self.export_request(conn, T0, T0 + 11950, audio=AUDIO), "OK.EXECUTE")
        sock, reader, reports = conn
        while not any(int(r["rate"]) > 55 for r in reports):
            header, _ = reader.message()
            if header["command"] == "REPORT":
                reports.append(header)
        # tuvo.play is held still until the cancel is answered: the rest of
        # the export takes about as long as a loaded machine may keep this
        # test from sending it.
        self.play.process.send_signal(signal.SIGSTOP)
        try:
            self.assertTrue(self.avi_files(), "the file is written while exporting")
            # Another client cannot end it.
            other = self.connect()
            self.assertEqual(self.ask(other, "EXECUTE", command="cancel")["command"], "ERROR.EXECUTE")
            self.assertTrue(self.avi_files(), "another session's cancel changes nothing")
            self.assertEqual(self.ask(conn, "EXECUTE", command="cancel")["command"], "OK.EXECUTE")
        finally:
            self.play.process.send_signal(signal.SIGCONT)
        self.check_rates(self.rates_until_end(conn, 1))
        self.assertEqual(self.avi_files(), [])

    # Exports need no login: what they leave below the roots is bounded.
    def test_an_export_is_refused_once_the_export_space_is_full(self):
        self.clear()
        conn = self.connect()

        def limit(mib):
            subprocess.run([REG, "set", "SOFTWARE\\Orvane\\Tuvo\\tuvo.export.avi\\conf", "exportSpaceMiB", "dword",
                            str(mib)], env=self.export.env, check=True, timeout=HANG)
        self.addCleanup(limit, 16384)
        os.makedirs(self.avi_root, exist_ok=True)
        filler = os.path.join(self.avi_root, "earlier-export.avi")
        self.addCleanup(lambda: os.path.exists(filler) and os.remove(filler))
        with open(filler, "wb") as f:
            f.write(b"\0" * (1 << 20))
        limit(1)
        self.assertEqual(self.export_request(conn, T0, T0 + 3000), "ERROR.EXECUTE")
        self.assertEqual(self.avi_files(), [filler], "nothing more is written")
        self.assertIn("export space full", read_logs(self.export))
        os.remove(filler)
        self.assertEqual(self.export_request(conn, T0, T0 + 3000), "OK.EXECUTE")
        self.check_rates(self.rates_until_end(conn, 2), 2)

    def test_a_range_no_step_reaches_ends_with_no_frame_and_no_file(self):
        self.clear()
        conn = self.connect()
        # Past the recording: the seek and the steps bring nothing until the
        # play time is past the end. Into folders the request names: with
        # no file they go again.
        self.assertEqual(self.export_request(conn, T0 + 13000, T0 + 13500, path="made/for/it"), "OK.EXECUTE")
        self.check_rates(self.rates_until_end(conn, 1))
        self.assertEqual(self.avi_files(), [])
        self.assertFalse(os.path.exists(os.path.join(self.avi_root, "made")), "the folders made for no file")
        logs = read_logs(self.export)
        self.assertIn("/string/service/export/noFrame", logs)

    def test_a_first_picture_past_the_end_is_exported_alone_at_100_ms(self):
        self.clear()
        conn = self.connect()
        # Nothing recorded from 4 s to 6 s: the seek brings the picture at
        # 6.0 s (the size only), the first step the one at 6.1 s, past the end.
        self.assertEqual(self.export_request(conn, T0 + 4100, T0 + 5900), "OK.EXECUTE")
        self.check_rates(self.rates_until_end(conn, 2), 2)
        at = T0 + 6100
        hour = 3600 * 1000
        files = self.avi_files()
        self.assertEqual([os.path.basename(f) for f in files], [f"cam1_{text(at + hour)}_{text(at + hour)}.avi"])
        with open(files[0], "rb") as f:
            raw = f.read()
        strh = raw.index(b"strh") + 8
        u32 = lambda at_: int.from_bytes(raw[at_:at_ + 4], "little")  # noqa: E731
        self.assertEqual(raw[strh:strh + 8], b"vidsmjpg")
        self.assertEqual((u32(strh + 20), u32(strh + 24)), (100, 1000), "dwScale 100 ms, dwRate 1000")
        self.assertEqual(self.movi_chunks(files[0]), [(b"00dc", self.recorded[CAMERA][at])])
        probe = json.loads(run("ffprobe", "-v", "error", "-show_streams", "-of", "json", files[0]).stdout)["streams"]
        self.assertEqual((probe[0]["r_frame_rate"], int(probe[0]["nb_frames"])), ("10/1", 1))

    def test_a_file_that_cannot_be_made_is_reported_as_new_file_error(self):
        self.clear()
        conn = self.connect()
        # A link where the file would go: refused, and nothing is written
        # through it.
        first = last = T0 + 6100
        hour = 3600 * 1000
        target = os.path.join(self.outside, "through-the-link")
        os.makedirs(self.avi_root, exist_ok=True)
        link = os.path.join(self.avi_root, f"cam1_{text(first + hour)}_{text(last + hour)}.avi")
        os.symlink(target, link)
        self.addCleanup(os.remove, link)
        self.assertEqual(self.export_request(conn, T0 + 4100, T0 + 5900), "OK.EXECUTE")
        self.check_rates(self.rates_until_end(conn, 1))
        self.assertFalse(os.path.exists(target))
        lines = read_logs(self.export).splitlines()
        events = [line for line in lines if "\t/string/service/export/exoprtError\t" in line]
        self.assertTrue(events, "no error event")
        # Key, text and number: the text exactly, the reason not in it.
        self.assertEqual(events[-1].split("\t")[-3:], ["/string/service/export/exoprtError", "new file error", "0"])
        self.assertIn("[ERROR]", events[-1])
        reasons = [line for line in lines if "not a plain file: " in line and line.endswith(os.path.basename(link))]
        self.assertTrue(reasons, "the reason in a record of its own")

    def test_bad_requests_are_refused_and_nothing_is_written_outside(self):
        conn = self.connect()
        inside_link = os.path.join(self.avi_root, "leads-out")
        if not os.path.islink(inside_link):
            os.makedirs(self.avi_root, exist_ok=True)
            os.symlink(self.outside, inside_link)
        cases = [
            {"path": "../.."},
            {"path": self.outside},
            {"path": os.path.join(self.avi_root, "..", "..")},
            {"path": inside_link},
            {"path": os.path.join(inside_link, "new")},
            {"path": "/etc"},
            {"prefix": "../x"},
            {"prefix": "a/b"},
            {"prefix": ".."},
            {"prefix": "a\\b"},
            {"prefix": ""},
            {"liveNode": "no-brackets"},
            {"startTime": "tomorrow"},
            {"startTime": text(T0 + 5000), "endTime": text(T0)},
        ]
        for case in cases:
            params = {"command": "export", "liveNode": CAMERA, "startTime": text(T0), "endTime": text(T0 + 1000),
                      "progress": "true", "path": "", "prefix": "bad"}
            params.update(case)
            self.assertEqual(self.ask(conn, "EXECUTE", **params)["command"], "ERROR.EXECUTE", case)
        for missing in ("liveNode", "startTime", "endTime", "progress", "path", "prefix"):
            params = {"command": "export", "liveNode": CAMERA, "startTime": text(T0), "endTime": text(T0 + 1000),
                      "progress": "true", "path": "", "prefix": "bad"}
            del params[missing]
            self.assertEqual(self.ask(conn, "EXECUTE", **params)["command"], "ERROR.EXECUTE", missing)
        self.assertEqual(self.ask(conn, "EXECUTE")["command"], "ERROR.EXECUTE")
        self.assertEqual(self.ask(conn, "BOGUS")["command"], "ERROR.BOGUS")
        self.assertEqual(os.listdir(self.outside), [])
        # A second export while one runs is refused; the first goes on. The
        # first takes well under a second, less than a loaded machine may
        # need for the second connection: tuvo.play is held still from the
        # first's answer until the second's, so that the first is certainly
        # still running (a step that waits for it is only repeated).
        self.clear(self.extra_root)
        self.assertEqual(self.export_request(conn, T0, T0 + 3000, path=os.path.join(self.extra_root, "cam")),
                         "OK.EXECUTE")
        self.play.process.send_signal(signal.SIGSTOP)
        try:
            other = self.connect()
            self.assertEqual(self.export_request(other, T0, T0 + 3000, prefix="second"), "ERROR.EXECUTE")
        finally:
            self.play.process.send_signal(signal.SIGCONT)
        self.check_rates(self.rates_until_end(conn, 2), 2)
        self.assertEqual(len(self.avi_files(os.path.join(self.extra_root, "cam"))), 1)

    def test_a_size_cut_and_a_playback_that_stops_end_cleanly(self):
        play = self.start_play()
        stopped = False
        export = self.start_export(play.port, '\t<sizeLimit value="250000"/>\r\n')
        try:
            root = os.path.join(export.data, "avi")
            conn = self.connect(export)
            # The size cut: fewer pictures, a valid file, sizeOver.
            self.assertEqual(self.export_request(conn, T0, T0 + 11950), "OK.EXECUTE")
            self.check_rates(self.rates_until_end(conn, 2), 2)
            files = self.avi_files(root)
            self.assertEqual(len(files), 1)
            self.assertLessEqual(os.path.getsize(files[0]), 250000)
            probe = json.loads(run("ffprobe", "-v", "error", "-show_streams", "-of", "json", files[0]).stdout)
            frames = int(probe["streams"][0]["nb_frames"])
            self.assertTrue(10 < frames < 100, frames)
            played = run("ffmpeg", "-v", "error", "-i", files[0], "-f", "null", "-")
            self.assertEqual((played.returncode, played.stderr), (0, b""))
            logs = read_logs(export)
            self.assertIn("/string/service/export/sizeOver", logs)
            os.remove(files[0])
            # tuvo.play stops during the export: it ends (the deadline only
            # catches a hang), leaves no file and takes the next request.
            self.assertEqual(self.export_request(conn, T0, T0 + 11950, audio=AUDIO[:1]), "OK.EXECUTE")
            sock, reader, reports = conn
            while not reports:
                header, _ = reader.message()
                if header["command"] == "REPORT":
                    reports.append(header)
            play.stop()
            stopped = True
            self.check_rates(self.rates_until_end(conn, 1))
            self.assertEqual(self.avi_files(root), [])
            logs = read_logs(export)
            self.assertIn("/string/service/export/exoprtError", logs)
            self.assertEqual(self.ask(conn, "GET", name="rate")["value"], "100")
        finally:
            export.stop()
            if not stopped:
                play.stop()
        self.assertEqual(export.process.returncode, 0, export.stderr_text())

    def test_the_steps_on_the_wire_and_a_report_on_every_tick_that_finds_nothing(self):
        play = self.start_play()
        relay = RecordingRelay(play.port)
        export = self.start_export(relay.port, '\t<stepWait type="long" value="300"/>\r\n')
        try:
            conn = self.connect(export)
            self.assertEqual(self.export_request(conn, T0, T0 + 2950, audio=AUDIO[:1]), "OK.EXECUTE")
            self.check_rates(self.rates_until_end(conn, 2), 2)
            sets = [header["param"] for header in relay.requests("SET", "control.play")]
            seeks = [i for i, params in enumerate(sets) if params.get("command") == "seek"]
            self.assertEqual(len(seeks), 2, sets)
            counting, writing = sets[seeks[0] + 1:seeks[1]], sets[seeks[1] + 1:]
            self.assertEqual(sets[seeks[0]], {"command": "seek", "time": text(T0)})
            self.assertEqual(sets[seeks[1]], {"command": "seek", "time": text(T0 + 100), "sendG711ByStep": "true"})
            # The first counting step names the direction and the speed, the
            # later ones carry the command alone.
            self.assertEqual(counting[0], {"command": "step", "direction": "forward", "speed": "2"})
            self.assertGreaterEqual(len(counting), 29)
            self.assertEqual([params for params in counting[1:] if params != {"command": "step"}], [])
            # Pictures 100 ms apart: speed 100 / 14 = 7, 4; every writing step in full.
            self.assertGreaterEqual(len(writing), 29)
            self.assertEqual([params for params in writing if params != {"command": "step", "direction": "forward",
                                                                          "speed": "4", "sendG711ByStep": "true"}], [])

            # Past the recording's end the steps bring nothing: every tick
            # asks for the play time and REPORTs the progress, grown or not
            # (over ten hours 2.5 s a step moves no percent).
            self.clear(os.path.join(export.data, "avi"))
            self.assertEqual(self.export_request(conn, T0 + 11000, T0 + 10 * 3600 * 1000), "OK.EXECUTE")
            sock, reader, reports = conn
            same = 0
            while same < 3:
                header, _ = reader.message()
                if header["command"] != "REPORT":
                    continue
                same = same + 1 if reports and (reports[-1]["rate"], reports[-1]["period"]) == (
                    header["rate"], header["period"]) else 0
                reports.append(header)
            gets = relay.requests("GET", "control.play")
            self.assertGreaterEqual(len(gets), 3)
            self.assertEqual(self.ask(conn, "EXECUTE", command="cancel")["command"], "OK.EXECUTE")
            self.rates_until_end(conn, 1)
        finally:
            export.stop()
            play.stop()
            relay.close()
        self.assertEqual(export.process.returncode, 0, export.stderr_text())

    def test_progress_observers_get_rate_zero_while_idle(self):
        conn = self.connect()
        header = self.ask(conn, "GET", name="period", observe="true")
        self.assertEqual((header["command"], header["name"]), ("OK.GET", "period"))
        sock, reader, reports = conn
        while len(reports) < 2:
            header, _ = reader.message()
            if header["command"] == "REPORT":
                reports.append(header)
        self.assertEqual({(r["rate"], r["period"]) for r in reports}, {("0", "0")})
        self.assertEqual(self.ask(conn, "GET")["command"], "ERROR.GET")
        self.assertEqual(self.ask(conn, "GET", name="speed")["command"], "ERROR.GET")


if __name__ == "__main__":
    unittest.main()
