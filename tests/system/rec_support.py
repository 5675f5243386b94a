"""Helpers of the recording service's system tests: kdsim with the sample
units on ports of its own (commands such as "outage on" on its stdin), tuvo.com.kd-109
and tuvo.rec from the samples below a temporary TUVO_ROOT, a raw SSP client
that speaks literal bytes, and a reader of recording files that follows the
file format on its own (not the service's reader).

Paths come from TUVO_BUILD (the build folder). Every wait ends on the event
it waits for; its deadline only catches a hang."""
import glob
import shutil
import hashlib
import os
import pathlib
import re
import signal
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "ssp_raw"))
import ssp_raw  # noqa: E402
from ssp_raw import HANG, free_port, wait_for  # noqa: E402,F401  (for the tests that use this module)

BUILD = pathlib.Path(os.environ.get("TUVO_BUILD", "build"))
TOP = pathlib.Path(__file__).resolve().parents[2]
KDSIM = BUILD / "tools/kdsim/kdsim"
MEDIA = BUILD / "tools/kdsim/media"
DEVICE = BUILD / "services/com-kd109/service/tuvo.com.kd-109"
REC = BUILD / "services/rec/service/tuvo.rec"
SSA = BUILD / "tools/tuvo-ssa/tuvo-ssa"
DEVICE_SAMPLE = TOP / "services/com-kd109/sample"
REC_SAMPLE = TOP / "services/rec/sample"
PORT_KEYS = ("http", "alarm", "audioin", "com1", "com2")
CONTINUOUS = "tuvo.com.kd-109[0]/unit[1]/ch[0]"
ON_REQUEST = "tuvo.com.kd-109[0]/unit[1]/ch[1]"
SOUND = "tuvo.com.kd-109[0]/unit[1]/ch[10]"
SAMPLE_DEVICE_PORT, SAMPLE_REC_PORT = "27120", "27130"  # the samples' service lists


def sample_units():
    units = []
    with open(DEVICE_SAMPLE / "kdsim-units.conf", encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                units.append(dict(word.split("=", 1) for word in line.split()))
    return units


class Kdsim:
    """kdsim with the sample's units, driven through its standard input
    (`command`); `extra` are further options (a traffic log, ...). Its end
    of the pipe closing stops it, so it never outlives the test."""

    def __init__(self, workdir, password, extra=()):
        self.workdir = pathlib.Path(workdir)
        self.password = password
        args = [str(KDSIM), "--stdin", "--no-generate", "--media", str(MEDIA), "--max-seconds", "900", *extra]
        for unit in sample_units():
            kept = {k: v for k, v in unit.items() if k not in PORT_KEYS}
            kept["pass"] = password
            args += ["--unit", " ".join(f"{k}={v}" for k, v in kept.items())]
        # kdsim writes to stdout only its ports, "ready", and one answer per
        # command, each read at once: the pipe never fills.
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True, bufsize=1)
        self.lock = threading.Lock()  # one command and its answer at a time
        self.ports = {}      # unit id -> {key: port}
        self.by_sample = {}  # sample port text -> real port
        sample = {u["id"]: u for u in sample_units()}
        for line in iter(self.proc.stdout.readline, ""):
            if line.strip() == "ready":
                break
            if not line.startswith("unit "):
                continue
            unit_id = line.split()[1]
            fields = dict(w.split("=", 1) for w in line.split()[2:] if "=" in w)
            self.ports[unit_id] = {k: int(fields[k]) for k in PORT_KEYS}
            for key in PORT_KEYS:
                self.by_sample[sample[unit_id][key]] = fields[key]
        else:
            self.stop()
            raise AssertionError("kdsim did not get ready")

    def command(self, line):
        """kdsim's answer line ("ok ..." or "error ...")."""
        with self.lock:
            self.proc.stdin.write(line + "\n")
            self.proc.stdin.flush()
            answer = self.proc.stdout.readline().strip()
        if not answer:
            raise AssertionError("kdsim ended on: " + line)
        return answer

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout):
            stream.close()


class TrafficKdsim(Kdsim):
    """kdsim that logs the requests it receives to `traffic` (in workdir)."""

    def __init__(self, workdir, password):
        self.traffic = os.path.join(str(workdir), "traffic.log")
        super().__init__(workdir, password, extra=("--traffic-log", self.traffic))


def install_configuration(root, kdsim, device_port, rec_port, rec_dir=None):
    """Both samples into <root>/opt/tuvo/conf with the real ports and password."""
    conf = pathlib.Path(root) / "opt/tuvo/conf"
    conf.mkdir(parents=True, exist_ok=True)
    for folder in (DEVICE_SAMPLE / "conf", REC_SAMPLE / "conf"):  # the recorder's service list wins
        for path in sorted(folder.glob("*.xml")):
            text = path.read_bytes().decode("cp932")
            # One pass, so that a real port never gets taken for a sample port.
            ports = dict(kdsim.by_sample, **{SAMPLE_DEVICE_PORT: str(device_port), SAMPLE_REC_PORT: str(rec_port)})
            text = re.sub(r'value="(\d+)"', lambda m: 'value="%s"' % ports.get(m.group(1), m.group(1)), text)
            text = text.replace('value="kdsample"', 'value="%s"' % kdsim.password)
            # The sample's recording folder is the root's, as scripts/run installs it.
            text = text.replace("@TUVO_ROOT@", str(root))
            if rec_dir and path.name == "tuvo.rec_config.xml":
                text = re.sub(r'<recDir value="[^"]*"/>', '<recDir value="%s"/>' % rec_dir, text)
            (conf / path.name).write_bytes(text.encode("cp932"))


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


class Service:
    """A service program below the test's TUVO_ROOT; READY=1 read from its
    own notify socket."""

    def __init__(self, program, root, name):
        self.root = pathlib.Path(root)
        self.path = self.root / ("notify-" + name)
        if self.path.exists():
            self.path.unlink()
        self.notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.notify.bind(str(self.path))
        env = dict(os.environ, TUVO_ROOT=str(self.root), NOTIFY_SOCKET=str(self.path))
        # stderr into a file: a pipe nobody reads would stop the program once full.
        self.stderr = open(self.root / (name + ".stderr"), "wb")
        self.proc = subprocess.Popen([str(program)], env=env, stdout=subprocess.DEVNULL, stderr=self.stderr)

    def ready(self, timeout=HANG):
        """True once READY=1 came; False when the program ended first."""
        self.notify.settimeout(0.2)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                if b"READY=1" in self.notify.recv(256):
                    return True
            except socket.timeout:
                if self.proc.poll() is not None:
                    return False
        raise AssertionError("no READY=1 and no end")

    def stop(self, sig=signal.SIGTERM):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            code = self.proc.wait(HANG)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            code = self.proc.wait()
        self.stderr.close()
        self.notify.close()
        return code


def log_text(root, program):
    text = ""
    for name in glob.glob(os.path.join(root, "var/opt/tuvo/log", program + "-*.log")):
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


def ssa_files(rec_dir):
    return sorted(glob.glob(os.path.join(rec_dir, "*", "*", "*.ssa")))


def ssa_check(path):
    result = subprocess.run([str(SSA), "check", path], capture_output=True, text=True, timeout=HANG)
    return result.returncode, (result.stdout + result.stderr).strip()


def read_frames(path):
    """[(node, time text, header text, payload)] of a complete file, read by
    the format alone: the header's count and data start, the index records,
    each frame's header line, data line and payload."""
    data = pathlib.Path(path).read_bytes()
    fields = data[:4096].split(b"\0", 1)[0].decode().split(",")
    count, start = int(fields[1]), int(fields[2])
    records = data[4096:start].decode().split(" ")[:count]
    frames = []
    for record in records:
        node, stamp, size, offset = record.rsplit(",", 3)
        frame = data[start + int(offset):start + int(offset) + int(size)]
        found = re.search(rb"\r\n\s*length=(\d+)\r\n", frame)
        header = frame[:found.start()].decode(errors="replace")
        payload = frame[found.end():found.end() + int(found.group(1))]
        frames.append((node, stamp, header, payload))
    return frames


def kdsim_bodies(size="320x240"):
    """The picture bodies kdsim serves: its media files without SOI and APP0."""
    bodies = set()
    for path in (MEDIA / size).glob("*.jpg"):
        jpeg = path.read_bytes()
        at = 2
        if jpeg[2:4] == b"\xff\xe0":
            at = 4 + int.from_bytes(jpeg[4:6], "big")
        bodies.add(hashlib.sha256(jpeg[at:]).hexdigest())
    return bodies


APP0 = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"


def is_kdsim_picture(payload, bodies):
    """True when the payload is, byte for byte, a picture as kdsim builds it:
    SOI and APP0, a comment with its own total size and a 17-digit time
    stamp, then one of its media bodies."""
    if not payload.startswith(APP0) or payload[20:22] != b"\xff\xfe":
        return False
    length = int.from_bytes(payload[22:24], "big")
    comment = payload[24:22 + length]
    found = re.fullmatch(rb"picture; size = (\d{11}); +timestamp = \d{17}", comment)
    if not found or int(found.group(1)) != len(payload):
        return False
    return hashlib.sha256(payload[22 + length:]).hexdigest() in bodies


def lst_ms(text):
    """A 17-digit time text as milliseconds (its own scale; differences only)."""
    import calendar
    t = time.strptime(text[:14], "%Y%m%d%H%M%S")
    return calendar.timegm(t) * 1000 + int(text[14:17])
