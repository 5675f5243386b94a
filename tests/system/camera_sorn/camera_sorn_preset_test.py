#!/usr/bin/python3
"""Preset moves of tuvo.camera.sorn: an event of the master event log (a raw
socket that answers with literal bytes) naming an area and a view moves that
view's cameras to their presets through tuvo.com.kd-109, seen in kdsim's
request log; entries without a preset number, or with -1, are skipped, and
events naming no area or an unknown view move nothing. The service runs in
cache mode, so its server opens from the cache file alone.

Every wait ends on the awaited event; its deadline only catches a hang."""
import os
import pathlib
import tempfile
import unittest

from tuvo_testing.peer_double import PeerDouble
from tuvo_testing import sorn_support as ss
from tuvo_testing.sorn_support import cs, rs  # noqa: E402

GATE = "tuvo.com.kd-113[0]/unit[3]/ch[0]"
MOVE = "http 3 GET /api/param?camera.motion.pan.speed"

SETTING = """\t<serviceInfo><cameraInfoFromCache type="bool" value="true"/></serviceInfo>
\t<map>
\t\t<mapViewList type="list" class="mapView"><mapView type="long" value="0"><name value="Front"/><areaNo type="long" value="1"/><areaViewName value="Ground floorFront"/>
\t\t\t<mapViewCameraList type="list" class="mapViewCamera">
\t\t\t\t<mapViewCamera type="long" value="0"><cameraNo type="long" value="1"/><positionNo type="long" value="-1"/><targetNodeName value="%(gate)s"/></mapViewCamera>
\t\t\t\t<mapViewCamera type="long" value="1"><cameraNo type="long" value="1"/><targetNodeName value="%(gate)s"/></mapViewCamera>
\t\t\t\t<mapViewCamera type="long" value="2"><cameraNo type="long" value="1"/><positionNo type="long" value="2"/><targetNodeName value="%(gate)s"/></mapViewCamera>
\t\t\t\t<mapViewCamera type="long" value="3"><cameraNo type="long" value="1"/><positionNo value="1"/><targetNodeName value="%(gate)s"/></mapViewCamera>
\t\t\t</mapViewCameraList></mapView></mapViewList>
\t</map>
""" % {"gate": GATE}

CACHE = ('<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values><cameraList type="list" class="camera">'
         '<camera type="long" value="0"><name value="Gate"/><live><video><targetNode value="%s"/></video></live>'
         '</camera></cameraList></values>\r\n' % GATE)


class PresetTest(unittest.TestCase):
    def setUp(self):
        temp = tempfile.TemporaryDirectory(prefix="tuvo-camera-sorn-preset-")
        self.addCleanup(temp.cleanup)
        root = pathlib.Path(temp.name)
        self.kdsim = rs.Kdsim(root, "pw-" + os.urandom(6).hex(), traffic=True)
        self.addCleanup(self.kdsim.stop)
        self.master = PeerDouble(answered=None)  # tuvo.eventlog.master: every request answered OK
        self.addCleanup(self.master.close)
        self.sorn = ss.SornRoot(root, group=0, model="Tuvo", setting=SETTING)
        device_port = rs.free_port()
        rs.install_configuration(root, self.kdsim, device_port, rs.free_port())
        cs.install_registry(root, {27120: device_port})
        # One service list for all: the registry's, with the sorn and the master event log.
        listing = root / "opt/tuvo/conf/tuvo.discovery_config.xml"
        text = listing.read_bytes().decode("cp932")
        extra = ('<_service><name value="%s"/><group type="long" value="0"/><ip value="127.0.0.1"/>'
                 '<port type="long" value="%d"/></_service>')
        text = text.replace("</serviceList>", extra % ("tuvo.camera.sorn", self.sorn.port) +
                            extra % ("tuvo.eventlog.master", self.master.port) + "</serviceList>")
        listing.write_bytes(text.encode("cp932"))
        self.sorn.cache.write_bytes(CACHE.encode())
        self.device = rs.Service(rs.DEVICE, root, "device")
        self.addCleanup(self.device.stop)
        self.assertTrue(self.device.ready(), "the device service did not start")
        self.addCleanup(self.sorn.stop)
        self.assertTrue(self.sorn.start())

    def moves(self):
        with open(self.kdsim.traffic, encoding="utf-8") as f:
            return [line.split()[3] for line in f if line.startswith(MOVE)]

    def test_an_event_naming_a_view_moves_its_cameras_to_their_presets(self):
        rs.wait_for("the server from the cache file", self.sorn.listening)
        start = rs.wait_for("the subscription at the master event log", lambda: self.master.params("START"))[-1]
        self.assertEqual(start.get("name"), "event")
        self.assertIn("getLog", start.get("node", ""))
        # Handled in arrival order: the first two move nothing.
        self.master.report('name=event AreaName="" ViewName=Front')
        self.master.report('name=event AreaName=Nowhere ViewName=Front')
        self.master.report('name=event AreaName="Ground floor" ViewName=Front AlarmString=ALARM_1')
        moves = rs.wait_for("two preset moves", lambda: len(self.moves()) >= 2 and self.moves())
        self.assertEqual(len(moves), 2, moves)
        self.assertIn("camera.motion.pan=90.00", moves[0], "preset 2 (Road) first, in list order")
        self.assertIn("camera.motion.pan=123.45&camera.motion.tilt=1.00&camera.motion.zoom=75.00", moves[1])
        # Entries with -1 or without a number were passed over, nothing else moved.
        self.assertEqual(self.sorn.stop(), 0)
        self.assertEqual(len(self.moves()), 2)


if __name__ == "__main__":
    unittest.main()
