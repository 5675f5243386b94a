"""Drives the kdsim device simulator from Python tests.

`Simulator` starts kdsim, reads the ports of its units and talks to its
control channel (standard input). The client functions below speak to a
simulated unit in exactly the forms the device service uses, so tests can
check the simulator, and later tests can check the service against it.
Standard library only.
"""
import base64
import datetime
import os
import select
import socket
import struct
import subprocess
import time

AUDIO_PACKET = 524

# Waits end when the awaited event happens; this deadline only catches a hang,
# so it is generous enough for a sanitizer build on two busy cores.
HANG = 60


class Simulator:
    """A running kdsim process; use as a context manager."""

    def __init__(self, units, binary=None, media=None, extra_args=(), max_seconds=600, prefix=()):
        self.binary = binary or os.environ.get("KDSIM_BIN", "kdsim")
        self.media = media or os.environ.get("KDSIM_MEDIA")
        self.args = list(prefix) + [self.binary, "--stdin", "--max-seconds", str(max_seconds)]
        if self.media:
            self.args += ["--media", self.media]
        for u in units:
            self.args += ["--unit", u]
        self.args += list(extra_args)
        self.units = {}
        self.proc = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self, timeout=HANG):
        self.proc = subprocess.Popen(self.args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, bufsize=0)
        while True:
            line = self._readline(timeout)
            if line == "ready":
                return
            if line.startswith("unit "):
                words = line.split()
                info = dict(w.split("=", 1) for w in words[2:])
                for k in ("http", "jpeg", "audio", "audioin", "alarm", "com1", "com2", "udp"):
                    if k in info:  # a UDP camera has only its datagram port
                        info[k] = int(info[k])
                self.units[int(words[1])] = info

    def _readline(self, timeout):
        deadline = time.monotonic() + timeout
        buf = b""
        while not buf.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.proc.stdout], [], [], left)[0]:
                raise TimeoutError("kdsim said nothing: " + self._stderr())
            b = self.proc.stdout.read(1)
            if not b:
                raise RuntimeError("kdsim ended: " + self._stderr())
            buf += b
        return buf.decode().rstrip("\n")

    def _stderr(self):
        if self.proc.poll() is None:
            return "(still running)"
        return self.proc.stderr.read().decode(errors="replace")

    def command(self, line, timeout=HANG):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()
        answer = self._readline(timeout)
        if not answer.startswith("ok"):
            raise RuntimeError("kdsim: %s -> %s" % (line, answer))
        return answer

    def counters(self, unit=0):
        return {k: int(v) for k, v in (w.split("=", 1) for w in self.command("counters %d" % unit).split()[1:])}

    def state(self, unit=0):
        return dict(w.split("=", 1) for w in self.command("state %d" % unit).split()[1:])

    def stop(self):
        if not self.proc:
            return
        try:
            self.proc.stdin.close()  # the end of stdin stops kdsim
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        code, errors = self.proc.returncode, self.proc.stderr.read().decode(errors="replace")
        self.proc.stdout.close()
        self.proc.stderr.close()
        self.proc = None
        if code != 0:  # a crash, or a sanitizer report at exit
            raise RuntimeError("kdsim exited with %s: %s" % (code, errors))


# ---- the service's side of each exchange -------------------------------------

def escape_query(path):
    """Escapes values as the device session does: after each "=" up to "&"."""
    out, in_value = [], False
    for ch in path.encode():
        c = chr(ch)
        if c == "&":
            in_value = False
            out.append(c)
        elif not in_value:
            out.append(c)
            in_value = c == "="
        elif c.isascii() and (c.isalnum() or c in "*-._ \r\n"):
            out.append(c)
        else:
            out.append("%%%02X" % ch)
    return "".join(out)


def basic(user, password):
    return base64.b64encode(("%s:%s" % (user, password)).encode()).decode()


def connect(port, addr="127.0.0.1", timeout=HANG):
    s = socket.create_connection((addr, port), timeout=timeout)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def read_reply(sock, timeout=HANG):
    """One reply by Content-Length (or chunked), as (status line, head text, body)."""
    sock.settimeout(timeout)
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(4096)
        if not chunk:
            raise ConnectionError("closed before the reply head: %r" % data)
        data += chunk
    head, body = data.split(b"\r\n\r\n", 1)
    head = head.decode()
    length = None
    for line in head.split("\r\n")[1:]:
        name, _, value = line.partition(":")
        if name.lower() == "content-length":
            length = int(value)
    if length is None and "chunked" in head:
        while not body.endswith(b"0\r\n\r\n"):
            chunk = sock.recv(4096)
            if not chunk:
                break
            body += chunk
    else:
        while len(body) < (length or 0):
            chunk = sock.recv(4096)
            if not chunk:
                break
            body += chunk
    return head.split("\r\n")[0], head, body.decode(errors="replace")


def api_request(sock, unit, path, user=None, password=None, accept=True, escape=None):
    """Sends "GET /api/<path>" in the control session's form and reads the
    reply. Like the service, it escapes the values of every path but the
    reservation paths ("receive?", "stop?")."""
    if escape is None:
        escape = not path.startswith(("receive?", "stop?"))
    user = unit["user"] if user is None else user
    password = unit["pass"] if password is None else password
    req = "GET /api/%s HTTP/1.1\r\n" % (escape_query(path) if escape else path)
    if accept:
        req += "Accept: text/plain\r\n"
    req += "Host: %s\r\nAuthorization: Basic %s\r\n\r\n" % (unit["addr"], basic(user, password))
    sock.sendall(req.encode())
    return read_reply(sock)


def value_after(text, pattern, terminator):
    """The system's way to read a value out of a reply."""
    i = text.find(pattern)
    if i < 0:
        return ""
    rest = text[i + len(pattern):]
    j = rest.find(terminator)
    return rest if j < 0 else rest[:j]


def extract_pictures(data):
    """Pictures found the way the JPEG session finds them: FF D8 with "JFIF"
    at +6, length from the "size" field, FF D9 expected at the end. Returns
    (pictures, bad_ends, rest)."""
    pictures, bad, pos = [], 0, 0
    while True:
        i = data.find(b"\xff\xd8", pos)
        if i < 0:
            return pictures, bad, b""
        if len(data) - i < 512:
            return pictures, bad, data[i:]
        if data[i + 6:i + 10] != b"JFIF" or data[i + 33:i + 37] != b"size":
            pos = i + 2
            continue
        size = int(data[i + 40:i + 51])
        if len(data) - i < size:
            return pictures, bad, data[i:]
        pic = data[i:i + size]
        if pic[-2:] == b"\xff\xd9":
            pictures.append(pic)
        else:
            bad += 1
        pos = i + size


def read_until(sock, done, timeout=HANG, limit=64 << 20):
    """Reads until done(data) holds; raises TimeoutError after the hang
    deadline and ConnectionError when the peer closes first."""
    deadline = time.monotonic() + timeout
    data = b""
    while not done(data):
        left = deadline - time.monotonic()
        if left <= 0 or len(data) >= limit:
            raise TimeoutError("waited %.0f s, got %d bytes" % (timeout, len(data)))
        sock.settimeout(left)
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError("closed after %d bytes" % len(data))
        data += chunk
    return data


def read_to_end(sock, timeout=HANG):
    """Everything the peer sends until it closes."""
    deadline = time.monotonic() + timeout
    data = b""
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError("peer did not close within %.0f s" % timeout)
        sock.settimeout(left)
        chunk = sock.recv(65536)
        if not chunk:
            return data
        data += chunk


def read_pictures(sock, count, timeout=HANG):
    """Reads a picture stream until `count` pictures (whole or with a bad end)
    are in; returns (data, pictures, bad_ends)."""
    def enough(data):
        pictures, bad, _ = extract_pictures(data)
        return len(pictures) + bad >= count
    data = read_until(sock, enough, timeout)
    pictures, bad, _ = extract_pictures(data)
    return data, pictures, bad


def read_head(sock, timeout=HANG):
    """The status line of a reply."""
    return read_until(sock, lambda d: b"\r\n" in d, timeout).split(b"\r\n")[0].decode()


def picture_time(picture):
    """The device's time stamp of a picture (its 17-digit local time field)
    in seconds; only differences between stamps mean anything."""
    t = picture[120:137].decode()
    day = datetime.datetime.strptime(t[:14], "%Y%m%d%H%M%S")
    return day.replace(tzinfo=datetime.timezone.utc).timestamp() + int(t[14:]) / 1000


def video_request(unit, input_no=1, rate=15, framesize="320x240", encoder=True):
    if encoder:
        return ("GET /api/video?input=%d&framerate=%d&framesize=%s HTTP/1.1\r\nHost: %s\r\n\r\n"
                % (input_no, rate, framesize, unit["addr"]))
    return "GET /api/video?encode=jpeg&framerate=%d HTTP/1.1\r\nHost: %s\r\n\r\n" % (rate, unit["addr"])


def audio_request(unit, assured=0, lowdelay=1):
    return "GET /api/audio?assured=%d&lowdelay=%d HTTP/1.1\r\nHost: %s\r\n\r\n" % (assured, lowdelay, unit["addr"])


def audio_packets(data):
    """Cuts a G.711 reply body into (stamp, audio) from the first start code on."""
    i = data.find(b"\x00\x00\x00\x80")
    out = []
    while i >= 0 and len(data) - i >= AUDIO_PACKET:
        code, length, stamp = struct.unpack(">III", data[i:i + 12])
        if code != 128 or length != 512:
            break
        out.append((stamp, data[i + 12:i + AUDIO_PACKET]))
        i += AUDIO_PACKET
    return out


def audio_packet(stamp, audio):
    return struct.pack(">III", 128, 512, stamp) + audio


def reserve_path(local_ip, what):
    """The reservation paths: what is "audio", or a serial port 1 or 2."""
    if what == "audio":
        return ("receive?from=network&from.ip=%s&from.protocol=tcp_passive&from.session_id=*"
                "&from.ip_translate=on&to=audio" % local_ip)
    return ("receive?from=network&from.ip=%s&from.protocol=tcp_passive&from.ip_translate=on&to=serial(%d)"
            % (local_ip, what))


def reservation_status(reply_body):
    """The device's status: the first non-empty line after the response header."""
    for line in reply_body.split("\r\n"):
        if line:
            return line
    return ""


def read_alarm_blocks(sock, count, timeout=HANG):
    sock.settimeout(timeout)
    data = b""
    while data.count(b"\r\n\r\n") < count:
        chunk = sock.recv(4096)
        if not chunk:
            raise ConnectionError("alarm port closed")
        data += chunk
    blocks = data.split(b"\r\n\r\n")
    return [b.decode() for b in blocks[:count]]


def serial_groups(value):
    if value <= 127:
        return bytes([value])
    if value <= 16383:
        return bytes([value >> 7, value & 0x7F])
    return bytes([(value >> 14) & 0x7F, (value >> 7) & 0x7F, value & 0x7F])


def serial_frame(cls, cmd, data=b""):
    return bytes([0x82 + len(data), cls, cmd]) + data


# ---- UDP cameras ---------------------------------------------------------------

ACK = 0x7FFF


def words(*values):
    return b"".join(struct.pack("<H", v & 0xFFFF) for v in values)


def word(datagram, n):
    return struct.unpack_from("<H", datagram, 2 * n)[0] if len(datagram) >= 2 * n + 2 else None


def udp_request(sequence, code, password, value=0):
    """A 14-byte request with the 8-byte space-padded password and word 6."""
    field = password.encode()[:8].ljust(8, b" ")
    return words(sequence, code) + field + words(value)


class UdpCameraClient:
    """A connected datagram socket to one UDP camera, as the service has it."""

    def __init__(self, addr, port):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.connect((addr, port))
        self.sock.settimeout(HANG)

    def close(self):
        self.sock.close()

    def send(self, datagram):
        self.sock.send(datagram)

    def recv(self, timeout=HANG):
        self.sock.settimeout(timeout)
        return self.sock.recv(65536)

    def picture(self, sequence=None):
        """Reads a header and its pages; the picture's bytes (pages in order)."""
        head = None
        pages, count = {}, None
        while head is None or count is None or len(pages) < count:
            d = self.recv()
            code = word(d, 1)
            if sequence is not None and word(d, 0) != sequence:
                continue
            if code == 251:
                head, pages, count = d[8:8 + word(d, 2)], {}, None
            elif code == 252 and head is not None:
                count = word(d, 9)
                pages[word(d, 8)] = d[28:28 + word(d, 10)]
        return head + b"".join(pages[p] for p in sorted(pages))
