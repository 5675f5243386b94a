"""The recording files read by the format alone (not the service's reader),
the pictures kdsim serves, and the time texts in them."""
import calendar
import glob
import hashlib
import os
import pathlib
import re
import subprocess
import time

from .waits import HANG

BUILD = pathlib.Path(os.environ.get("TUVO_BUILD", "build"))
SSA = BUILD / "tools/tuvo-ssa/tuvo-ssa"
MEDIA = BUILD / "tools/kdsim/media"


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
    t = time.strptime(text[:14], "%Y%m%d%H%M%S")
    return calendar.timegm(t) * 1000 + int(text[14:17])


def time_text(ms):
    """The 17-digit time text of milliseconds on lst_ms's scale."""
    return time.strftime("%Y%m%d%H%M%S", time.gmtime(ms // 1000)) + "%03d" % (ms % 1000)
