"""The setup program against the main job's own settings (the samples of
scripts/run, laid out by its runner below a fresh TUVO_ROOT):

1. the main job starts; every service's configuration is read through
   `tuvo-ssp property SERVICE getall`;
2. the setup's import and export (setup_roundtrip, the setup program's
   transfer without its windows) end without a failure code, and the
   export's bin/RestartService.sh has the main job's runner restart the
   services;
3. every settings file the export wrote deciphers with `tuvo-conf decrypt`,
   and each value in it equals what its service served before;
4. the restarted services serve the same configuration as before;
5. an import with a change on each page (a camera name, a new user with
   rights, a schedule, an alarm event, a device address, an I/O module's
   input renamed and another module deleted, one device of each device
   model deleted) and an export with its restart: each change is served by
   the service that owns it (the I/O modules' and the devices' through
   `tuvo-conf show` and the restarted services' nodes).

Runs in a network namespace of its own (the samples' ports are fixed), made
by re-running itself under `unshare`; skips where that is refused.

usage: setup_roundtrip_test.py TOP BUILD"""
import os
import pathlib
import re
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

from tuvo_testing.failures import keep_or_remove, report
from tuvo_testing.main_job import extra_sample_args, jobs_table
from tuvo_testing.own_network import enter_own_network
from tuvo_testing.rec_support import log_text
from tuvo_testing.processes import end_with_this_process
from tuvo_testing.waits import wait_for

TOP, BUILD = map(pathlib.Path, sys.argv[1:3])
READY_HANG = 400   # only catches a start that hangs
ANSWER_HANG = 30000  # ms; only catches a service that never answers a start or a read
SKIP = 77
INNER = "TUVO_SETUP_ROUNDTRIP_NETNS"
# Values a service never serves as they are stored: secrets read back empty.
SECRET = re.compile(r"pass", re.I)


def services(root):
    """The services of the installation: every configuration file's service
    that the service list names (a device service answers for each of its
    models under the model's name)."""
    conf = root / "opt/tuvo/conf"
    listed = set(re.findall(r'<name value="([^"]+)"/>', (conf / "tuvo.discovery_config.xml").read_bytes().decode("cp932")))
    stems = sorted(p.name[:-len("_config.xml")] for p in conf.glob("*_config.xml"))
    return [s for s in stems if s in listed]


class MainJob:
    def __init__(self, work, env):
        self.work, self.env, self.proc, self.runs = work, env, None, 0

    def start(self):
        self.runs += 1
        self.out_path = self.work / f"run{self.runs}.out"
        self.out = open(self.out_path, "w+")
        self.proc = subprocess.Popen(["/usr/bin/python3", str(TOP / "scripts/lib/run_jobs.py"), *extra_sample_args(TOP),
                                      str(TOP), str(BUILD),
                                      str(self.work / "table.txt")], env=self.env, stdout=self.out,
                                     stderr=subprocess.STDOUT, start_new_session=True,
                                     preexec_fn=end_with_this_process())
        def running():
            if self.proc.poll() is not None:
                raise AssertionError("the main job ended")
            return "== running" in self.out_path.read_text()
        try:
            wait_for("the main job to start", running, timeout=READY_HANG, step=0.2)
        except AssertionError:
            print(self.out_path.read_text())
            raise SystemExit("the main job did not start")

    def restarts(self):
        return self.out_path.read_text().count("== restart:")

    def stop(self):
        if self.proc is None:
            return
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(120)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.out.close()
        self.proc = None


def getall(env, service):
    run = subprocess.run([str(BUILD / "tools/tuvo-ssp/tuvo-ssp"), "property", "--wait", str(ANSWER_HANG), service,
                          "getall"], env=env, capture_output=True)
    if b"no property session" in run.stderr:
        return None  # a service without the property interface
    if run.returncode != 0:
        raise SystemExit(f"getall of {service} failed ({run.returncode}): {run.stderr.decode(errors='replace')}"
                         f"{run.stdout.decode(errors='replace')[:200]}\n{service}'s last warnings and errors:\n"
                         + "\n".join(log_troubles(env, service)))
    return run.stdout.decode("utf-8", errors="replace")


def log_troubles(env, service, most=20):
    """The service's last WARN, ERROR and FATAL records, for a failure's report."""
    lines = [line for line in log_text(env["TUVO_ROOT"], service).splitlines()
             if re.search(r"\[(WARN|ERROR|FATAL)\]", line)]
    return lines[-most:] or ["(none)"]


# Differences the setup's transfer makes on purpose; both sides are brought
# to one form before they are compared (setup/README.md lists them):
# - list elements carry their position as their own value, from 0;
# - lists come back in the order the setup writes them (by camera order,
#   by name, by time), so elements are compared as a set, and elements the
#   setup adds (the I/O module's inputs in the camera registry, the audio
#   copies of a schedule, a recording node for every camera) are allowed;
# - an empty value is the same as none ("-" for an alarm event's position);
# - the picture sizes "320x240" and "640x480" are the setup's "qvga" and
#   "vga"; a video input's "Unicast" is the setup's empty mode;
# - a schedule without a frame rate comes back with -1 (one picture a
#   second, the schedule service's own default);
# - secrets are never served (they read back empty).
SIZES = {"320x240": "qvga", "640x480": "vga"}


def normal(name, value, parent):
    if value is None or value == "":
        return None
    if name == "framesize":
        return SIZES.get(value, value)
    if name == "transmissionMode" and value == "Unicast":
        return None
    if name == "positionName" and value == "-":
        return None
    if name == "framerate" and parent == "schedule" and value == "-1":
        return None
    if SECRET.search(name):
        return None
    return value


def canonical(node, in_list=False, parent=""):
    """A comparable form of an element: its value and its children, the
    elements of a list as a sorted tuple."""
    value = None if in_list else normal(node.tag, node.get("value"), parent)
    is_list = node.get("type") == "list"
    children = [canonical(c, is_list, node.tag) for c in node if isinstance(c.tag, str)]
    children = [c for c in children if c[1] is not None or c[2]]
    if is_list:
        children = sorted(children, key=repr)
    return (node.tag, value, tuple(children))


def tree(xml_text):
    return ET.fromstring(re.sub(r"^<\?xml[^>]*\?>", "", xml_text.strip()))


def key_of(element):
    """What names a list element: its id, name or target node."""
    for field in ("id", "name", "targetNode"):
        for tag, value, _ in element[2]:
            if tag == field and value is not None:
                return (field, value)
    return None


def lost(before, after, path=""):
    """What `before` holds that `after` lacks or holds otherwise."""
    tag, value, children = before
    _, after_value, after_children = after
    here = f"{path}/{tag}"
    out = []
    if value is not None and value != after_value:
        out.append(f"  {here}: {value!r} -> {after_value!r}")
    remaining = list(after_children)
    for child in children:
        if child in remaining:
            remaining.remove(child)
            continue
        same_tag = [c for c in remaining if c[0] == child[0]]
        if not same_tag:
            out.append(f"  {here}/{child[0]}: gone ({child!r:.200})")
        elif len([c for c in children if c[0] == child[0]]) == 1 and len(same_tag) == 1:
            out += lost(child, same_tag[0], here)  # one of its kind: say what in it changed
            remaining.remove(same_tag[0])
        elif key_of(child) is not None and any(key_of(c) == key_of(child) for c in same_tag):
            match = next(c for c in same_tag if key_of(c) == key_of(child))  # the element with its key
            out += lost(child, match, f"{here}[{key_of(child)[0]}={key_of(child)[1]}]")
            remaining.remove(match)
        else:
            out.append(f"  {here}/{child[0]}: no longer served as {child!r:.300}")
    return out


def snapshot(env, names):
    served = {name: getall(env, name) for name in names}
    return {name: canonical(tree(text)) for name, text in served.items() if text is not None}


def roundtrip(env, *args):
    run = subprocess.run([str(BUILD / "tests/system/setup_roundtrip/setup_roundtrip"), *args], env=env,
                         capture_output=True, text=True)
    print(run.stdout, end="")
    if run.returncode != 0:
        print(run.stderr[-4000:])
        raise SystemExit(f"setup_roundtrip {' '.join(args)} failed ({run.returncode})")
    return run.stdout


def written_since(folder, stamp):
    return sorted(p for p in folder.glob("*_setting.*") if p.stat().st_mtime_ns > stamp and "_back" not in p.name)


def decrypt(env, path):
    if path.suffix != ".cfg":
        return path.read_bytes().decode("cp932")
    run = subprocess.run([str(BUILD / "tools/tuvo-conf/tuvo-conf"), "decrypt", str(path)], env=env,
                         capture_output=True)
    if run.returncode != 0:
        raise SystemExit(f"tuvo-conf decrypt {path.name} failed: {run.stderr.decode(errors='replace')}")
    return run.stdout.decode("utf-8", errors="replace")


def check_written_files(env, setting, stamp, before):
    """Every file the export wrote deciphers and keeps what the service had."""
    failures = []
    written = written_since(setting, stamp)
    for path in written:
        service = path.name.rsplit("_setting", 1)[0]
        served = before.get(service)
        values = canonical(tree(decrypt(env, path)))
        if served is None:
            continue  # a device model the main job has no units of
        wrong = lost(served, values)
        if wrong:
            failures.append(f"{path.name} lacks or changes what {service} served:\n" + "\n".join(wrong))
    print(f"{len(written)} settings files written and deciphered: " + ", ".join(p.name for p in written))
    return failures


def served_has(snap, service, pattern):
    rx = re.compile(pattern)

    def walk(node, path):
        tag, value, children = node
        here = f"{path}/{tag}"
        if value is not None and rx.search(f"{here}={value}"):
            return True
        return any(walk(c, here) for c in children)

    return service in snap and walk(snap[service], "")


IO = "tuvo.com.adam-6050"


def conf_show(env, service):
    """The settings `service` loads, merged as it merges them."""
    run = subprocess.run([str(BUILD / "tools/tuvo-conf/tuvo-conf"), "show", service], env=env, capture_output=True)
    if run.returncode != 0:
        raise SystemExit(f"tuvo-conf show {service} failed: {run.stderr.decode(errors='replace')}")
    return tree(run.stdout.decode("utf-8", errors="replace"))


def io_units(env):
    return {u.find("id").get("value"): u for u in conf_show(env, IO).findall("unitList/unit")}


def io_answer(env, unit):
    """The running I/O module service's answer to a read of unit `unit`."""
    run = subprocess.run([str(BUILD / "tools/tuvo-ssp/tuvo-ssp"), "control", "--interface", "control", IO,
                          f"{IO}[0]/unit[{unit}]/ch[0]", "GET", "name=levelAll"],
                         env=env, capture_output=True, text=True, timeout=READY_HANG)
    return (run.stdout.strip().splitlines() or [run.stderr.strip()])[0]


def check_io_modules(env, before):
    """The first module's second input renamed and re-timed, the last module
    deleted: the service's settings say so and the restarted service serves
    only the module that is left."""
    failures = []
    first, last = min(before, key=int), max(before, key=int)
    after = io_units(env)
    if sorted(after) != [first]:
        failures.append(f"{IO} has the units {sorted(after)} after the setup deleted unit {last}, not [{first}]")
    inputs = {c.find("id").get("value"): c for c in after.get(first, before[first]).findall("alarmChList/ch")}
    renamed = inputs.get("1")
    if renamed is None or renamed.find("name").get("value") != "Roller door" or \
            renamed.find("minInterval").get("value") != "1500":
        failures.append(f"{IO} unit {first} input 1 is not the setup's 'Roller door' held 1500 ms")
    kept = after.get(first)
    if kept is not None and kept.find("port").get("value") != before[first].find("port").get("value"):
        failures.append(f"{IO} unit {first} lost its port")
    if not io_answer(env, first).startswith("OK.GET"):
        failures.append(f"the restarted {IO} does not serve unit {first}: {io_answer(env, first)!r}")
    if io_answer(env, last).startswith("OK."):
        failures.append(f"the restarted {IO} still serves the deleted unit {last}")
    return failures


def device_units(env, service):
    """{settings id: whether it has alarm inputs} of the units `service` loads."""
    return {u.find("id").get("value"): u.find("alarmChList/ch") is not None
            for u in conf_show(env, service).findall("unitList/unit")}


def device_answers(env, service, unit, alarms):
    """Whether the running device service serves `unit`: a report start on
    its first alarm input where it has one (that needs no picture from the
    device), else a stream start on its first video input; and the end of
    what the client said (for a failure's message)."""
    interface = "control.event" if alarms else "stream.video.jpeg"
    run = subprocess.run([str(BUILD / "tools/tuvo-ssp/tuvo-ssp"), "control", "--interface", interface,
                          "--wait", str(ANSWER_HANG), service, f"{service}[0]/unit[{unit}]/ch[0]", "START"],
                         env=env, capture_output=True, text=True, timeout=READY_HANG)
    return re.search(r"^OK\.START", run.stdout, re.M) is not None, (run.stdout + run.stderr).strip()[-600:]


def check_devices_answer(env, devices):
    failures = []
    for service, units in devices.items():
        for unit, alarms in units.items():
            served, said = device_answers(env, service, unit, alarms)
            if not served:
                failures.append(f"{service} does not serve its unit {unit} before the setup's changes: {said!r}")
    return failures


def check_deleted_devices(env, output, before):
    """Each device the setup deleted ("deleted TYPE UNITID", its settings id
    is UNITID - 1) is gone from its model's settings, and the restarted
    device service no longer serves it, while it still serves the units
    that are left."""
    failures = []
    deleted = re.findall(r"^deleted (\S+) (\d+)$", output, re.M)
    for type_name, unit_id in deleted:
        service, unit = f"tuvo.com.{type_name.lower()}", str(int(unit_id) - 1)
        units = before.get(service, {})
        if unit in device_units(env, service):
            failures.append(f"{service} still has unit {unit} after the setup deleted it")
        if device_answers(env, service, unit, units.get(unit, False))[0]:
            failures.append(f"the restarted {service} still serves the deleted unit {unit}")
        for kept, alarms in sorted(units.items()):
            if kept == unit:
                continue
            served, said = device_answers(env, service, kept, alarms)
            if not served:
                failures.append(f"the restarted {service} no longer serves its unit {kept}: {said!r}")
    if len(deleted) < 3:
        failures.append(f"the setup deleted {len(deleted)} devices, not one of each device service: {deleted}")
    return failures


def main():
    if not enter_own_network(INNER):
        print("skipped: this machine refuses a network namespace (unshare -n and unshare -rn)")
        return SKIP
    work = pathlib.Path(tempfile.mkdtemp(prefix="setup-roundtrip-"))
    root = work / "tree"
    env = dict(os.environ, TUVO_ROOT=str(root))
    env.pop(INNER, None)
    table = jobs_table(TOP)
    (work / "table.txt").write_text(table + "\n")
    job = MainJob(work, env)
    failures = []
    try:
        job.start()
        names = services(root)
        before = snapshot(env, names)

        setting = root / "var/opt/tuvo/conf"
        stamp = time.time_ns()
        restarts = job.restarts()
        roundtrip(env, "--restart")
        if job.restarts() == restarts:
            failures.append("the export's restart did not reach the main job's runner")
        failures += check_written_files(env, setting, stamp, before)
        after = snapshot(env, names)
        for name in before:
            gone = lost(before[name], after.get(name, ("values", None, ())))
            if gone:
                failures.append(f"{name} serves another configuration after import and export:\n" + "\n".join(gone))

        io_before = io_units(env)
        if len(io_before) < 2:
            raise SystemExit(f"the sample has {len(io_before)} I/O modules; the test deletes one of two")
        devices_before = {name: device_units(env, name) for name in names if name.startswith("tuvo.com.kd-")}
        failures += check_devices_answer(env, devices_before)
        edit_output = roundtrip(env, "--edit", "--restart")
        edited = snapshot(env, names)
        changes = [
            ("camera name", "tuvo.camera.maral", r"=Gate north$"),
            ("new user", "tuvo.user", r"/user/name=night$"),
            ("schedule", "tuvo.schedule", r"/startTime=8:30$"),
            ("alarm event", "tuvo.camera.maral", r"/alarmEvent/rec/period=30$"),
            ("device address", None, r"=127\.0\.0\.99$"),
        ]
        for what, service, pattern in changes:
            owners = [service] if service else names
            if not any(served_has(edited, s, pattern) for s in owners):
                failures.append(f"the {what} changed in the setup is not served by {service or 'any service'}")
        failures += check_io_modules(env, io_before)
        failures += check_deleted_devices(env, edit_output, devices_before)
    finally:
        job.stop()
        keep_or_remove(work, failures)
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
