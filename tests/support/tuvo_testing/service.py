"""A service program started on a notify socket of its own and waited for
until it reports READY=1: ServiceInstance below a fresh TUVO_ROOT of its
own, Service in a root the test has filled."""
import ctypes
import os
import pathlib
import signal
import socket
import subprocess
import tempfile
import time

from .ports import free_port
from .ssp_raw import Connection
from .waits import HANG


def notify_socket(path):
    """A datagram socket bound at `path` (an old one removed) for a
    program's NOTIFY_SOCKET."""
    if os.path.exists(path):
        os.unlink(path)
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    sock.bind(str(path))
    return sock


def wait_ready(notify, process, timeout=HANG):
    """True once a notice on `notify` says READY=1 (other notices are passed
    over); False when the process ended first; AssertionError when neither
    happened within `timeout`. The socket's own timeout is kept."""
    kept = notify.gettimeout()
    notify.settimeout(0.2)
    deadline = time.monotonic() + timeout
    try:
        while time.monotonic() < deadline:
            try:
                if "READY=1" in notify.recv(4096).decode(errors="replace").split("\n"):
                    return True
            except socket.timeout:
                if process.poll() is not None:
                    return False
    finally:
        notify.settimeout(kept)
    raise AssertionError("no READY=1 and no end")


def yescrypt(password):
    """The salted hash the settings store keeps for a system password."""
    lib = ctypes.CDLL("libcrypt.so.1")
    lib.crypt_gensalt.restype = ctypes.c_char_p
    lib.crypt.restype = ctypes.c_char_p
    return lib.crypt(password.encode(), lib.crypt_gensalt(b"$y$", 0, None, 0)).decode()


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
        self.notify = notify_socket(notify)
        if self.stderr is not None:
            self.stderr.close()
        self.stderr = tempfile.TemporaryFile()
        self.process = subprocess.Popen([self.program], env=dict(self.env, NOTIFY_SOCKET=notify),
                                        stdout=subprocess.DEVNULL, stderr=self.stderr)
        if not expect_ready:
            return
        try:
            if not wait_ready(self.notify, self.process):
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


class Service:
    """A service program below the test's TUVO_ROOT; READY=1 read from its
    own notify socket."""

    def __init__(self, program, root, name):
        self.root = pathlib.Path(root)
        self.path = self.root / ("notify-" + name)
        self.notify = notify_socket(self.path)
        env = dict(os.environ, TUVO_ROOT=str(self.root), NOTIFY_SOCKET=str(self.path))
        # stderr into a file: a pipe nobody reads would stop the program once full.
        self.stderr = open(self.root / (name + ".stderr"), "wb")
        self.proc = subprocess.Popen([str(program)], env=env, stdout=subprocess.DEVNULL, stderr=self.stderr)

    def ready(self, timeout=HANG):
        """True once READY=1 came; False when the program ended first."""
        return wait_ready(self.notify, self.proc, timeout)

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
