"""A relay between a service under test and its peer on loopback that
records what the service sent: the wire as the peer read it."""
import socket
import threading

from .ssp_raw import parse_header
from .waits import HANG


class RecordingRelay:
    """A TCP relay in front of a port on loopback that keeps every byte its
    clients sent, per connection: what a service under test says to its
    peer, as literal SSP. With `log`, the same bytes are appended to that
    file as they pass, for a program under test that reads them itself."""

    def __init__(self, port, log=None):
        self.port_to, self.log = port, log
        self.server = socket.create_server(("127.0.0.1", 0))
        self.port = self.server.getsockname()[1]
        self.sent = []  # one bytearray per connection, in the order accepted
        self.lock = threading.Lock()
        self.threads = []
        self.sockets = []
        self.accepting = threading.Thread(target=self.accept, daemon=True)
        self.accepting.start()

    def accept(self):
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            try:
                upstream = socket.create_connection(("127.0.0.1", self.port_to), timeout=HANG)
                upstream.settimeout(None)
            except OSError:
                client.close()  # the peer is gone: the service meets a closed connection, as without the relay
                continue
            record = bytearray()
            with self.lock:
                self.sent.append(record)
                self.sockets += [client, upstream]
            for source, sink, keep in ((client, upstream, record), (upstream, client, None)):
                thread = threading.Thread(target=self.pump, args=(source, sink, keep), daemon=True)
                thread.start()
                with self.lock:
                    self.threads.append(thread)

    def pump(self, source, sink, keep):
        try:
            while True:
                chunk = source.recv(65536)
                if not chunk:
                    break
                if keep is not None:
                    with self.lock:
                        keep.extend(chunk)
                        if self.log:
                            with open(self.log, "ab") as f:
                                f.write(chunk)
                sink.sendall(chunk)
        except OSError:
            pass
        for end in (source, sink):
            try:
                end.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def requests(self, command, interface):
        """The header fields of every `command` on `interface` sent so far, in order per connection."""
        with self.lock:
            streams = [bytes(record) for record in self.sent]
        found = []
        for data in streams:
            for line in data.split(b"\r\n"):
                if line.startswith(b"SSP/1.0") and f" {command} {interface}".encode() in line:
                    found.append(parse_header(line))
        return found

    def close(self):
        """Ends every relayed connection, whoever is still on it, then its threads."""
        self.server.close()
        with self.lock:
            ends, threads = list(self.sockets), list(self.threads)
        for end in ends:
            try:
                end.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        for thread in threads:
            thread.join(HANG)
        for end in ends:
            end.close()
