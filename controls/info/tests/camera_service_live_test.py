#!/usr/bin/python3
"""The information control against a running tuvo.camera.sorn that merges
two recorders (each a tuvo.camera.maral on a loopback port), and against
one recorder's own tuvo.camera.maral: camera, position and map records
from the service and from the cache file, as the target's suffix asks.

Usage: camera_service_live_test.py <control tests>
Every wait ends on the awaited event; its deadline only catches a hang."""
import os
import subprocess
import sys
import tempfile

TESTS = os.path.abspath(sys.argv[1])
from tuvo_testing import sorn_support as ss
from tuvo_testing.sorn_support import rs  # noqa: E402

GATE = "tuvo.com.kd-113[0]/unit[3]/ch[0]"
MAP = """\t<map>
\t\t<allMapFileName value="all.bmp"/>
\t\t<mapAreaList type="list" class="mapArea"><mapArea type="long" value="0"><no type="long" value="1"/><name value="Hall"/></mapArea></mapAreaList>
\t\t<mapViewList type="list" class="mapView"><mapView type="long" value="0"><name value="East"/><areaNo type="long" value="1"/><areaViewName value=""/>
\t\t\t<mapViewCameraList type="list" class="mapViewCamera"><mapViewCamera type="long" value="0"><cameraNo type="long" value="10"/><positionNo type="long" value="2"/><positionName value=""/><targetNodeName value=""/></mapViewCamera></mapViewCameraList></mapView></mapViewList>
\t\t<mapCameraList type="list" class="mapCamera"><mapCamera type="long" value="0"><no type="long" value="10"/><maralName value="old"/><cameraName value="old"/><targetNode value="tuvo.com.kd-113[1]/unit[3]/ch[0]"/></mapCamera></mapCameraList>
\t\t<pointList type="list" class="point"><point type="long" value="0"><x value="12"/><y value="34"/></point></pointList>
\t</map>
"""


def main():
    temp = tempfile.TemporaryDirectory(prefix="tuvo-info-sorn-")
    started = []
    try:
        started.append(ss.Recorder(temp.name, "rec-1", [
            ss.camera("Gate, north", GATE, GATE, [(1, "Gate view"), (2, "Road")]),
            ss.camera("Entrance", "tuvo.com.kd-109[0]/unit[1]/ch[0]")]))
        started.append(ss.Recorder(temp.name, "rec-2", [ss.camera("Yard", "tuvo.com.kd-109[0]/unit[1]/ch[0]")]))
        sorn = ss.SornRoot(os.path.join(temp.name, "sorn"), setting=MAP)
        started.append(sorn)
        sorn.write_discovery(ss.discovery_cache({1: started[0].port, 2: started[1].port},
                                                [(1, "Maral-16", "READY", "rec-1"), (2, "Maral-16", "READY", "rec-2")]))
        if not sorn.start():
            print("tuvo.camera.sorn did not start")
            return 1
        rs.wait_for("the merged list", lambda: ss.read_cache(sorn.cache) is not None and
                    len(ss.cameras(ss.read_cache(sorn.cache))) == 3)
        rs.wait_for("the server", sorn.listening)
        env = dict(os.environ, TUVO_INFO_SORN_PORT=str(sorn.port), TUVO_INFO_MARAL_PORT=str(started[0].port),
                   TUVO_ROOT=os.path.join(temp.name, "control"))
        run = subprocess.run([TESTS, "--gtest_filter=QelInfoCameraServiceLiveTest.*"], env=env, capture_output=True,
                             text=True, timeout=300)
        print(run.stdout[-6000:], run.stderr[-3000:])
        return 0 if run.returncode == 0 and "[  PASSED  ] 3 tests" in run.stdout else 1
    finally:
        for service in reversed(started):
            service.stop()
        temp.cleanup()


if __name__ == "__main__":
    sys.exit(main())
