"""Whether tshark can capture on the loopback interface here: as root, or
as a user dumpcap lets capture (Debian's wireshark group). A user without
that right gets a refusal only after tshark has said it is capturing, so
the tests ask first and skip saying why. LoopbackCapture runs the capture
itself."""
import shutil
import signal
import subprocess
import threading


def capture_refusal():
    """None when a capture on lo works here, else why not (a skip message)."""
    if shutil.which("tshark") is None or shutil.which("dumpcap") is None:
        return "tshark is not installed (Debian package tshark)"
    probe = subprocess.run(["dumpcap", "-i", "lo", "-L"], capture_output=True, text=True, timeout=60)
    if probe.returncode == 0:
        return None
    said = (probe.stderr.strip().splitlines() or ["no reason given"])[0]
    return ("tshark cannot capture on lo as this user (root can, or a member of the group wireshark after "
            "`sudo dpkg-reconfigure wireshark-common`): " + said)


class LoopbackCapture:
    """tshark writing what passes "tcp port `port`" on lo into `pcap`,
    bounded by its own autostop after `seconds`. `announced` is set once
    tshark has chosen the interface ("Capturing on ..."), `started` once it
    says it writes ("Capture started", which not every tshark says);
    `errors` holds what it wrote to stderr. stop() ends it."""

    def __init__(self, port, pcap, seconds):
        self.proc = subprocess.Popen(["tshark", "-q", "-i", "lo", "-f", "tcp port %d" % port, "-a",
                                      "duration:%d" % seconds, "-w", str(pcap)],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.announced = threading.Event()
        self.started = threading.Event()
        self.errors = []
        self.watcher = threading.Thread(target=self._watch, daemon=True)
        self.watcher.start()

    def _watch(self):
        for line in self.proc.stderr:
            self.errors.append(line)
            if "Capturing on" in line:
                self.announced.set()
            if "Capture started" in line:
                self.started.set()

    def stop(self, timeout=60):
        """Ends the capture (SIGINT: tshark closes its file), at the latest
        by a kill after `timeout`."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.watcher.join(timeout=5)
        self.proc.stderr.close()
