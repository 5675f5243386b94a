#!/usr/bin/python3
"""The camera control against the real services: kdsim behind tuvo.com.kd-109
(reached through a relay that keeps every byte the control sends),
tuvo.camera.maral, tuvo.rec, tuvo.play and tuvo.export.avi, all below one
temporary TUVO_ROOT on free ports. The control's test program runs the
cases (camera_ctrl_live_test.cpp); this script then reads what reached
kdsim and the relay, and the exported AVI with ffprobe.

Usage: camera_ctrl_live_test.py <control tests> <tuvo.play> <tuvo.export.avi>
(TUVO_BUILD names the build folder). Every wait ends on its event; the
deadlines only catch hangs."""
import glob
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

TESTS, PLAY, EXPORT = (os.path.abspath(a) for a in sys.argv[1:4])
TOP = pathlib.Path(__file__).resolve().parents[3]
from tuvo_testing.peer_double import PeerDouble
from tuvo_testing import camera_support as cs
from tuvo_testing.camera_support import rs  # noqa: E402
from tuvo_testing.tcp_relay import RecordingRelay  # noqa: E402


T = 'EXECUTE control.camera command="trigger" id=-1 '
REQUESTS = [T + 'pan="right" speed=5', T + 'pan="stop"', T + 'pan="left" speed=5', T + 'pan="stop"',
            T + 'tilt="up" speed=0', T + 'tilt="stop"', T + 'zoom="tele" speed=10', T + 'zoom="stop"',
            T + 'iris="open" speed=10', T + 'focus="near" speed=5', T + 'focus="stop"',
            'SET control.camera name="position" num=1', 'SET control.camera name="position" num=0',
            'SET control.camera name="function" alarmOut="1"', 'SET control.camera name="function" alarmOut="0"',
            T + 'pan="right" speed=5']
P = "/api/param?"
AT_KDSIM = [P + "camera.motion.pan.mode=right&camera.motion.pan.speed=70", P + "camera.motion.pan.status=start",
            P + "camera.motion.pan.status=stop",
            P + "camera.motion.pan.mode=left&camera.motion.pan.speed=70", P + "camera.motion.pan.status=start",
            P + "camera.motion.pan.status=stop",
            P + "camera.motion.tilt.mode=up&camera.motion.tilt.speed=20", P + "camera.motion.tilt.status=start",
            P + "camera.motion.tilt.status=stop",
            P + "camera.motion.zoom.mode=in&camera.motion.zoom.speed=100", P + "camera.motion.zoom.status=start",
            P + "camera.motion.zoom.status=stop",
            # no iris on the KD-113: the device service refuses it
            P + "camera.focus.mode=near&camera.focus.speed=70", P + "camera.focus.status=start",
            P + "camera.focus.status=stop",
            P + "camera.motion.pan.speed=100&camera.motion.tilt.speed=100&camera.motion.zoom.speed=100"
                "&camera.motion.pan=123.45&camera.motion.tilt=1.00&camera.motion.zoom=75.00",
            # alarmOut "1" and "0": the device service's two output pins
            P + "peripheral.output_pin.pin(2).status=make", P + "peripheral.output_pin.pin(1).status=make"]


def give_second_encoder_a_camera(settings):
    """A KP-205 on unit 2's serial line, a camera the registry does not know
    (the sample's second encoder has none): the refused arbitration's case."""
    path = settings / "tuvo.com.kd-109_setting.xml"
    text = path.read_bytes()
    unit2 = text.index(b'<id type="long" value="2"/>')
    empty = b'<serialChList type="list" class="ch"/>'
    at = text.index(empty, unit2)
    serial = (b'<serialChList type="list" class="ch">\r\n\t\t\t\t<ch type="long" value="0"><id type="long" value="0"/>'
              b'<type value="KP-205"/></ch>\r\n\t\t\t</serialChList>')
    path.write_bytes(text[:at] + serial + text[at + len(empty):])


def add_services(conf, entries):
    path = conf / "tuvo.discovery_config.xml"
    text = path.read_bytes().decode("cp932")
    lines = "".join(f'\t\t<_service><name value="{n}"/><group type="long" value="0"/><ip value="127.0.0.1"/>'
                    f'<port type="long" value="{p}"/></_service>\r\n' for n, p in entries)
    path.write_bytes(text.replace("\t</serviceList>", lines + "\t</serviceList>").encode("cp932"))


def main():
    if shutil.which("ffprobe") is None:
        print("ffprobe is not installed")
        return 1
    root = tempfile.mkdtemp(prefix="tuvo-camera-ctrl-")
    kdsim = rs.Kdsim(root, "pw-" + os.urandom(6).hex(), traffic=True)
    events = PeerDouble()
    services, relays = [], []
    try:
        ports = {name: rs.free_port() for name in ("device", "rec", "maral", "play", "export", "dead")}
        rs.install_configuration(root, kdsim, ports["device"], ports["rec"])
        cs.install_registry(root, {27120: ports["device"], 27130: ports["rec"], 27190: ports["maral"],
                                   27150: events.port, 27140: ports["play"]})
        conf = pathlib.Path(root) / "opt/tuvo/conf"
        add_services(conf, [("tuvo.export.avi", ports["export"])])
        give_second_encoder_a_camera(pathlib.Path(root) / "var/opt/tuvo/conf")
        for sample in ("services/play/sample/conf/tuvo.play_config.xml",
                       "services/export/sample/conf/tuvo.export.avi_config.xml"):
            # The sample's folders are the root's, as scripts/run installs it.
            text = (TOP / sample).read_bytes().replace(b"@TUVO_ROOT@", str(root).encode())
            (conf / pathlib.Path(sample).name).write_bytes(text)
        for program, name in ((rs.DEVICE, "device"), (rs.REC, "rec"), (cs.MARAL, "maral"), (PLAY, "play"),
                              (EXPORT, "export")):
            service = rs.Service(program, root, name)
            services.append(service)
            if not service.ready():
                raise AssertionError(name + " did not start")
        relay_log = os.path.join(root, "relay.log")
        relay = RecordingRelay(ports["device"], relay_log)
        rec_log = os.path.join(root, "rec-relay.log")
        rec_relay = RecordingRelay(ports["rec"], rec_log)
        relays += [relay, rec_relay]
        rec_dir = os.path.join(root, "var/opt/tuvo/rec")
        rs.wait_for("four recording files", lambda: len(rs.ssa_files(rec_dir)) >= 4, step=0.2)
        files = rs.ssa_files(rec_dir)
        start, end = os.path.basename(files[1])[:17], os.path.basename(files[-2])[:17]
        env = dict(os.environ, TUVO_LIVE_RELAY_PORT=str(relay.port), TUVO_LIVE_MARAL_PORT=str(ports["maral"]),
                   TUVO_LIVE_DEAD_PORT=str(ports["dead"]), TUVO_LIVE_REC_PORT=str(rec_relay.port),
                   TUVO_LIVE_EXPORT_PORT=str(ports["export"]), TUVO_LIVE_REC_DIR=rec_dir,
                   TUVO_LIVE_RELAY_LOG=relay_log, TUVO_LIVE_EXPORT_START=start, TUVO_LIVE_EXPORT_END=end)
        run = subprocess.run([TESTS, "--gtest_filter=CameraCtrlLiveTest.*"], env=env, capture_output=True, text=True,
                             timeout=600)
        print(run.stdout[-12000:], run.stderr[-3000:])
        assert run.returncode == 0 and "[  PASSED  ] 6 tests" in run.stdout, "the control's cases failed"

        # What the control sent for the request table (the first camera
        # session), read from its bytes on the wire, and what the device
        # service made of it at kdsim (KD-113: speeds on its 0..100 scale).
        sent = open(relay_log, encoding="utf-8", errors="replace").read()
        requests = [line.split(" ", 1)[1] for line in sent.splitlines()
                    if line.startswith("SSP/1.0/") and (" EXECUTE control.camera " in line or " SET control.camera " in line)]
        assert requests[:16] == REQUESTS, "\n".join(requests)
        assert 'START control.camera node="tuvo.com.kd-113[0]/unit[3]/ch[0]" id=-1' in sent  # camera id 4 is -1
        with open(kdsim.traffic, encoding="utf-8") as f:
            traffic = [line.split()[3] for line in f if line.startswith("http 3 GET /api/param?")]
        assert traffic[:len(AT_KDSIM)] == AT_KDSIM, "\n".join(traffic)

        # The emergency recording at the recorder: START, recStart with the
        # first request's values, and at the end SET mode "off" and STOP.
        words = [line.split(" ", 1)[1] for line in open(rec_log, encoding="utf-8").read().splitlines()
                 if line.startswith("SSP/1.0") and " control.rec" in line]
        node = "tuvo.rec[0]/tuvo.com.kd-109[0]/unit[1]/ch[1]"
        assert words.count(f'START control.rec node="{node}" timeout=2000') == 1, words
        ordered = [w for w in words if "mode=" in w or "recStart" in w or w.startswith("STOP")]
        assert ordered == ['EXECUTE control.rec command="recStart" frameRate=5 period=30 preRecord="false"',
                           'SET control.rec mode="off"', "STOP control.rec"], words

        avis = glob.glob(os.path.join(root, "var/opt/tuvo/avi", "ctrl_*.avi"))
        assert len(avis) == 1, avis
        probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_streams", "-of", "json", avis[0]],
                               capture_output=True, text=True, timeout=rs.HANG)
        assert probe.returncode == 0, probe.stderr
        streams = json.loads(probe.stdout)["streams"]
        assert streams[0]["codec_name"] == "mjpeg", streams
        assert int(streams[0]["nb_read_frames"]) >= 5, streams[0]
        print("exported:", avis[0], streams[0]["nb_read_frames"], "frames")
        return 0
    finally:
        for relay in relays:
            relay.close()
        codes = [s.stop() for s in reversed(services)]
        kdsim.stop()
        events.close()
        if os.environ.get("TUVO_KEEP"):
            shutil.copytree(root, os.environ["TUVO_KEEP"], dirs_exist_ok=True, ignore=shutil.ignore_patterns("notify-*"))
        shutil.rmtree(root, ignore_errors=True)
        assert codes == [0] * len(codes), codes


if __name__ == "__main__":
    sys.exit(main())
