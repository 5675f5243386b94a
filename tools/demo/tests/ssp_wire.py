"""SSP on the wire for raw-socket black-box tests: literal request bytes
and this reader's own parsing of what comes back (never our C++ code)."""


class Reader:
    """Reads SSP messages: header line, data line, payload, trailer."""

    def __init__(self, sock):
        self.sock, self.buffer = sock, b""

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
        """(header fields, payload)."""
        header = parse_header(self.line())
        data = self.line()
        fields = dict(item.split(b"=", 1) for item in data.split() if b"=" in item)
        length = int(fields.get(b"length", b"0"))
        payload = self.take(length) if length else b""
        if length and self.take(4) != b"\r\n\r\n":
            raise AssertionError("trailer")
        return header, payload


def parse_header(line):
    """{"command", "interface", "session", params...}; quoted values
    unquoted; an echoed "command" parameter is not the command."""
    text_ = line.decode("utf-8")
    head, _, rest = text_.partition(" ")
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
    for word in words[2:]:
        name, _, value = word.partition("=")
        result.setdefault(name, value)
    return result


def request(word, interface, **params):
    parts = [f"SSP/1.0 {word} {interface}"]
    for name, value in params.items():
        parts.append(f'{name}="{value}"' if isinstance(value, str) else f"{name}={value}")
    return (" ".join(parts) + "\r\n\r\n").encode("utf-8")
