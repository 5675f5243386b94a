"""Raw SSP for black-box tests: requests written as literal bytes, replies
read by this small reader (never the system's own), and a service program
started below a temporary TUVO_ROOT and waited for until it reports
READY=1. Standard library only."""
import os
import signal
import socket
import subprocess
import tempfile

HANG = 60  # seconds; only catches hangs


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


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


class Reader:
    """Reads SSP messages: header line, data line, payload, trailer."""

    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""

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

    def message(self):
        header = self.line()
        data = self.line()
        fields = dict(item.split(b"=", 1) for item in data.split() if b"=" in item)
        length = int(fields.get(b"length", b"0"))
        payload = self.take(length) if length else b""
        if length and self.take(4) != b"\r\n\r\n":
            raise AssertionError("no trailer after the payload")
        return parse_header(header), payload


class Connection:
    """One client connection; ask() sends a request and reads one message."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=HANG)
        self.reader = Reader(self.sock)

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
    are). Waits for READY=1 unless expect_ready is False; stop() ends it."""

    def __init__(self, program, files, expect_ready=True, env=None, prefix="tuvo-svc-"):
        self.temp = tempfile.TemporaryDirectory(prefix=prefix)
        self.root = self.temp.name
        self.port = free_port()
        self.data = os.path.join(self.root, "var/opt/tuvo")
        self.env = dict(os.environ, TUVO_ROOT=self.root, **(env or {}))
        self.process = None
        self.notify = None
        self.write(files(self.port))
        self.program = program
        if expect_ready is not None:
            self.start(expect_ready)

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
        self.process = subprocess.Popen([self.program], env=dict(self.env, NOTIFY_SOCKET=notify),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if not expect_ready:
            return
        try:
            if self.notify.recv(64) != b"READY=1":
                raise AssertionError("not ready")
        except BaseException:
            self.stop_process()
            raise

    def connect(self):
        return Connection(self.port)

    def log_text(self):
        folder = os.path.join(self.data, "log")
        text = ""
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                text += f.read()
        return text

    def stop_process(self):
        if self.process is not None:
            if self.process.poll() is None:
                self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=HANG)
            finally:
                if self.process.poll() is None:
                    self.process.kill()
                    self.process.wait()
                self.process.stderr.close()
        if self.notify is not None:
            self.notify.close()
        returncode = self.process.returncode if self.process is not None else None
        self.process = None
        self.notify = None
        return returncode

    def stop(self):
        try:
            return self.stop_process()
        finally:
            self.temp.cleanup()
