"""tuvo.demo below a temporary TUVO_ROOT for black-box tests: the files of
its folders written as Shift_JIS, the program started and waited for until
it reports READY=1, and ended (SIGTERM, then SIGKILL) with the folder
removed."""
import os
import signal
import socket
import subprocess
import tempfile


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class DemoInstance:
    """files(port) gives {path below the root: text}; the text is written
    as Shift_JIS. env is what a client of this instance runs with."""

    def __init__(self, demo, files, prefix="tuvo-demo-"):
        self.temp = tempfile.TemporaryDirectory(prefix=prefix)
        self.root = self.temp.name
        self.port = free_port()
        self.data = os.path.join(self.root, "var/opt/tuvo")
        self.env = dict(os.environ, TUVO_ROOT=self.root)
        for path, text in files(self.port).items():
            full = os.path.join(self.root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(text.encode("cp932"))
        notify = os.path.join(self.root, "notify")
        self.notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.notify.bind(notify)
        self.notify.settimeout(60)
        self.process = subprocess.Popen([demo], env=dict(self.env, NOTIFY_SOCKET=notify),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            if self.notify.recv(64) != b"READY=1":
                raise AssertionError("not ready")
        except BaseException:
            self.process.kill()
            self.process.wait()
            self.notify.close()
            self.temp.cleanup()
            raise

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=60)
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()
            self.notify.close()
            self.temp.cleanup()
