"""tuvo.eventlog below a temporary TUVO_ROOT for black-box tests, and the
raw-SSP client those tests speak with (literal request bytes; the shared
reader of ssp_raw, not the system's); its peers are peer_double's."""
import os
import signal
import socket
import subprocess
import tempfile
import threading

from .ports import free_port  # noqa: F401  (for the tests that use this module)
from .ssp_raw import Reader, request
from .waits import HANG


def service_list(ports):
    """The discovery configuration naming {service: port}."""
    entries = "".join(
        f'\t\t<_service><name value="{name}"/><group type="long" value="0"/>'
        f'<ip value="127.0.0.1"/><port type="long" value="{port}"/></_service>\r\n'
        for name, port in ports.items())
    return ('<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n'
            f'\t<serviceList type="list" class="_service">\r\n{entries}\t</serviceList>\r\n</values>\r\n')


def common_config(group=0, model="Tuvo"):
    model_line = f'<modelName value="{model}"/>' if model is not None else ""
    return ('<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n'
            f'\t<unit><groupNum type="long" value="{group}"/>{model_line}</unit>\r\n</values>\r\n')


def eventlog_config(db="", next_node="", syslog=None, extra="", present=True):
    """The service's own keys; present=False leaves "/eventlog" out."""
    if not present:
        return '<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n</values>\r\n'
    syslog_lines = (f'<eventLogOut type="bool" value="true"/><syslogSocket value="{syslog}"/>'
                    if syslog else '<eventLogOut type="bool" value="false"/>')
    return ('<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n\t<eventlog>'
            f'<dbNode value="{db}"/><nextEventlogNode value="{next_node}"/>{syslog_lines}{extra}'
            '</eventlog>\r\n</values>\r\n')


class EventLog:
    """One instance: files {path below opt/tuvo/conf: text} written as
    Shift_JIS; started as `name` and waited for until READY=1 (or, with
    expect_ready=False, until it exits)."""

    def __init__(self, program, name, files, expect_ready=True, env=None):
        self.temp = tempfile.TemporaryDirectory(prefix="tuvo-eventlog-")
        self.root = self.temp.name
        self.log = os.path.join(self.root, "var/opt/tuvo/log")
        conf = os.path.join(self.root, "opt/tuvo/conf")
        os.makedirs(conf)
        for path, text in files.items():
            with open(os.path.join(conf, path), "wb") as f:
                f.write(text.encode("cp932"))
        notify = os.path.join(self.root, "notify")
        self.notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.notify.bind(notify)
        self.notify.settimeout(HANG)
        self.env = dict(os.environ, TUVO_ROOT=self.root, TUVO_AUDIO="null", TUVO_SERVICE_NAME=name,
                        NOTIFY_SOCKET=notify, **(env or {}))
        self.process = subprocess.Popen([program], env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE)
        self.ready = False
        if not expect_ready:
            self.exit_code = self.process.wait(timeout=HANG)
            self.notify.settimeout(0.01)
            try:
                self.ready = self.notify.recv(64) == b"READY=1"
            except OSError:
                pass
            return
        try:
            self.ready = self.notify.recv(64) == b"READY=1"
            if not self.ready:
                raise AssertionError("not ready")
        except BaseException:
            self.stop()
            raise

    def log_text(self):
        text = ""
        for name in sorted(os.listdir(self.log)) if os.path.isdir(self.log) else []:
            if name.startswith("tuvo.eventlog-"):
                with open(os.path.join(self.log, name), encoding="utf-8", errors="replace") as f:
                    text += f.read()
        return text

    def status_files(self):
        if not os.path.isdir(self.log):
            return {}
        files = {}
        for name in os.listdir(self.log):
            if name.startswith("StatusMessage-"):
                with open(os.path.join(self.log, name), "rb") as f:
                    files[name] = f.read()
        return files

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=HANG)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stderr.close()
        self.notify.close()
        self.temp.cleanup()


class Client:
    """A raw SSP connection: literal requests, replies read line by line."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=HANG)
        self.reader = Reader(self.sock)

    def send(self, word, interface="control.eventlog", **params):
        self.sock.sendall(request(word, interface, **params))

    def ask(self, word, interface="control.eventlog", **params):
        self.send(word, interface, **params)
        return self.message()

    def send_in_background(self, data):
        """Sends while the caller reads: a peer that stops reading its
        answers would otherwise be cut off by the service."""
        thread = threading.Thread(target=self.sock.sendall, args=(data,), daemon=True)
        thread.start()
        return thread

    def message(self):
        return self.reader.message()[0]

    def close(self):
        self.sock.close()
