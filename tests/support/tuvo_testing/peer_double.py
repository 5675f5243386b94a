"""A service that is not ours (an event log, an alarm database), spoken by
literal bytes: the test's program connects to it as to the real one, and
the test reads what reached it."""
import socket
import threading
import time

from .ssp_raw import Reader
from .waits import HANG

ANSWERED = ("START", "SET", "EXECUTE", "STOP", "GET")


class PeerDouble:
    """Listens on `port` (0: one the kernel picks; `port` then says which)
    and reads every connection's messages with the shared raw reader. It
    answers the commands of `answered` (None: every command) with
    "OK.<command>", none while `silent`; it keeps every message's header
    fields in `received`, and the connection that STARTed last to push
    REPORTs to (report())."""

    def __init__(self, port=0, answered=ANSWERED, session="5"):
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.answered = answered
        self.session = session
        self.silent = False
        self.received = []
        self.subscriber = None
        self.lock = threading.Condition()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                sock, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(sock,), daemon=True).start()

    def _serve(self, sock):
        reader = Reader(sock)
        with sock:
            try:
                while True:
                    header, _ = reader.message()
                    command = header["command"]
                    with self.lock:
                        self.received.append(header)
                        if command == "START":
                            self.subscriber = sock
                        self.lock.notify_all()
                    if (self.answered is None or command in self.answered) and not self.silent:
                        sock.sendall(f"SSP/1.0/{self.session} OK.{command} {header['interface']}\r\n\r\n".encode())
            except (EOFError, OSError, ValueError):
                pass

    def params(self, command, **match):
        """The parameters of every `command` received whose values include `match`."""
        with self.lock:
            return [m["param"] for m in self.received
                    if m["command"] == command and all(m["param"].get(k) == v for k, v in match.items())]

    def wait_for(self, predicate, timeout=HANG):
        """The headers received that `predicate` takes, once there is one;
        [] when `timeout` passes first."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                found = [m for m in self.received if predicate(m)]
                if found:
                    return found
                left = deadline - time.monotonic()
                if left <= 0:
                    return []
                self.lock.wait(left)

    def report(self, fields):
        """A REPORT on control.event (`fields` written out) to the connection that STARTed last."""
        with self.lock:
            sock = self.subscriber
        sock.sendall(f"SSP/1.0/{self.session} REPORT control.event {fields}\r\n\r\n".encode())

    def close(self):
        self.listener.close()
