"""The audio controls against tuvo.com.kd-109 and kdsim.

Player: the unit's 440 Hz tone reaches the player through the device
service; what the virtual output played is measured by sox (frequency and
level against sox's measure of kdsim's own tone). Sender: a WAV file made
by sox is the microphone; kdsim's recording of the unit's audio input holds
its µ-law, byte for byte, as the reference encoder computes it (written out
here from the encoding rule, not taken from the control).

usage: live_audio_test.py G711_TESTS G711IN_TESTS   (TUVO_BUILD names the build folder)
"""
import re
import shutil
import subprocess
import sys
import unittest

import kd109_live_streams_test as kd  # noqa: E402

G711_TESTS = sys.argv.pop(1) if len(sys.argv) > 1 else ""
G711IN_TESTS = sys.argv.pop(1) if len(sys.argv) > 1 else ""


def run_tests(program, pattern, **env):
    return kd.run_control_tests(program, pattern, kd.HANG * 3, **env)


def sox_stat(*args):
    """sox's stat of a sound: {'RMS amplitude': ..., 'Rough frequency': ...}."""
    run = subprocess.run(["sox", *args, "-n", "stat"], capture_output=True, text=True, timeout=kd.HANG)
    values = {}
    for line in run.stderr.splitlines():
        m = re.match(r"(.+?):\s+(-?[0-9.]+)$", line.strip())
        if m:
            values[re.sub(r"\s+", " ", m.group(1))] = float(m.group(2))
    return values


def mulaw(sample):
    """The reference µ-law encoder: 14 bits, bias 33, eight segments."""
    value = ((~sample) >> 2) if sample < 0 else (sample >> 2)
    value = min(value + 33, 8191)
    segment, rest = 1, value >> 6
    while rest:
        segment, rest = segment + 1, rest >> 1
    code = (8 - segment) * 16 + (15 - ((value >> segment) & 15))
    return code + 128 if sample >= 0 else code


@unittest.skipUnless(shutil.which("sox") and shutil.which("ffmpeg"), "sox or ffmpeg is not installed")
class LiveAudio(kd.LiveService, unittest.TestCase):
    def setUp(self):
        self.start_live_service("g711-live-")

    def test_the_player_plays_the_units_tone(self):
        out = self.dir / "out"
        out.mkdir()
        run = run_tests(G711_TESTS, "TuvoG711LiveTest.*", TUVO_G711_LIVE_PORT=str(self.port),
                        TUVO_G711_LIVE_OUT=str(out), TUVO_ROOT=str(self.dir / "client"))
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("[  PASSED  ] 1 test", run.stdout, "the live test must not be skipped")
        played = sox_stat(str(out / "played.wav"))
        source = sox_stat("-t", "ul", "-r", "8000", "-c", "1", str(kd.MEDIA / "sine.ulaw"))
        print("played:", played, "\nkdsim's tone:", source)
        self.assertAlmostEqual(played["Rough frequency"], 440, delta=440 * 0.03)
        self.assertAlmostEqual(played["RMS amplitude"], source["RMS amplitude"], delta=source["RMS amplitude"] * 0.03)

    def test_the_sender_reaches_the_units_audio_input(self):
        wav = self.dir / "speech.wav"
        subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", "-b", "16", str(wav), "synth", "2", "sine", "600-1400",
                        "vol", "0.6"], check=True, timeout=kd.HANG)
        record = self.sim.record / "audio_in_unit1.ulaw"
        run = run_tests(G711IN_TESTS, "TuvoG711InLiveTest.*", TUVO_G711IN_LIVE_PORT=str(self.port),
                        TUVO_G711IN_LIVE_WAV=str(wav), TUVO_G711IN_LIVE_RECORD=str(record),
                        TUVO_ROOT=str(self.dir / "client"))
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("[  PASSED  ] 1 test", run.stdout, "the live test must not be skipped")
        data = wav.read_bytes()
        pcm = data[data.index(b"data") + 8:]
        samples = [int.from_bytes(pcm[i:i + 2], "little", signed=True) for i in range(0, len(pcm) - 1, 2)]
        expected = bytes(mulaw(s) for s in samples)
        kd.wait_for("kdsim recorded the file", lambda: expected in record.read_bytes())


if __name__ == "__main__":
    unittest.main()
