"""The shared helpers of the black-box tests (Python standard library only):

- free_port (a port of the process's own outside the ephemeral range, see
  reserved_ports) and wait_for;
- raw SSP: requests written as literal bytes (so that they check SSP, not
  our writer), and a reader of what comes back. The reader cuts the byte
  stream into messages itself (header line, data line, payload, trailer);
  given the `tuvo-ssp` tool it has each message's header decoded by one
  `tuvo-ssp decode` of its own (fed through a pipe, so that it keeps up
  with a stream), otherwise by its own small parser;
- a service program started below a temporary TUVO_ROOT and waited for until
  it reports READY=1.

Tests elsewhere put this folder on sys.path (their CMake hands it over)."""
import ctypes
import os
import re
import signal
import socket
import subprocess
import tempfile
import time
import weakref

from reserved_ports import free_port  # noqa: F401  (for the tests that use this module)

HANG = 60  # seconds; only catches hangs


def wait_for(what, check, timeout=HANG, step=0.05):
    """check()'s first true answer; AssertionError when `timeout` passes."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        got = check()
        if got:
            return got
        time.sleep(step)
    raise AssertionError("timed out waiting for " + what)


def yescrypt(password):
    """The salted hash the settings store keeps for a system password."""
    lib = ctypes.CDLL("libcrypt.so.1")
    lib.crypt_gensalt.restype = ctypes.c_char_p
    lib.crypt.restype = ctypes.c_char_p
    return lib.crypt(password.encode(), lib.crypt_gensalt(b"$y$", 0, None, 0)).decode()

def request(command, interface, /, **params):
    """One request: "SSP/1.0 COMMAND interface name="text" name=number",
    then the empty data line. Text travels as UTF-8."""
    parts = [f"SSP/1.0 {command} {interface}"]
    for name, value in params.items():
        parts.append(f'{name}="{value}"' if isinstance(value, str) else f"{name}={value}")
    return (" ".join(parts) + "\r\n\r\n").encode("utf-8")


def parse_header(line):
    """{"command", "interface", "session", "param": {name: value}}; every
    parameter also at the top unless its name is one of those four."""
    text = line.decode("utf-8")
    head, _, rest = text.partition(" ")
    parts = head.split("/")
    result = {"session": parts[2] if len(parts) > 2 else None}
    words, current, quoted = [], "", False
    for c in rest:
        if c == '"':
            quoted = not quoted
        elif c == " " and not quoted:
            words.append(current)
            current = ""
        else:
            current += c
    words.append(current)
    result["command"], result["interface"] = words[0], words[1] if len(words) > 1 else ""
    result["param"] = {}
    for word in words[2:]:
        name, _, value = word.partition("=")
        result["param"][name] = value
        result.setdefault(name, value)
    return result


_QUOTED = r'"((?:[^"\\]|\\.)*)"'
_ESCAPES = {"r": b"\r", "n": b"\n", '"': b'"', "\\": b"\\"}


def _unquote(text):
    """A text as `tuvo-ssp decode` prints it quoted, back to what it was."""
    out = bytearray()
    at = 0
    while at < len(text):
        if text[at] != "\\":
            out += text[at].encode("ascii")
            at += 1
        elif text[at + 1] == "x":
            out.append(int(text[at + 2:at + 4], 16))
            at += 4
        else:
            out += _ESCAPES[text[at + 1]]
            at += 2
    return out.decode("utf-8")


class Decoder:
    """One `tuvo-ssp decode` fed message after message through a pipe; it
    prints each as it comes. It ends when the pipe is closed (close(), or
    the test's end)."""

    def __init__(self, tool, env):
        self.process = subprocess.Popen([tool, "decode"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, env=env)
        self.ender = weakref.finalize(self, Decoder._end, self.process)

    @staticmethod
    def _end(process):
        process.stdin.close()
        try:
            process.wait(timeout=HANG)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        process.stdout.close()

    def close(self):
        self.ender()

    def header(self, message):
        """The header of one whole message (bytes) as parse_header gives it."""
        self.process.stdin.write(message)
        self.process.stdin.flush()
        lines = []
        while not lines or not lines[-1].startswith("  payload "):
            line = self.process.stdout.readline().decode("ascii")
            if not line or line.startswith("error "):
                raise AssertionError(f"tuvo-ssp decode: {''.join(lines)}{line} for {message[:200]!r}")
            lines.append(line.rstrip("\n"))
        fields = {}
        result = {"param": {}}
        for line in lines[1:]:
            found = re.fullmatch(r"  (command|interface|session)\s+(?:%s|\(none\)).*" % _QUOTED, line)
            if found:
                fields[found.group(1)] = None if found.group(2) is None else _unquote(found.group(2))
                continue
            found = re.fullmatch(r"  param\s+%s = %s" % (_QUOTED, _QUOTED), line)
            if found:
                result["param"][_unquote(found.group(1))] = _unquote(found.group(2))
        result.update(command=fields.get("command") or "", interface=fields.get("interface") or "",
                      session=fields.get("session"))
        for name, value in result["param"].items():
            result.setdefault(name, value)
        return result


class Reader:
    """Reads SSP messages: header line, data line, payload, trailer. With
    `tool` (the tuvo-ssp program) and `env` (with the test's TUVO_ROOT) the
    header is decoded by `tuvo-ssp decode`."""

    def __init__(self, sock, tool=None, env=None):
        self.sock = sock
        self.buffer = b""
        self.decoder = Decoder(tool, env) if tool is not None else None

    def fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise EOFError("connection closed")
        self.buffer += chunk

    def line(self):
        while b"\r\n" not in self.buffer:
            self.fill()
        line, self.buffer = self.buffer.split(b"\r\n", 1)
        return line

    def take(self, count):
        while len(self.buffer) < count:
            self.fill()
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data

    def frame(self):
        """(header line, payload, the whole message as bytes)."""
        header = self.line()
        data = self.line()
        fields = dict(item.split(b"=", 1) for item in data.split() if b"=" in item)
        length = int(fields.get(b"length", b"0"))
        payload = self.take(length) if length else b""
        trailer = self.take(4) if length else b""
        if length and trailer != b"\r\n\r\n":
            raise AssertionError(f"no trailer after the payload: {trailer!r}")
        return header, payload, header + b"\r\n" + data + b"\r\n" + payload + trailer

    def head(self):
        """The next message's header line, as bytes."""
        return self.frame()[0]

    def message(self):
        """(header fields, payload)."""
        header, payload, whole = self.frame()
        if self.decoder is None:
            return parse_header(header), payload
        return self.decoder.header(whole), payload


class Connection:
    """One client connection; ask() sends a request and reads one message."""

    def __init__(self, port, tool=None, env=None):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=HANG)
        self.reader = Reader(self.sock, tool, env)

    def send(self, command, interface, /, **params):
        self.sock.sendall(request(command, interface, **params))

    def ask(self, command, interface, /, **params):
        self.send(command, interface, **params)
        return self.reader.message()

    def close(self):
        self.sock.close()


class ServiceInstance:
    """A service program below a fresh TUVO_ROOT. files(port) gives {path
    below the root: text}, written as Shift_JIS (bytes are written as they
    are). Waits for READY=1 unless expect_ready is False (None: not started
    yet, start() later); stop() ends it (SIGTERM, then SIGKILL) and removes
    the folder. `process` stays for its return code; stderr_text() is what
    the program wrote there (kept in a file: a pipe nobody reads would stop
    it once full)."""

    def __init__(self, program, files, expect_ready=True, env=None, prefix="tuvo-svc-"):
        self.temp = tempfile.TemporaryDirectory(prefix=prefix)
        self.root = self.temp.name
        self.port = free_port()
        self.data = os.path.join(self.root, "var/opt/tuvo")
        self.env = dict(os.environ, TUVO_ROOT=self.root, **(env or {}))
        self.process = None
        self.notify = None
        self.stderr = None
        self.stderr_kept = ""
        self.program = program
        self.write(files(self.port))
        self.keep_full_rate()
        if expect_ready is not None:
            try:
                self.start(expect_ready)
            except BaseException:
                self.temp.cleanup()
                raise

    def keep_full_rate(self):
        """Load control follows the whole machine's CPU: on a machine busy
        with other tests it would thin this program's streams, and a test
        that counts pictures would count the machine's load. A load ceiling
        of 100 % keeps the ratio full; a test that sets its own keeps it."""
        values = os.path.join(self.root, "etc/opt/tuvo/registry/software/orvane/tuvo",
                              os.path.basename(self.program).lower(), "conf/.values")
        text = ""
        if os.path.exists(values):
            with open(values, encoding="utf-8", errors="replace") as f:
                text = f.read()
        if '"utilsysteminfo.maxload"' in text.lower():
            return
        os.makedirs(os.path.dirname(values), exist_ok=True)
        with open(values, "a", encoding="utf-8") as f:
            f.write(("" if text == "" or text.endswith("\n") else "\n") + '"UtilSystemInfo.maxLoad"=dword:00000064\n')

    def write(self, files):
        for path, text in files.items():
            full = os.path.join(self.root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(text if isinstance(text, bytes) else text.encode("cp932"))

    def start(self, expect_ready=True):
        notify = os.path.join(self.root, "notify")
        if os.path.exists(notify):
            os.unlink(notify)
        self.notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.notify.bind(notify)
        self.notify.settimeout(HANG)
        if self.stderr is not None:
            self.stderr.close()
        self.stderr = tempfile.TemporaryFile()
        self.process = subprocess.Popen([self.program], env=dict(self.env, NOTIFY_SOCKET=notify),
                                        stdout=subprocess.DEVNULL, stderr=self.stderr)
        if not expect_ready:
            return
        try:
            if self.notify.recv(64) != b"READY=1":
                raise AssertionError("not ready")
        except BaseException:
            self.stop_process()
            raise

    def connect(self, tool=None):
        return Connection(self.port, tool, self.env)

    def log_text(self):
        folder = os.path.join(self.data, "log")
        text = ""
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                text += f.read()
        return text

    def stderr_text(self, last=3000):
        """The end of what the program wrote to stderr."""
        if self.stderr is None:
            return ""
        if not self.stderr.closed:
            self.stderr.seek(0)
            self.stderr_kept = self.stderr.read().decode(errors="replace")
        return self.stderr_kept[-last:]

    def stop_process(self):
        """Its return code (None when it never ran)."""
        if self.process is not None and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=HANG)
            finally:
                if self.process.poll() is None:
                    self.process.kill()
                    self.process.wait()
        if self.notify is not None:
            self.notify.close()
            self.notify = None
        return self.process.returncode if self.process is not None else None

    def stop(self):
        try:
            return self.stop_process()
        finally:
            self.stderr_text()
            if self.stderr is not None:
                self.stderr.close()
            self.temp.cleanup()
