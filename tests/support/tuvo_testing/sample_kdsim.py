"""kdsim with a sample's units (its kdsim-units.conf) on ports kdsim picks
itself, each unit's password the test's own, driven through its standard
input (commands such as "outage on"). `by_sample` maps each sample port to
the real one, for samples.rewrite. Its end of the pipe closing stops it, so
it never outlives the test."""
import pathlib
import subprocess
import threading

from .samples import sample_units

PORT_KEYS = ("http", "alarm", "audioin", "com1", "com2")


class SampleKdsim:
    """`units` is the sample's kdsim-units.conf; `extra` further options (a
    traffic log, ...)."""

    def __init__(self, binary, units, workdir, password, media=None, extra=()):
        self.workdir = pathlib.Path(workdir)
        self.password = password
        args = [str(binary), "--stdin", "--no-generate", "--max-seconds", "900", *extra]
        if media:
            args += ["--media", str(media)]
        sample = sample_units(units)
        for unit in sample:
            kept = {k: v for k, v in unit.items() if k not in PORT_KEYS}
            kept["pass"] = password
            args += ["--unit", " ".join(f"{k}={v}" for k, v in kept.items())]
        # kdsim writes to stdout only its ports, "ready", and one answer per
        # command, each read at once: the pipe never fills.
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True, bufsize=1)
        self.lock = threading.Lock()  # one command and its answer at a time
        self.ports = {}      # unit id -> {key: port}
        self.by_sample = {}  # sample port text -> real port
        by_id = {u["id"]: u for u in sample}
        for line in iter(self.proc.stdout.readline, ""):
            if line.strip() == "ready":
                break
            if not line.startswith("unit "):
                continue
            unit_id = line.split()[1]
            fields = dict(w.split("=", 1) for w in line.split()[2:] if "=" in w)
            self.ports[unit_id] = {k: int(fields[k]) for k in PORT_KEYS}
            for key in PORT_KEYS:
                self.by_sample[by_id[unit_id][key]] = fields[key]
        else:
            self.stop()
            raise AssertionError("kdsim did not get ready")

    def command(self, line):
        """kdsim's answer line ("ok ..." or "error ...")."""
        with self.lock:
            self.proc.stdin.write(line + "\n")
            self.proc.stdin.flush()
            answer = self.proc.stdout.readline().strip()
        if not answer:
            raise AssertionError("kdsim ended on: " + line)
        return answer

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout):
            stream.close()
