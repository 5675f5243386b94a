"""kdsim with a sample's units (its kdsim-units.conf) or with the test's own,
on ports kdsim picks itself, driven through its standard input (commands
such as "outage on"). `by_sample` maps each sample port to the real one,
for samples.rewrite."""
import pathlib

from .samples import sample_units
from .stdin_simulator import StdinSimulator

# The keys of a unit line that name ports (kdsim's "unit" lines print those
# of the unit's family); a test's kdsim picks every one itself.
PORT_KEYS = ("http", "jpeg", "audio", "audioin", "alarm", "com1", "com2", "udp")
# Where a sample's camera sends its alarm datagrams: the main job's port,
# which a test's kdsim must never send to (the test sets its own with the
# "alarmto" command).
SAMPLE_ONLY_KEYS = PORT_KEYS + ("alarmto",)


def _unit(unit):
    return dict(word.split("=", 1) for word in unit.split()) if isinstance(unit, str) else dict(unit)


class SampleKdsim(StdinSimulator):
    """`units`: a sample's kdsim-units.conf (a path), or a list of units,
    each a line as kdsim's --unit takes it or a {key: value} dict. Either
    way kdsim picks every port; with `password` every unit's password is
    the test's own. `traffic` logs every request kdsim receives to
    workdir/kdsim-traffic.log (`traffic`, read by traffic_lines), `record`
    keeps what it sends in workdir/kdsim-record (`record`, read by
    recorded); `extra` are further options, `prefix` a command that runs
    kdsim (in a network namespace, say)."""

    def __init__(self, binary, units, workdir, password=None, media=None, extra=(), traffic=False, record=False,
                 prefix=()):
        self.workdir = pathlib.Path(workdir)
        self.password = password
        args = [*prefix, str(binary), "--stdin", "--no-generate", "--max-seconds", "900", *extra]
        if media:
            args += ["--media", str(media)]
        self.traffic = self.workdir / "kdsim-traffic.log" if traffic else None
        if self.traffic:
            args += ["--traffic-log", str(self.traffic)]
        self.record = self.workdir / "kdsim-record" if record else None
        if self.record:
            self.record.mkdir(parents=True, exist_ok=True)
            args += ["--record-dir", str(self.record)]
        given = sample_units(units) if isinstance(units, (str, pathlib.Path)) else [_unit(u) for u in units]
        for unit in given:
            kept = {k: v for k, v in unit.items() if k not in SAMPLE_ONLY_KEYS}
            if password is not None:
                kept["pass"] = password
            args += ["--unit", " ".join(f"{k}={v}" for k, v in kept.items())]
        self.ports = {}      # unit id text -> {key: port}
        self.by_sample = {}  # sample port text -> real port
        by_id = {u["id"]: u for u in given}

        def unit_line(line):
            if not line.startswith("unit "):
                return
            unit_id = line.split()[1]
            fields = dict(w.split("=", 1) for w in line.split()[2:] if "=" in w)
            self.ports[unit_id] = {k: int(fields[k]) for k in PORT_KEYS if k in fields}
            for key, port in self.ports[unit_id].items():
                if key in by_id.get(unit_id, {}):
                    self.by_sample[by_id[unit_id][key]] = str(port)

        super().__init__(args, unit_line, "kdsim")

    def port(self, unit, key):
        """The port `key` ("http", "udp", ...) of unit `unit` (its id)."""
        return self.ports[str(unit)][key]

    def traffic_lines(self, start=""):
        """The lines of the traffic log so far that begin with `start`."""
        if self.traffic is None or not self.traffic.exists():
            return []
        return [line for line in self.traffic.read_text(errors="replace").splitlines() if line.startswith(start)]

    def recorded(self, pattern):
        """The bytes of each file kept in the record folder whose name matches `pattern`."""
        return [path.read_bytes() for path in sorted(self.record.glob(pattern))]
