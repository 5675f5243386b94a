"""The view control against tuvo.com.kd-109 and kdsim: the control's test
program draws the service's live pictures, saves the received JPEG and
its window's surface; ffmpeg decodes both and they must agree within
JPEG-free tolerance (the surface is the picture copied one to one). And the
control moves a KD-116 camera through the service's control.camera node:
kdsim's traffic log shows the requests that reached the camera.

usage: live_view_test.py CONTROL_TESTS   (TUVO_BUILD names the build folder)
"""
import shutil
import subprocess
import sys
import unittest

import kd109_live_streams_test as kd  # noqa: E402

TESTS = sys.argv.pop(1) if len(sys.argv) > 1 else ""


def import_control_test():
    """The KD-116 camera set-up of the device service's control test (it
    takes its programs from the command line when imported)."""
    saved = sys.argv[:]
    sys.argv = [saved[0], str(kd.SERVICE), str(kd.KDSIM), str(kd.BUILD / "tools/tuvo-ssp/tuvo-ssp"), str(kd.MEDIA)]
    try:
        import kd109_control_test
    finally:
        sys.argv = saved
    return kd109_control_test


kc = import_control_test()


def run_tests(pattern, **env):
    return kd.run_control_tests(TESTS, pattern, kd.HANG * 2, **env)


def rgb(path):
    return subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                          capture_output=True, check=True, timeout=kd.HANG).stdout


@unittest.skipUnless(shutil.which("ffmpeg"), "ffmpeg is not installed")
class LiveView(kd.LiveService, unittest.TestCase):
    def setUp(self):
        self.start_live_service("jpeg-view-live-")

    def test_the_control_draws_the_live_pictures(self):
        out = self.dir / "out"
        out.mkdir()
        run = run_tests("TuvoJpegLiveTest.DrawsTheDeviceServicesPictures", TUVO_JPEG_LIVE_PORT=str(self.port),
                        TUVO_JPEG_LIVE_OUT=str(out))
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("[  PASSED  ] 1 test", run.stdout, "the live test must not be skipped")
        picture, surface = rgb(out / "picture.jpg"), rgb(out / "surface.png")
        self.assertEqual(len(picture), 320 * 240 * 3)
        self.assertEqual(len(surface), len(picture))
        mean = sum(abs(a - b) for a, b in zip(picture, surface)) / len(picture)
        print("mean channel difference between ffmpeg's decoding and the control's surface: %.3f" % mean)
        self.assertLess(mean, 3.0)


class LiveCamera(kc.Kd109ControlTest):
    # Only the set-up of the device service's control test is wanted here.
    test_moves_the_camera_and_reads_the_position_back = None
    test_a_flipped_pin_reaches_the_event_client = None

    def test_the_control_moves_the_camera(self):
        self.start_service()
        run = run_tests("TuvoJpegLiveTest.MovesTheCameraOfTheDeviceService", TUVO_JPEG_LIVE_CAMERA_PORT=str(self.port),
                        TUVO_JPEG_LIVE_TRAFFIC=self.traffic)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("[  PASSED  ] 1 test", run.stdout, "the live test must not be skipped")
        calls = self.api_lines(3)
        self.assertTrue(any("camera.motion.pan=s1178&camera.motion.tilt=s10" in c for c in calls), calls)
        self.assertTrue(any("camera.motion.tilt.mode=up" in c for c in calls), calls)
        self.assertTrue(any("camera.motion.tilt.status=stop" in c for c in calls), calls)


if __name__ == "__main__":
    unittest.main()
