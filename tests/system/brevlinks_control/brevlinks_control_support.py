"""What the camera-control checks of tuvo.com.brevlinks share: kdsim with
UDP cameras (driven through its standard input), the service's
configuration for them below a TUVO_ROOT, the service program in the
foreground, and control sessions speaking SSP with literal bytes."""
import os
import pathlib
import signal
import socket
import subprocess

from tuvo_testing import ssp_raw
from tuvo_testing.ports import free_port  # noqa: F401  (for the tests that use this module)
from tuvo_testing.sample_kdsim import SampleKdsim
from tuvo_testing.waits import HANG, wait_for

BUILD = pathlib.Path(os.environ.get("TUVO_BUILD", pathlib.Path(__file__).resolve().parents[3] / "build"))
KDSIM = BUILD / "tools/kdsim/kdsim"
MEDIA = BUILD / "tools/kdsim/media"
SERVICE = BUILD / "services/com-brevlinks/service/tuvo.com.brevlinks"
PASSWORD = "cam-pass"


def start_kdsim(workdir, cameras, prefix=()):
    """kdsim with one UDP camera per (id, model, address, extra words),
    logging what it is asked."""
    units = [f"id={cid} model={model} addr={address} {extra}".strip() for cid, model, address, extra in cameras]
    return SampleKdsim(KDSIM, units, workdir, PASSWORD, media=MEDIA, traffic=True, prefix=prefix)


def requests(sim, unit, code):
    """The "words=" of every request of `code` camera `unit` received."""
    return [line.split("words=", 1)[1] if "words=" in line else ""
            for line in sim.traffic_lines(f"udp {unit} code={code} ")]


def _doc(body):
    return ('<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n' + body + "</values>\r\n").encode("ascii")


def install_config(root, cameras, sim, service_port):
    """Configuration below `root` for `cameras` ((id, model, address, extra)),
    each under its model's service name, the alarm port left to the kernel."""
    conf = pathlib.Path(root) / "opt/tuvo/conf"
    conf.mkdir(parents=True, exist_ok=True)
    (conf / "tuvo_config.xml").write_bytes(_doc('\t<unit><groupNum type="long" value="0"/></unit>\r\n'))
    (conf / "tuvo.discovery_config.xml").write_bytes(_doc(
        '\t<serviceList type="list"><_service><name value="tuvo.com.kd-107"/><group type="long" value="0"/>'
        f'<ip value="127.0.0.1"/><port type="long" value="{service_port}"/></_service></serviceList>\r\n'))
    units = {}
    for cid, model, address, _ in cameras:
        service = "tuvo.com." + model.lower()
        units.setdefault(service, "")
        units[service] += (
            f'\t\t<unit type="long" value="{cid}"><id type="long" value="{cid}"/><ip value="{address}"/>'
            f'<jpegPort type="long" value="{sim.port(cid, "udp")}"/><password value="{PASSWORD}"/>'
            '<jpegChList type="list" class="ch"><ch type="long" value="0"><id type="long" value="0"/></ch>'
            '<ch type="long" value="1"><id type="long" value="1"/></ch></jpegChList></unit>\r\n')
    for service, xml in units.items():
        (conf / f"{service}_config.xml").write_bytes(_doc(
            '\t<_class><unit type="long" value="0"/><ch type="long" value="0"/></_class>\r\n'
            '\t<comServiceInfo><alarmUdpPort type="long" value="0"/></comServiceInfo>\r\n'
            '\t<unitList type="list" class="unit">\r\n' + xml + '\t</unitList>\r\n'))


class Service:
    """tuvo.com.brevlinks in the foreground on `root`'s configuration."""

    def __init__(self, root, port, prefix=()):
        self.port = port
        env = dict(os.environ, TUVO_ROOT=str(root))
        self.proc = subprocess.Popen(list(prefix) + [str(SERVICE)], env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        wait_for("the service's port", lambda: self.proc.poll() is not None or self._connectable(),
                         timeout=HANG)
        if self.proc.poll() is not None:
            raise RuntimeError("the service ended at start")

    def _connectable(self):
        try:
            socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
            return True
        except OSError:
            return False

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                return self.proc.wait(HANG)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        return self.proc.wait()


class Control:
    """One control session: START on a node, then requests and their answers."""

    def __init__(self, port, interface, node):
        self.interface = interface
        self.conn = ssp_raw.Connection(port)
        header, _ = self.conn.ask("START", interface, node=node)
        if header["command"] != "OK.START":
            raise AssertionError(f"START {node}: {header}")

    def ask(self, verb, /, **params):
        return self.conn.ask(verb, self.interface, **params)[0]

    def next(self):
        return self.conn.reader.message()[0]

    def close(self):
        self.conn.close()
