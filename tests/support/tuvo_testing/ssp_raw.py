"""Raw SSP: requests written as literal bytes (so that they check SSP, not
our writer), and a reader of what comes back. The reader cuts the byte
stream into messages itself (header line, data line, payload, trailer);
given the `tuvo-ssp` tool it has each message's header decoded by one
`tuvo-ssp decode` of its own (fed through a pipe, so that it keeps up with
a stream), otherwise by its own small parser."""
import re
import socket
import subprocess
import threading
import weakref

from .waits import HANG, wait_for


def request(command, interface, /, session=None, payload=None, **params):
    """One request: "SSP/1.0 COMMAND interface name="text" name=number"
    ("SSP/1.0/<session> ..." inside a started session), then the data line:
    empty, or " length=N" with the payload and the trailer. Text travels as
    UTF-8."""
    parts = [f"SSP/1.0/{session} {command} {interface}" if session else f"SSP/1.0 {command} {interface}"]
    for name, value in params.items():
        parts.append(f'{name}="{value}"' if isinstance(value, str) else f"{name}={value}")
    head = " ".join(parts) + "\r\n"
    if payload is None:
        return (head + "\r\n").encode("utf-8")
    return (head + " length=%d\r\n" % len(payload)).encode("utf-8") + payload + b"\r\n\r\n"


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
    """One client connection; ask() sends a request and reads one message,
    ask_bytes() sends bytes as given and reads one header line."""

    def __init__(self, port, tool=None, env=None, address="127.0.0.1"):
        self.sock = socket.create_connection((address, port), timeout=HANG)
        self.reader = Reader(self.sock, tool, env)

    def send(self, command, interface, /, **params):
        self.sock.sendall(request(command, interface, **params))

    def ask(self, command, interface, /, **params):
        self.send(command, interface, **params)
        return self.reader.message()

    def ask_bytes(self, data):
        """The header line (bytes) of the next message after `data`."""
        self.sock.sendall(data)
        return self.reader.head()

    def close(self):
        self.sock.close()


class Client:
    """One client connection whose messages (answers, REPORTs and DATA
    alike) a reader thread collects in arrival order, each as (header
    fields, payload), read by the Reader above: a test sends and then waits
    for what it expects, and a push that comes first is kept, not lost.
    `closed` turns true once the service has closed the connection.

    A stream client starts its stream with send("START", ...) and reads
    what came with pictures(), blanks(), errors() and answers(); a control
    session takes its messages one after another with next()."""

    def __init__(self, port, tool=None, env=None, address="127.0.0.1"):
        self.sock = socket.create_connection((address, port), timeout=HANG)
        self.sock.settimeout(None)  # the reader waits for pushes as long as the test runs
        self.reader = Reader(self.sock, tool, env)
        self.lock = threading.Lock()
        self.messages = []
        self.taken = 0  # the messages next() has handed out
        self.closed = False
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        try:
            while True:
                got = self.reader.message()
                with self.lock:
                    self.messages.append(got)
        except (EOFError, OSError, ValueError):
            self.closed = True

    def send(self, command, interface, /, **params):
        """A request (see request(): `session` and `payload` as well)."""
        self.sock.sendall(request(command, interface, **params))

    def send_line(self, line):
        """A request written out in full ("SSP/1.0 SET control value=1"), then the empty data line."""
        self.sock.sendall(line.encode("utf-8") + b"\r\n\r\n")

    def seen(self, command=None):
        """The messages so far, or those whose command is `command` ("REPORT", "OK.SET")."""
        with self.lock:
            return [m for m in self.messages if command is None or m[0]["command"] == command]

    def wait_count(self, count, command=None):
        """The first `count` messages (of `command`), once they are there."""
        return wait_for(f"{count} {command or 'message'}(s)", lambda: self.seen(command)[:count]
                        if len(self.seen(command)) >= count else None)

    def next(self):
        """The next message (header fields, payload) after those next() gave before, once it is there."""
        def arrived():
            with self.lock:
                return self.messages[self.taken:self.taken + 1]
        got = wait_for("the next message", arrived)[0]
        self.taken += 1
        return got

    def answers(self):
        """The headers of the answers so far ("OK.<command>", "ERROR.<command>") and NOPs."""
        return [m[0] for m in self.seen() if m[0]["command"].startswith(("OK.", "ERROR.")) or m[0]["command"] == "NOP"]

    def answer(self, index):
        """The header of the answer `index` (0: the first), once it is there."""
        return wait_for(f"answer {index}", lambda: self.answers()[index:index + 1])[0]

    def session(self):
        """The session number the first answer gave."""
        return self.answer(0)["session"]

    def data(self):
        """(header fields, payload) of every DATA so far."""
        return self.seen("DATA")

    def pictures(self):
        """The payloads of the DATA that carried a picture (not blank, no error)."""
        return [p for h, p in self.data() if p and "blank" not in h["param"] and not h["param"].get("error")]

    def blanks(self):
        """The parameters of every blank picture (a stream's outage)."""
        return [h["param"] for h, _ in self.data() if "blank" in h["param"]]

    def errors(self):
        """The error texts DATA carried, in order."""
        return [h["param"]["error"] for h, _ in self.data() if h["param"].get("error")]

    def ask(self, command, interface, /, **params):
        """Sends one request; the header of its answer ("OK.<command>" or "ERROR.<command>")."""
        return self._answer(command, lambda: self.send(command, interface, **params))

    def ask_line(self, line):
        """ask() for a request written out in full."""
        return self._answer(line.split()[1], lambda: self.send_line(line))

    def _answer(self, command, send):
        def answers():
            return [m for m in self.seen() if m[0]["command"] in ("OK." + command, "ERROR." + command)]

        before = len(answers())
        send()
        return wait_for("the answer to " + command, lambda: answers()[before:])[0][0]

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
        self.thread.join(HANG)
