"""Helpers of the group camera service's system tests: recorders (each a
tuvo.camera.maral below a TUVO_ROOT of its own, on a loopback port), and a
tuvo.camera.sorn root with its configuration, map settings and the
discovery cache file that names the recorders of its group.

Every wait ends on the awaited event; its deadline only catches a hang."""
import os
import pathlib
import socket
import subprocess
import xml.etree.ElementTree as ET

from . import camera_support as cs
from .camera_support import rs

SORN = rs.BUILD / "services/camera-sorn/tuvo.camera.sorn"
REG = rs.BUILD / "tools/tuvo-reg/tuvo-reg"
SORN_SAMPLE = rs.TOP / "services/camera-sorn/sample"


def camera(name, video, control=None, presets=()):
    """One camera element of a recorder's registry."""
    live = '<video><targetNode value="%s"/><framerate type="long" value="5"/></video>' % video
    if control:
        live += '<control><targetNode value="%s"/><type value="KD-113"/></control>' % control
    positions = "".join('<position type="long" value="%d"><id type="long" value="%d"/><name value="%s"/></position>'
                        % (i, number, text) for i, (number, text) in enumerate(presets))
    return ('<camera type="long" value="0"><name value="%s"/><live>%s</live>'
            '<positionList type="list" class="position">%s</positionList></camera>' % (name, live, positions))


class Recorder:
    """tuvo.camera.maral with the given cameras, in its own root."""

    def __init__(self, parent, label, cameras):
        self.root = pathlib.Path(parent) / label
        self.port = rs.free_port()
        setting = '\t<cameraList type="list" class="camera">%s</cameraList>\n' % "".join(cameras)
        cs.install_registry(self.root, {27190: self.port}, setting=setting)
        self.service = rs.Service(cs.MARAL, self.root, "maral")
        if not self.service.ready():
            raise AssertionError("tuvo.camera.maral did not start")

    def stop(self):
        self.service.stop()


def discovery_cache(recorders, entries, limit=None, own_group=1):
    """The discovery cache text: `recorders` maps group -> port of its
    tuvo.camera.maral; `entries` are (group or None, model, status, name)."""
    services = "".join(
        '<_service><name value="tuvo.camera.maral"/><group type="long" value="%d"/><ip value="127.0.0.1"/>'
        '<port type="long" value="%d"/></_service>' % (group, port) for group, port in recorders.items())
    listed = ""
    for group, model, status, name in entries:
        number = '<groupNum type="long" value="%d"/>' % group if group is not None else ""
        listed += ('<discovery><ip value="127.0.0.%d"/><status value="%s"/><name value="%s"/>'
                   '<modelName value="%s"/>%s</discovery>' % ((group or 0) + 1, status, name, model, number))
    unit = '<name value="sorn-unit"/><groupNum type="long" value="%d"/>' % own_group
    if limit is not None:
        unit += '<cameraLimitSorn type="long" value="%d"/>' % limit
    return ('\t<unit>%s</unit>\n\t<serviceList type="list" class="_service">%s</serviceList>\n'
            '\t<discoveryList type="list" class="discovery">%s</discoveryList>\n' % (unit, services, listed))


class SornRoot:
    """A root for tuvo.camera.sorn: its shipped configuration, the unit's
    group and model, its port and the extra services of its list."""

    def __init__(self, root, group=1, model="Maral-16", setting=None, more_services=""):
        self.root = pathlib.Path(root)
        self.port = rs.free_port()
        conf = self.root / "opt/tuvo/conf"
        conf.mkdir(parents=True, exist_ok=True)
        (conf / "tuvo.camera.sorn_config.xml").write_bytes(
            (SORN_SAMPLE / "conf/tuvo.camera.sorn_config.xml").read_bytes())
        cs.write_doc(conf / "tuvo_config.xml", '\t<unit><name value="sorn-unit"/><modelName value="%s"/>'
                     '<groupNum type="long" value="%d"/></unit>\n' % (model, group))
        closed = rs.free_port()  # nobody answers as tuvo.discovery
        cs.write_doc(conf / "tuvo.discovery_config.xml",
                     '\t<serviceList type="list" class="_service">'
                     '<_service><name value="tuvo.camera.sorn"/><group type="long" value="0"/><ip value="127.0.0.1"/>'
                     '<port type="long" value="%d"/></_service>'
                     '<_service><name value="tuvo.discovery"/><group type="long" value="0"/><ip value="127.0.0.1"/>'
                     '<port type="long" value="%d"/></_service>%s</serviceList>\n' % (self.port, closed, more_services))
        self.data = self.root / "var/opt/tuvo"
        (self.data / "conf").mkdir(parents=True, exist_ok=True)
        if setting is not None:
            cs.write_doc(self.data / "conf/tuvo.camera.sorn_setting.xml", setting)
        self.service = None
        # The object's DEBUG records tell when a rebuild has ended.
        subprocess.run([str(REG), "set", "SOFTWARE\\Orvane\\Tuvo\\tuvo.camera.sorn\\log", "CameraSornServiceObject",
                        "dword", "6"], env=dict(os.environ, TUVO_ROOT=str(self.root)), check=True,
                       capture_output=True, timeout=rs.HANG)

    @property
    def cache(self):
        return self.data / "conf/tuvo.camera.sorn_cache.xml"

    def write_discovery(self, body):
        path = self.data / "conf/tuvo.discovery_cache.xml"
        temporary = path.with_suffix(".tmp")
        cs.write_doc(temporary, body)
        os.replace(temporary, path)

    def start(self):
        self.service = rs.Service(SORN, self.root, "sorn")
        return self.service.ready()

    def stop(self):
        return self.service.stop() if self.service else 0

    def log(self):
        return rs.log_text(str(self.root), "tuvo.camera.sorn")

    def listening(self):
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                return True
        except OSError:
            return False

    def dated_cache_copies(self):
        return sorted((self.data / "log").glob("tuvo.camera.sorn_cache-*.xml"))


def read_cache(path):
    """The cache file's tree (ElementTree), or None while it is not there."""
    try:
        data = pathlib.Path(path).read_bytes()
    except FileNotFoundError:
        return None
    text = data.decode("cp932")
    text = text[text.index("?>") + 2:] if text.startswith("<?xml") else text
    try:
        return ET.fromstring(text)
    except ET.ParseError:
        return None  # not a cache of ours (a test's broken one)


def cameras(tree):
    """[(id, name, video node, recorder no, recorder name)] of "/cameraList"."""
    out = []
    for cam in tree.find("cameraList"):
        out.append((cam.get("value"), cam.find("name").get("value"),
                    cam.find("live/video/targetNode").get("value"),
                    cam.find("maral/no").get("value"), cam.find("maral/name").get("value")))
    return out


def xmllint(path):
    result = subprocess.run(["xmllint", "--noout", "--nonet", str(path)], capture_output=True, text=True,
                            timeout=rs.HANG)
    return result.returncode, result.stderr
