"""The recorder's chain for system tests: kdsim with the sample units on
ports of its own (commands such as "outage on" on its stdin), tuvo.com.kd-109
and tuvo.rec from the samples below a temporary TUVO_ROOT, a raw SSP client
that speaks literal bytes; the recording files' reader is recording_files.

Paths come from TUVO_BUILD (the build folder). Every wait ends on the event
it waits for; its deadline only catches a hang."""
import glob
import os
import pathlib
import re
import shutil
import socket
import tempfile

from . import ssp_raw
from .ports import free_port  # noqa: F401  (for the tests that use this module)
from .recording_files import (MEDIA, SSA, is_kdsim_picture, kdsim_bodies, lst_ms, read_frames,  # noqa: F401
                              ssa_check, ssa_files, time_text)
from .sample_kdsim import SampleKdsim
from .samples import copy_conf
from .service import Service  # noqa: F401
from .waits import HANG, wait_for  # noqa: F401

BUILD = pathlib.Path(os.environ.get("TUVO_BUILD", "build"))
TOP = pathlib.Path(__file__).resolve().parents[3]
KDSIM = BUILD / "tools/kdsim/kdsim"
DEVICE = BUILD / "services/com-kd109/service/tuvo.com.kd-109"
REC = BUILD / "services/rec/service/tuvo.rec"
DEVICE_SAMPLE = TOP / "services/com-kd109/sample"
REC_SAMPLE = TOP / "services/rec/sample"
CONTINUOUS = "tuvo.com.kd-109[0]/unit[1]/ch[0]"
ON_REQUEST = "tuvo.com.kd-109[0]/unit[1]/ch[1]"      # with pre-recording
ON_REQUEST_ONLY = ("tuvo.com.kd-109[0]/unit[1]/ch[2]", "tuvo.com.kd-109[0]/unit[1]/ch[3]")  # without
SOUND = "tuvo.com.kd-109[0]/unit[1]/ch[10]"
SAMPLE_DEVICE_PORT, SAMPLE_REC_PORT = "27120", "27130"  # the samples' service lists


class Kdsim(SampleKdsim):
    """kdsim with the device sample's units (see SampleKdsim); with
    `traffic` it logs the requests it receives to `traffic` (in workdir)."""

    def __init__(self, workdir, password, extra=(), traffic=False):
        super().__init__(KDSIM, DEVICE_SAMPLE / "kdsim-units.conf", workdir, password, media=MEDIA, extra=extra,
                         traffic=traffic)


def install_configuration(root, kdsim, device_port, rec_port, rec_dir=None):
    """Both samples into <root>/opt/tuvo/conf, and the device sample's units
    into the installation's settings (<root>/var/opt/tuvo/conf), with the
    real ports and password."""
    conf = pathlib.Path(root) / "opt/tuvo/conf"
    ports = dict(kdsim.by_sample, **{SAMPLE_DEVICE_PORT: device_port, SAMPLE_REC_PORT: rec_port})
    # The sample's recording folder is the root's, as scripts/run installs it.
    texts = {'value="kdsample"': 'value="%s"' % kdsim.password, "@TUVO_ROOT@": str(root)}
    for folder in (DEVICE_SAMPLE / "conf", REC_SAMPLE / "conf"):  # the recorder's service list wins
        copy_conf(folder, conf, ports, texts)
    copy_conf(DEVICE_SAMPLE / "setting", pathlib.Path(root) / "var/opt/tuvo/conf", ports, texts)
    if rec_dir:
        rec = conf / "tuvo.rec_config.xml"
        text = re.sub(r'<recDir value="[^"]*"/>', '<recDir value="%s"/>' % rec_dir, rec.read_bytes().decode("cp932"))
        rec.write_bytes(text.encode("cp932"))


class RecChain:
    """A temporary TUVO_ROOT with the recorder's chain: kdsim with the device
    sample's units (a fresh password), both samples' configuration on free
    ports (`device_port`, `rec_port`), the recording folder `rec_dir`, and
    the services `start` starts in order, each ready. `stop` ends them in the
    reverse order, then kdsim, copies the root to TUVO_KEEP when that is set,
    removes it and answers the services' exit codes."""

    def __init__(self, prefix, traffic=False):
        self.temp = tempfile.TemporaryDirectory(prefix=prefix)
        self.root = self.temp.name
        self.rec_dir = os.path.join(self.root, "var/opt/tuvo/rec")
        self.kdsim = Kdsim(self.root, "pw-" + os.urandom(6).hex(), traffic=traffic)
        self.device_port, self.rec_port = free_port(), free_port()
        install_configuration(self.root, self.kdsim, self.device_port, self.rec_port)
        self.services = []  # in their order of start; a test may replace one it restarted

    def start(self, *programs):
        """(program, name) pairs; a start that fails stops everything and raises."""
        for program, name in programs:
            service = Service(program, self.root, name)
            self.services.append(service)
            if not service.ready():
                self.stop()
                raise AssertionError(name + " did not start")

    def stop(self):
        codes = [service.stop() for service in reversed(self.services)]
        self.kdsim.stop()
        if os.environ.get("TUVO_KEEP"):
            shutil.copytree(self.root, os.environ["TUVO_KEEP"], dirs_exist_ok=True,
                            ignore=shutil.ignore_patterns("notify-*"))
        self.temp.cleanup()
        return codes


def install_play_configuration(root, play_port, rec_dir):
    """tuvo.play in the service list on `play_port`, serving `rec_dir`."""
    conf = pathlib.Path(root) / "opt/tuvo/conf"
    listing = (conf / "tuvo.discovery_config.xml").read_bytes().decode("cp932")
    entry = (f'\t\t<_service><name value="tuvo.play"/><group type="long" value="0"/>'
             f'<ip value="127.0.0.1"/><port type="long" value="{play_port}"/></_service>\r\n')
    (conf / "tuvo.discovery_config.xml").write_bytes(
        listing.replace("\t</serviceList>", entry + "\t</serviceList>").encode("cp932"))
    (conf / "tuvo.play_config.xml").write_bytes(
        ('<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n'
         f'\t<dataDir value="{rec_dir}"/>\r\n</values>\r\n').encode("cp932"))


def log_text(root, program):
    """The program's log files below the root, oldest first (they are named by date)."""
    text = ""
    for name in sorted(glob.glob(os.path.join(root, "var/opt/tuvo/log", program + "-*.log"))):
        with open(name, encoding="utf-8", errors="replace") as f:
            text += f.read()
    return text


class Ssp:
    """A control client with literal SSP bytes; answers as (command, params),
    read by the shared raw reader."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=HANG)
        self.reader = ssp_raw.Reader(self.sock)

    def close(self):
        self.sock.close()

    def send(self, text):
        self.sock.sendall(text.encode() + b"\r\n\r\n")

    def answer(self):
        try:
            header, _ = self.reader.message()
        except EOFError:
            raise AssertionError("closed; got %r" % self.reader.buffer)
        return header["command"], header["param"]

    def ask(self, text):
        self.send(text)
        return self.answer()
