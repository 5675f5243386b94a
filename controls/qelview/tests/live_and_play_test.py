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
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "tests/system"))
try:
    import rec_support as rs  # noqa: E402
except ImportError:
    print("the recording service's test helpers are not here: skipped")
    sys.exit(77)

TESTS = sys.argv.pop(1) if len(sys.argv) > 1 else ""
PLAY = rs.BUILD / "services/play/tuvo.play"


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


@unittest.skipUnless(PLAY.exists() and rs.REC.exists(), "tuvo.play or tuvo.rec is not built")
class LiveAndPlay(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.zone = daylight_zone()
        cls.root = tempfile.mkdtemp(prefix="qelview-live-")
        cls.services = []
        cls.kdsim = None
        try:
            rec_dir = os.path.join(cls.root, "recordings")
            cls.kdsim = rs.Kdsim(cls.root, "pw-qelview")
            cls.device_port, rec_port, cls.play_port = rs.free_port(), rs.free_port(), rs.free_port()
            rs.install_configuration(cls.root, cls.kdsim, cls.device_port, rec_port, rec_dir)
            conf = pathlib.Path(cls.root) / "opt/tuvo/conf"
            listing = (conf / "tuvo.discovery_config.xml").read_bytes().decode("cp932")
            entry = (f'\t\t<_service><name value="tuvo.play"/><group type="long" value="0"/>'
                     f'<ip value="127.0.0.1"/><port type="long" value="{cls.play_port}"/></_service>\r\n')
            (conf / "tuvo.discovery_config.xml").write_bytes(
                listing.replace("\t</serviceList>", entry + "\t</serviceList>").encode("cp932"))
            (conf / "tuvo.play_config.xml").write_bytes(
                ('<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n'
                 f'\t<dataDir value="{rec_dir}"/>\r\n</values>\r\n').encode("cp932"))
            for program, name in ((rs.DEVICE, "device"), (rs.REC, "rec"), (PLAY, "play")):
                service = rs.Service(program, cls.root, name)
                cls.services.append(service)
                if not service.ready():
                    raise AssertionError(f"{name} did not start")
            rs.wait_for("three recording files", lambda: len(rs.ssa_files(rec_dir)) >= 3, timeout=90)
            cls.start = os.path.basename(rs.ssa_files(rec_dir)[1])[:17]
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        codes = [service.stop() for service in reversed(cls.services)]
        if cls.kdsim:
            cls.kdsim.stop()
        shutil.rmtree(cls.root, ignore_errors=True)
        if any(code != 0 for code in codes):
            raise AssertionError(f"a service ended with {codes}")

    def run_tests(self, pattern, **env):
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", TUVO_ROOT=os.path.join(self.root, "viewer"),
                   TUVO_QELVIEW_DEVICE_PORT=str(self.device_port), **env)
        run = subprocess.run([TESTS, "--gtest_filter=" + pattern], env=env, capture_output=True, text=True,
                             timeout=rs.HANG * 4)
        print(run.stdout[-6000:])
        self.assertEqual(run.returncode, 0, run.stderr[-3000:])
        self.assertIn("[  PASSED  ] 1 test", run.stdout)

    def test_pages_of_one_to_twenty_four_live_cameras(self):
        nodes = ",".join(f"tuvo.com.kd-109[0]/unit[1]/ch[{n}]" for n in range(4))
        self.run_tests("QelViewLiveTest.*", TUVO_QELVIEW_LIVE_NODES=nodes)

    def test_cells_play_from_the_local_clock_time(self):
        if self.zone is None:
            self.skipTest("no zone in daylight-saving time now")
        start = clock_text(self.start)
        self.assertNotEqual(start[8:10], self.start[8:10], "the zone's clock is ahead of standard time")
        self.run_tests("QelViewPlayLiveTest.*", TZ=self.zone, TUVO_QELVIEW_PLAY_PORT=str(self.play_port),
                       TUVO_QELVIEW_PLAY_START=start)


if __name__ == "__main__":
    unittest.main()
