"""Helpers of the camera registry's system tests: the registry's sample below
a TUVO_ROOT, and a control client that collects every message of its
connection (the event log they talk to is a peer_double.PeerDouble).

Every wait ends on the awaited event; its deadline only catches a hang."""
import pathlib

from . import rec_support as rs
from . import ssp_raw

MARAL = rs.BUILD / "services/camera/tuvo.camera.maral"
SAMPLE = rs.TOP / "services/camera/sample"


class Connection:
    """Messages of one socket as (command, interface, params), read by the
    shared raw reader."""

    def __init__(self, sock):
        self.reader = ssp_raw.Reader(sock)

    def message(self):
        header, _ = self.reader.message()
        return header["command"], header["interface"], header["param"]


def write_doc(path, body):
    text = '<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n' + body + "</values>\r\n"
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(text.replace("\r\n", "\n").replace("\n", "\r\n").encode("cp932"))


def install_registry(root, ports, setting=None, config_extra=""):
    """The registry's sample configuration below `root`; `ports` maps the
    sample's port numbers to real ones; `setting` (text) replaces the
    sample's setting file; `config_extra` is added inside its config."""
    conf = pathlib.Path(root) / "opt/tuvo/conf"
    conf.mkdir(parents=True, exist_ok=True)
    for name in ("tuvo.camera.maral_config.xml", "tuvo.discovery_config.xml"):
        text = (SAMPLE / "conf" / name).read_bytes().decode("cp932")
        for sample, real in ports.items():
            text = text.replace('value="%d"' % sample, 'value="%d"' % real)
        if name == "tuvo.camera.maral_config.xml" and config_extra:
            text = text.replace("</values>", config_extra.replace("\n", "\r\n") + "</values>")
        (conf / name).write_bytes(text.encode("cp932"))
    if not (conf / "tuvo_config.xml").exists():
        write_doc(conf / "tuvo_config.xml", '\t<unit><groupNum type="long" value="0"/></unit>\n')
    target = pathlib.Path(root) / "var/opt/tuvo/conf/tuvo.camera.maral_setting.xml"
    target.parent.mkdir(parents=True, exist_ok=True)
    if setting is None:
        target.write_bytes((SAMPLE / "setting/tuvo.camera.maral_setting.xml").read_bytes())
    else:
        write_doc(target, setting)


class Client(ssp_raw.Client):
    """The shared client in the shape these tests read: requests written out
    in full, messages (answers and REPORTs alike) as (command, interface,
    params) in arrival order."""

    def seen(self):
        return [(header["command"], header["interface"], header["param"]) for header, _ in super().seen()]

    def wait_count(self, count):
        return rs.wait_for("%d messages" % count, lambda: len(self.seen()) >= count and self.seen())

    def ask(self, text):
        """Sends one request; the next message of the connection."""
        before = len(self.seen())
        self.send_line(text)
        return self.wait_count(before + 1)[before]
