#!/usr/bin/python3
"""QelView against the real services, all from their sample
configurations and kdsim: pages of 1 to 24 cells live from tuvo.com.kd-109;
and playback of what tuvo.rec recorded, from tuvo.play, with every program
under a zone that is in daylight-saving time now (Sydney in December, New
York in July): the control's test program asks for the recorded start as
local clock time and must play from there.

usage: live_and_play_test.py CONTROL_TESTS   (TUVO_BUILD names the build folder)
Every wait ends on the awaited event; its deadline only catches a hang."""
import calendar
import os
import subprocess
import sys
import time
import unittest

try:
    import qelview_services as qs  # noqa: E402
except ImportError:
    print("the recording service's test helpers are not here: skipped")
    sys.exit(77)

TESTS = sys.argv.pop(1) if len(sys.argv) > 1 else ""


def daylight_zone():
    """A zone whose clock is one hour ahead of its standard time now."""
    for zone in ("Australia/Sydney", "America/New_York"):
        os.environ["TZ"] = zone
        time.tzset()
        if time.localtime().tm_isdst > 0:
            return zone
    os.environ.pop("TZ")
    time.tzset()
    return None


def clock_text(standard):
    """A local standard time text as the local clock shows it, hint 0."""
    fields = time.strptime(standard[:14], "%Y%m%d%H%M%S")
    moment = calendar.timegm(fields) + time.timezone
    return time.strftime("%Y%m%d%H%M%S", time.localtime(moment)) + "000"


@unittest.skipUnless(qs.built(), "tuvo.play, tuvo.rec or tuvo.com.kd-109 is not built")
class LiveAndPlay(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Before the services start: they run under the zone too.
        cls.zone = daylight_zone()
        cls.services = qs.Services("qelview-live-")

    @classmethod
    def tearDownClass(cls):
        codes = cls.services.stop()
        if any(code != 0 for code in codes):
            raise AssertionError(f"a service ended with {codes}")

    def run_tests(self, pattern, count=1, **env):
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", **self.services.env(), **env)
        run = subprocess.run([TESTS, "--gtest_filter=" + pattern], env=env, capture_output=True, text=True,
                             timeout=600)
        print(run.stdout[-6000:])
        self.assertEqual(run.returncode, 0, run.stderr[-3000:])
        self.assertIn(f"[  PASSED  ] {count} test", run.stdout)

    def test_pages_of_live_cameras(self):
        self.run_tests("QelViewLiveTest.*", count=2)

    def test_cells_play_from_the_local_clock_time(self):
        if self.zone is None:
            self.skipTest("no zone in daylight-saving time now")
        start = clock_text(self.services.start)
        self.assertNotEqual(start[8:10], self.services.start[8:10], "the zone's clock is ahead of standard time")
        self.run_tests("QelViewPlayLiveTest.*", TZ=self.zone, TUVO_QELVIEW_PLAY_START=start)


if __name__ == "__main__":
    unittest.main()
