#!/usr/bin/python3
"""tuvo.camera.sorn against recorders of its group, each a tuvo.camera.maral
on a loopback port of its own: the merged list with the group's instance
indexes, "/maralList", the map names carried over, the setting saved and the
cache file exported (checked with xmllint); a recorder added and one
removed; cache mode, a cache that does not import, an idle group member;
and bad inputs (a recorder that does not answer, the same group twice,
entries that take no part, the camera limit).

Every wait ends on the awaited event; its deadline only catches a hang."""
import os
import tempfile
import unittest

from tuvo_testing import sorn_support as ss
from tuvo_testing.sorn_support import cs, rs  # noqa: E402

GATE = "tuvo.com.kd-113[0]/unit[3]/ch[0]"

MAP = """\t<map>
\t\t<mapAreaList type="list" class="mapArea"><mapArea type="long" value="0"><no type="long" value="1"/><name value="Hall"/></mapArea></mapAreaList>
\t\t<mapViewList type="list" class="mapView"><mapView type="long" value="0"><name value="East"/><areaNo type="long" value="1"/><areaViewName value=""/>
\t\t\t<mapViewCameraList type="list" class="mapViewCamera"><mapViewCamera type="long" value="0"><cameraNo type="long" value="10"/><positionNo type="long" value="2"/><positionName value=""/><targetNodeName value=""/></mapViewCamera></mapViewCameraList></mapView></mapViewList>
\t\t<mapCameraList type="list" class="mapCamera">
\t\t\t<mapCamera type="long" value="0"><no type="long" value="10"/><maralName value="old"/><cameraName value="old"/><targetNode value="tuvo.com.kd-113[1]/unit[3]/ch[0]"/></mapCamera>
\t\t\t<mapCamera type="long" value="1"><no type="long" value="11"/><maralName value="kept"/><cameraName value="kept"/><targetNode value="tuvo.com.kd-109[9]/unit[1]/ch[0]"/></mapCamera>
\t\t</mapCameraList>
\t</map>
"""


def entries(*groups):
    return [(g, "Maral-16", "READY", "rec-%d" % g) for g in groups]


class GroupTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory(prefix="tuvo-camera-sorn-")
        cls.recorders = {}
        try:
            cls.recorders[1] = ss.Recorder(cls.temp.name, "rec-1", [
                ss.camera("Entrance", "tuvo.com.kd-109[0]/unit[1]/ch[0]"),
                ss.camera("Gate", GATE, GATE, [(1, "Gate view"), (2, "Road")])])
            cls.recorders[2] = ss.Recorder(cls.temp.name, "rec-2", [ss.camera("Yard", "tuvo.com.kd-109[0]/unit[1]/ch[0]")])
            cls.recorders[3] = ss.Recorder(cls.temp.name, "rec-3", [ss.camera("Dock", "[0]/unit[2]/ch[1]")])
        except BaseException:
            cls.tearDownClass()
            raise
        cls.ports = {g: r.port for g, r in cls.recorders.items()}

    @classmethod
    def tearDownClass(cls):
        for recorder in cls.recorders.values():
            recorder.stop()
        if os.environ.get("TUVO_KEEP"):
            print("kept", cls.temp.name)
            cls.temp._finalizer.detach()
        else:
            cls.temp.cleanup()

    def sorn(self, label, **kwargs):
        root = ss.SornRoot(os.path.join(self.temp.name, label), **kwargs)
        self.addCleanup(root.stop)
        return root

    def wait_cameras(self, root, what, check):
        def ready():
            tree = ss.read_cache(root.cache)
            return tree is not None and check(ss.cameras(tree)) and tree
        return rs.wait_for(what, ready)

    def execute(self, root, command):
        client = rs.Ssp(root.port)
        self.addCleanup(client.close)
        self.assertEqual(client.ask("SSP/1.0 START control.service node=\"tuvo.camera.sorn[0]\"")[0], "OK.START")
        return client.ask("SSP/1.0 EXECUTE control.service command=%s" % command) if command else \
            client.ask("SSP/1.0 EXECUTE control.service")

    def test_1_merge_then_a_recorder_added_and_one_removed(self):
        root = self.sorn("merge", setting=MAP)
        # Group 2 twice, and entries that take no part: group 0, no group,
        # not found, another model.
        listed = entries(1, 2) + [(2, "Maral-16", "READY", "rec-2 again"), (0, "Maral-16", "READY", "zero"),
                                  (None, "Maral-16", "READY", "none"), (3, "Maral-16", "NOT_FOUND", "gone"),
                                  (3, "Tuvo", "READY", "other")]
        root.write_discovery(ss.discovery_cache(self.ports, listed))
        self.assertTrue(root.start())
        rs.wait_for("the server after the first list", root.listening)
        tree = self.wait_cameras(root, "three cameras", lambda c: len(c) == 3)
        self.assertEqual(ss.cameras(tree), [
            ("0", "Entrance", "tuvo.com.kd-109[1]/unit[1]/ch[0]", "1", "rec-1"),
            ("1", "Gate", "tuvo.com.kd-113[1]/unit[3]/ch[0]", "1", "rec-1"),
            ("2", "Yard", "tuvo.com.kd-109[2]/unit[1]/ch[0]", "2", "rec-2")])
        gate = tree.find("cameraList")[1]
        self.assertEqual(gate.find("live/control/targetNode").get("value"), "tuvo.com.kd-113[1]/unit[3]/ch[0]")
        self.assertEqual([(m.find("no").get("value"), m.find("name").get("value"), m.find("ipAddress").get("value"))
                          for m in tree.find("maralList")], [("1", "rec-1", "127.0.0.2"), ("2", "rec-2", "127.0.0.3")])
        # The map names, from the list into the setting and the served tree.
        maps = tree.find("map/mapCameraList")
        self.assertEqual([(m.find("maralName").get("value"), m.find("cameraName").get("value")) for m in maps],
                         [("rec-1", "Gate"), ("kept", "kept")])
        entry = tree.find("map/mapViewList")[0]
        self.assertEqual(entry.find("areaViewName").get("value"), "HallEast")
        view_camera = entry.find("mapViewCameraList")[0]
        self.assertEqual(view_camera.find("positionName").get("value"), "Road")
        self.assertEqual(view_camera.find("targetNodeName").get("value"), "tuvo.com.kd-113[1]/unit[3]/ch[0]")
        settings = list((root.data / "conf").glob("tuvo.camera.sorn_setting.*"))
        self.assertTrue(any(p.suffix == ".cfg" for p in settings), settings)
        self.assertTrue(list((root.data / "log").glob("tuvo.camera.sorn_setting-*")), "the dated setting copy")
        code, errors = ss.xmllint(root.cache)
        self.assertEqual(code, 0, errors)
        self.assertIn("same group twice in the discovery list", root.log())
        copies = len(root.dated_cache_copies())
        self.assertGreaterEqual(copies, 1)

        # updateCamera with nothing changed rebuilds the list but rewrites no file.
        unchanged = root.log().count("cache file unchanged")
        self.assertEqual(self.execute(root, "updateMap")[0], "OK.EXECUTE")
        self.assertEqual(self.execute(root, "updateCamera")[0], "OK.EXECUTE")
        rs.wait_for("the rebuild after updateCamera", lambda: root.log().count("cache file unchanged") > unchanged)
        self.assertEqual(len(root.dated_cache_copies()), copies, "no new dated copy for the same content")

        # Recorder 3 joins; then recorder 2 leaves.
        root.write_discovery(ss.discovery_cache(self.ports, entries(1, 2, 3)))
        self.wait_cameras(root, "recorder 3's camera", lambda c: len(c) == 4 and c[3][2] == "[0]/unit[2]/ch[1]"
                          and c[3][3] == "3")
        root.write_discovery(ss.discovery_cache(self.ports, entries(1, 3)))
        tree = self.wait_cameras(root, "recorder 2 gone", lambda c: len(c) == 3)
        self.assertEqual([c[1] for c in ss.cameras(tree)], ["Entrance", "Gate", "Dock"])
        self.assertEqual([c[0] for c in ss.cameras(tree)], ["0", "1", "2"])
        self.assertEqual(ss.xmllint(root.cache)[0], 0)
        self.assertEqual(root.stop(), 0)

    def test_2_a_recorder_that_does_not_answer_and_the_camera_limit(self):
        root = self.sorn("silent")
        ports = dict(self.ports)
        ports[4] = rs.free_port()  # nobody listens there
        root.write_discovery(ss.discovery_cache(ports, entries(1, 4, 2), limit=1))
        self.assertTrue(root.start())
        # The merge stops at the silent recorder; what came before is served.
        tree = self.wait_cameras(root, "the partial list", lambda c: len(c) == 1)
        self.assertEqual(ss.cameras(tree)[0][1], "Entrance", "one camera per recorder at the limit 1")
        rs.wait_for("the server", root.listening)
        self.assertIn("get cameraList error", root.log())
        self.assertIn("camera limit reached", root.log())
        # Retried: once the recorder is out of the list the merge goes on.
        root.write_discovery(ss.discovery_cache(ports, entries(1, 2), limit=2))
        self.wait_cameras(root, "both recorders", lambda c: [x[1] for x in c] == ["Entrance", "Gate", "Yard"])

    def test_3_cache_mode_serves_the_cache_and_a_bad_cache_falls_back(self):
        good = self.sorn("cached", setting='\t<serviceInfo><cameraInfoFromCache type="bool" value="true"/>'
                                           '</serviceInfo>\n')
        cached = ('<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values><cameraList type="list" class="camera">'
                  '<camera type="long" value="0"><name value="Cached"/></camera></cameraList>'
                  '<maralList type="list" class="maral"/></values>\r\n')
        good.cache.write_bytes(cached.encode())
        self.assertTrue(good.start())
        rs.wait_for("the server from the cache", good.listening)
        self.assertIn("camera list from the cache file", good.log())
        self.assertEqual(self.execute(good, "updateCamera")[0], "OK.EXECUTE")
        self.assertEqual(good.cache.read_bytes(), cached.encode(), "the cached list stays")
        self.assertNotIn("loadDiscoveryInfo", good.log())
        self.assertEqual(self.execute(good, None)[0], "ERROR.EXECUTE")
        self.assertEqual(self.execute(good, "other")[0], "ERROR.EXECUTE")

        bad = self.sorn("badcache", setting='\t<serviceInfo><cameraInfoFromCache type="bool" value="true"/>'
                                           '</serviceInfo>\n')
        bad.cache.write_bytes(b"<values><cameraList><camera>")
        bad.write_discovery(ss.discovery_cache(self.ports, entries(2)))
        self.assertTrue(bad.start())
        self.wait_cameras(bad, "the merged list in place of the bad cache", lambda c: [x[1] for x in c] == ["Yard"])
        self.assertIn("tuvo.camera.sorn_cache import error", bad.log())

    def test_4_an_idle_group_member_writes_its_cache_and_never_serves(self):
        root = self.sorn("member", group=2)
        root.write_discovery(ss.discovery_cache(self.ports, entries(1, 2)))
        self.assertTrue(root.start())
        rs.wait_for("the member's cache file", lambda: ss.read_cache(root.cache) is not None)
        rs.wait_for("the member's record", lambda: "group member: no merge" in root.log())
        self.assertEqual(ss.xmllint(root.cache)[0], 0)
        self.assertEqual(ss.cameras(ss.read_cache(root.cache)), [])
        self.assertFalse(root.listening())
        self.assertNotIn("Service Start", root.log())
        self.assertEqual(root.stop(), 0)

    def test_5_local_mode_copies_its_own_recorder_unchanged(self):
        root = self.sorn("local", group=0)
        root.write_discovery(ss.discovery_cache({0: self.ports[1]}, [], own_group=0))
        self.assertTrue(root.start())
        tree = self.wait_cameras(root, "the recorder's own list", lambda c: len(c) == 2)
        self.assertEqual(ss.cameras(tree), [
            ("0", "Entrance", "tuvo.com.kd-109[0]/unit[1]/ch[0]", "0", "sorn-unit"),
            ("1", "Gate", GATE, "0", "sorn-unit")])
        self.assertEqual([(m.find("no").get("value"), m.find("ipAddress").get("value"))
                          for m in tree.find("maralList")], [("0", "localhost")])
        rs.wait_for("the server", root.listening)


if __name__ == "__main__":
    unittest.main()
