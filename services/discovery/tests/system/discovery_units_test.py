#!/usr/bin/python3
"""Recorders finding each other: units of tuvo.discovery, each in a network
namespace this test makes (veth pairs on a bridge in a namespace of its
own, addresses from 198.18.0.0/15, a route for 255.255.255.255 in each).
Nothing is sent outside these namespaces; where they cannot be made the
tests say so and skip.

Shown: the units find each other and each writes a correct cache; a
changed update mark brings a new read; a unit that changes its address
replaces its entry; a stopped unit ages out; a standalone recorder writes
its cache once and does not answer; a program on one unit reaches a
service of another through the cache (tuvo-ssp to tuvo.demo); control.service
restarts only listed names through the service controller; answers with a
foreign address, huge and cut datagrams and a unit that never answers
change nothing; a read-only cache folder is logged."""
import glob
import os
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

DISCOVERY = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "tuvo.discovery"
SSP = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "tuvo-ssp"
DEMO = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "tuvo.demo"
PORT = 10801
DEMO_PORT = 47110
DEADLINE = 90  # seconds; only catches hangs
MARK = "20261217120000000"

# The templates of new list entries, as the installer writes them.
CLASSES = ('<_class><_service><name value=""/><group type="long" value="0"/><ip value=""/>'
           '<port type="long" value="0"/></_service>'
           '<discovery><ip value=""/><update value=""/><status value="CHANGE"/><name value=""/>'
           '<modelName value=""/><groupNum type="long" value="-1"/></discovery></_class>\r\n')

RECORDING_SYSTEMCTL = """#!/bin/sh
for a in "$@"; do printf '%s\\n' "$a" >> "$(dirname "$0")/calls"; done
echo -- >> "$(dirname "$0")/calls"
exit 0
"""


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=60, **kw)


def can_make_namespaces():
    if os.geteuid() != 0 or shutil.which("ip") is None or shutil.which("nsenter") is None:
        return "needs root with ip and nsenter"
    probe = run(["unshare", "-n", "true"])
    return "" if probe.returncode == 0 else "unshare -n failed: " + probe.stderr.strip()


WHY_NOT = can_make_namespaces()


class Namespace:
    """A network namespace held by a sleeping process; it goes with it."""

    def __init__(self):
        self.holder = subprocess.Popen(["unshare", "-n", "sleep", "3600"])
        deadline = time.monotonic() + DEADLINE
        own = os.readlink("/proc/self/ns/net")
        while True:
            try:
                if os.readlink("/proc/%d/ns/net" % self.holder.pid) != own:
                    break
            except OSError:
                pass
            if time.monotonic() > deadline:
                raise AssertionError("namespace not made")
            time.sleep(0.01)
        self.pid = str(self.holder.pid)

    def cmd(self, args):
        return ["nsenter", "-t", self.pid, "-n", *args]

    def ip(self, *args):
        result = run(self.cmd(["ip", *args]))
        if result.returncode != 0:
            raise AssertionError("ip %s: %s" % (" ".join(args), result.stderr))

    def end(self):
        self.holder.kill()
        self.holder.wait()


def xml_file(text):
    return '<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n' + text + "</values>\r\n"


def service(name, port):
    return ('<_service><name value="%s"/><group type="long" value="0"/><ip value="127.0.0.1"/>'
            '<port type="long" value="%d"/></_service>' % (name, port))


class Unit:
    """One recorder: its namespace, address, TUVO_ROOT and tuvo.discovery."""

    def __init__(self, test, hub, index, name, group=1, model="Maral-16", services=(), read_only_cache=False):
        self.test = test
        self.name = name
        self.index = index
        self.ns = Namespace()
        self.address = "198.18.7.%d" % (10 + index)
        veth = "h%d" % index
        hub.ip("link", "add", veth, "type", "veth", "peer", "name", "eth0", "netns", self.ns.pid)
        hub.ip("link", "set", veth, "master", "br0", "up")
        self.ns.ip("link", "set", "lo", "up")
        self.ns.ip("addr", "add", self.address + "/24", "dev", "eth0")
        self.ns.ip("link", "set", "eth0", "up")
        self.ns.ip("route", "add", "255.255.255.255/32", "dev", "eth0")
        self.root = os.path.join(test.temp.name, name)
        self.data = os.path.join(self.root, "var/opt/tuvo")
        self.cache = os.path.join(self.data, "conf/tuvo.discovery_cache.xml")
        self.fake = os.path.join(self.root, "fake")
        os.makedirs(self.fake)
        systemctl = os.path.join(self.fake, "systemctl")
        with open(systemctl, "w") as f:
            f.write(RECORDING_SYSTEMCTL)
        os.chmod(systemctl, stat.S_IRWXU)
        self.env = dict(os.environ, TUVO_ROOT=self.root, TUVO_SYSTEMCTL=systemctl)
        self.env.pop("NOTIFY_SOCKET", None)
        listed = service("tuvo.discovery", PORT) + "".join(service(n, p) for n, p in services)
        self.write("opt/tuvo/conf/tuvo_config.xml", xml_file(
            '<unit><name value="%s"/><modelName value="%s"/><groupNum type="long" value="%d"/>'
            '<adminPassword value="unit-secret"/></unit>\r\n'
            '<users><user><name value="op"/></user></users>\r\n' % (name, model, group)))
        self.write("opt/tuvo/conf/tuvo.discovery_config.xml", xml_file(
            CLASSES + '<serviceList type="list" class="_service">%s</serviceList>\r\n'
            '<discoveryList type="list" class="discovery"/>\r\n' % listed))
        self.write("opt/tuvo/conf/tuvo.demo_config.xml", xml_file(
            '<settingPort type="long" value="%d"/><demo><greeting value="hello from %s"/></demo>\r\n'
            % (DEMO_PORT, name)))
        # The units form one installation on their subnet: each takes the
        # others' control requests.
        self.write("etc/opt/tuvo/registry/software/orvane/tuvo/.values",
                   '"installationNetworks"="198.18.7.0/24"\n')
        os.makedirs(os.path.join(self.data, "conf"), exist_ok=True)
        self.processes = []
        self.discovery = None
        self.read_only_cache = read_only_cache

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(text.encode("cp932"))

    def start(self, program=None):
        program = program or DISCOVERY
        notify_path = os.path.join(self.root, "notify-%d" % len(self.processes))
        notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        notify.bind(notify_path)
        notify.settimeout(DEADLINE)
        args = self.ns.cmd([program])
        if self.read_only_cache:
            conf = os.path.join(self.data, "conf")
            args = self.ns.cmd(["unshare", "-m", "sh", "-c",
                                'mount --bind "$1" "$1" && mount -o remount,ro,bind "$1" && exec "$2"',
                                "sh", conf, program])
        process = subprocess.Popen(args, env=dict(self.env, NOTIFY_SOCKET=notify_path),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(process)
        try:
            self.test.assertEqual(notify.recv(64), b"READY=1", program)
        finally:
            notify.close()
        if program == DISCOVERY:
            self.discovery = process
        return process

    def stop_discovery(self):
        """Ends tuvo.discovery by SIGTERM; its exit code (0: a clean end)."""
        if self.discovery is None or self.discovery.poll() is not None:
            return 0 if self.discovery is None else self.discovery.returncode
        self.discovery.send_signal(signal.SIGTERM)
        try:
            return self.discovery.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            return "hung"

    def end(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        self.ns.end()

    def ssp(self, *args):
        return run(self.ns.cmd([SSP, *args]), env=self.env)

    def control(self, *params, service="tuvo.discovery"):
        return self.ssp("control", "--interface", "control.service", "--address", "127.0.0.1:%d" % PORT,
                        service, "service", "EXECUTE", *params)

    def update_network(self):
        result = self.control("command=updateNetwork")
        self.test.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def read_cache(self):
        with open(self.cache, "rb") as f:
            raw = f.read()
        return raw, ET.fromstring(raw.decode("cp932").replace('encoding="Shift_JIS"', ""))

    def units(self):
        """address -> {key: value} of the cache's discovery list; {} without cache."""
        if not os.path.exists(self.cache):
            return {}
        _, root = self.read_cache()
        found = {}
        for entry in root.find("discoveryList"):
            values = {child.tag: child.get("value", "") for child in entry}
            found[values.get("ip", "")] = values
        return found

    def services(self):
        _, root = self.read_cache()
        return [{child.tag: child.get("value", "") for child in entry} for entry in root.find("serviceList")]

    def wait_for(self, what, condition, poke=True):
        """Waits until condition() holds, asking for a search now and then."""
        deadline = time.monotonic() + DEADLINE
        while not condition():
            if time.monotonic() > deadline:
                self.test.fail("%s: not within %d s; units now %s" % (what, DEADLINE, self.units()))
            if poke and self.discovery is not None and self.discovery.poll() is None:
                self.update_network()
            time.sleep(0.5)

    def log(self):
        text = ""
        for path in glob.glob(os.path.join(self.data, "log", "tuvo.discovery-*.log")):
            with open(path, encoding="utf-8", errors="replace") as f:
                text += f.read()
        return text

    def calls(self):
        path = os.path.join(self.fake, "calls")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return f.read().splitlines()


def ready(unit, address):
    return unit.units().get(address, {}).get("status") == "READY"


@unittest.skipIf(WHY_NOT, "cannot make network namespaces here: " + WHY_NOT)
class DiscoveryUnitsTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory(prefix="tuvo-discovery-")
        self.hub = Namespace()
        self.hub.ip("link", "add", "br0", "type", "bridge")
        self.hub.ip("link", "set", "br0", "up")
        self.units = []

    def tearDown(self):
        ends = {}
        for unit in self.units:
            ends[unit.name] = unit.stop_discovery()
            unit.end()
        self.hub.end()
        self.temp.cleanup()
        self.assertEqual([name for name, code in ends.items() if code != 0], [], ends)

    def unit(self, name, **kw):
        unit = Unit(self, self.hub, len(self.units) + 1, name, **kw)
        self.units.append(unit)
        return unit

    def test_units_find_each_other_follow_changes_and_age_out(self):
        a = self.unit("unit-a", services=[("tuvo.rec", 47130)])
        b = self.unit("unit-b", services=[("tuvo.demo", DEMO_PORT)])
        c = self.unit("unit-c")
        solo = self.unit("unit-solo", group=0, model="Maral-4")
        solo.start()
        self.assertTrue(os.path.exists(solo.cache), "a standalone recorder writes its cache at start")
        b.start(DEMO)
        for unit in (a, b, c):
            unit.start()
        everyone = {a.address, b.address, c.address}
        for unit in (a, b, c):
            unit.wait_for("%s finds the three units" % unit.name,
                          lambda u=unit: all(ready(u, x) for x in everyone))

        # The cache of A: its own services first, as configured, then each
        # unit's with its group and address; no users, no password.
        raw, _ = a.read_cache()
        for secret in (b"unit-secret", b"<users", b"Password"):
            self.assertNotIn(secret, raw)
        services = a.services()
        self.assertEqual(services[0], {"name": "tuvo.discovery", "group": "0", "ip": "127.0.0.1", "port": str(PORT)})
        self.assertEqual(services[1]["name"], "tuvo.rec")
        self.assertIn({"name": "tuvo.demo", "group": "1", "ip": b.address, "port": str(DEMO_PORT)}, services)
        units = a.units()
        self.assertEqual(units[b.address]["name"], "unit-b")
        self.assertEqual(units[b.address]["modelName"], "Maral-16")
        self.assertEqual(units[b.address]["groupNum"], "1")
        self.assertEqual(len(units[b.address]["update"]), 17)
        self.assertNotIn(solo.address, units, "a standalone recorder does not answer")
        self.assertEqual(oct(os.stat(a.cache).st_mode & 0o777), "0o640")

        # A program on A reaches B's tuvo.demo through A's cache.
        reached = a.ssp("control", "--interface", "control.demo", "tuvo.demo[1]", "[0]/demo", "GET", "name=greeting")
        self.assertEqual(reached.returncode, 0, reached.stdout + reached.stderr)
        self.assertIn("hello from unit-b", reached.stdout)

        # The standalone recorder's port stays closed to searches.
        probe = run(a.ns.cmd(["python3", "-c",
                              "import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); "
                              "s.settimeout(30); s.connect(('%s', %d)); "
                              "s.send(b'SSP/1.0 SEARCH service\\r\\n\\r\\n');\n"
                              "try:\n s.recv(100); print('answered')\n"
                              "except ConnectionRefusedError: print('refused')" % (solo.address, PORT)]))
        self.assertEqual(probe.stdout.strip(), "refused", probe.stderr)

        # B's configuration changes: its mark moves and A reads it again.
        before = a.units()[b.address]["update"]
        changed = b.ssp("property", "--address", "127.0.0.1:%d" % PORT, "tuvo.discovery",
                        "set", "/unit/modelName", "Maral-32")
        self.assertEqual(changed.returncode, 0, changed.stdout + changed.stderr)
        a.wait_for("A reads B again", lambda: a.units()[b.address]["modelName"] == "Maral-32")
        self.assertNotEqual(a.units()[b.address]["update"], before)

        # C moves to another address: its entry is replaced, not doubled.
        moved = "198.18.7.99"
        c.ns.ip("addr", "flush", "dev", "eth0")
        c.ns.ip("addr", "add", moved + "/24", "dev", "eth0")
        c.ns.ip("route", "replace", "255.255.255.255/32", "dev", "eth0")
        a.wait_for("C's new address replaces its entry",
                   lambda: ready(a, moved) and c.address not in a.units())
        self.assertEqual([u["name"] for u in a.units().values()].count("unit-c"), 1)

        # C stops: it ages out of A's list and its services leave the cache.
        self.assertEqual(c.stop_discovery(), 0)
        a.wait_for("C ages out", lambda: moved not in a.units())
        self.assertNotIn(moved, [s.get("ip") for s in a.services()])
        self.assertTrue(ready(a, b.address))

    def test_control_service_restarts_listed_services_only(self):
        a = self.unit("unit-a", services=[("tuvo.rec", 47130)])
        a.start()
        ok = a.control("command=reboot", "service=tuvo.rec")
        self.assertEqual(ok.returncode, 0, ok.stdout + ok.stderr)
        self.assertIn("OK.EXECUTE", ok.stdout)
        self.assertEqual(a.calls(), ["restart", "tuvo.rec", "--"])
        for name in ("; rm", "../x", "tuvo.unknown"):
            refused = a.control("command=reboot", "service=" + name)
            self.assertEqual(refused.returncode, 1, name + ": " + refused.stdout + refused.stderr)
            self.assertIn("ERROR.EXECUTE", refused.stdout)
        self.assertEqual(a.calls(), ["restart", "tuvo.rec", "--"], "no refused name reached the controller")
        for params, record in ((["command=reboot"], "reboot:no service name"),
                               ([], "EXECUTE:no command"),
                               (["command=format"], "EXECUTE:no support command")):
            result = a.control(*params)
            self.assertEqual(result.returncode, 1, result.stdout)
            self.assertIn("ERROR.EXECUTE", result.stdout)
            self.assertIn(record, a.log())

    def test_bad_answers_and_silent_units_change_nothing(self):
        a = self.unit("unit-a")
        # A liar on another address: it answers every SEARCH with a foreign
        # address, without a mark, hugely and cut short; then it never
        # serves its tree (the fetch of its own address times out).
        liar = self.unit("unit-liar")
        script = (
            "import socket\n"
            "s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
            "s.bind(('0.0.0.0', %d))\n"
            "t=socket.socket()\n"
            "t.bind(('0.0.0.0', %d))\n"
            "t.listen(8)\n"
            "print('bound', flush=True)\n"
            "pre=b'SSP/1.0 OK.SEARCH service name=\"tuvo.discovery\" ip=\"'\n"
            "while True:\n"
            " d,src=s.recvfrom(2048)\n"
            " for a in (pre+b'198.18.7.200\" update=\"%s\" \\r\\n\\r\\n', pre+src[0].encode()+b'\" \\r\\n\\r\\n',"
            " pre+src[0].encode()+b'\" update=\"%s' + b' '*70000, pre+src[0].encode(),"
            " pre+b'%s\" update=\"%s\" \\r\\n\\r\\n'):\n"
            "  s.sendto(a[:65000], src)\n" % (PORT, PORT, MARK, MARK, liar.address, MARK))
        liar_process = subprocess.Popen(liar.ns.cmd(["python3", "-c", script]), stdout=subprocess.PIPE, text=True)
        liar.processes.append(liar_process)
        # Only a tree read makes a pass write the cache: the liar must answer
        # A's first pass, where A's own tree is read, or it is never listed.
        with liar_process.stdout:
            self.assertEqual(liar_process.stdout.readline().strip(), "bound")
        a.start()
        a.wait_for("the liar's sound answer is listed", lambda: liar.address in a.units())
        a.wait_for("its tree cannot be read", lambda: "get prop error" in a.log(), poke=True)
        units = a.units()
        self.assertNotIn("198.18.7.200", units, "a foreign address is never taken")
        self.assertEqual(units[liar.address]["status"], "CHANGE", "a unit not read keeps its status")
        self.assertEqual(a.discovery.poll(), None)

    def test_a_read_only_cache_folder_is_logged(self):
        solo = self.unit("unit-solo", group=0, model="Maral-4", read_only_cache=True)
        solo.start()
        self.assertIn("cache export error", solo.log())
        self.assertFalse(os.path.exists(solo.cache))
        self.assertIsNone(solo.discovery.poll())


if __name__ == "__main__":
    unittest.main()
