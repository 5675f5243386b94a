"""The setup program against the main job's own settings (the samples of
scripts/run, laid out by its runner below a fresh TUVO_ROOT):

1. the main job starts; every service's configuration is read through
   `tuvo-ssp property SERVICE getall`; the job stops;
2. the setup's import and export (setup_roundtrip, the setup program's
   transfer without its windows) end without a failure code;
3. every settings file the export wrote deciphers with `tuvo-conf decrypt`,
   and each value in it equals what its service served before;
4. the main job starts again (the restart) and every service serves the same
   configuration as before;
5. an import with a change on each page (a camera name, a new user with
   rights, a schedule, an alarm event, a device address) and an export: after
   the restart each change is served by the service that owns it.

Runs in a network namespace of its own (the samples' ports are fixed), made
by re-running itself under `unshare -n`; skips where that is refused.

usage: setup_roundtrip_test.py TOP BUILD"""
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

TOP, BUILD = map(pathlib.Path, sys.argv[1:3])
READY_HANG = 400   # only catches a start that hangs
SKIP = 77
INNER = "TUVO_SETUP_ROUNDTRIP_NETNS"
# Values a service never serves as they are stored: secrets read back empty.
SECRET = re.compile(r"pass", re.I)


def in_own_namespace():
    if os.environ.get(INNER) == "1":
        return None
    if shutil.which("unshare") is None:
        print("skipped: no unshare to make a network namespace")
        return SKIP
    inner = ["unshare", "-n", "--", "/bin/sh", "-c", 'ip link set lo up && exec "$@"', "sh",
             "/usr/bin/python3", __file__, str(TOP), str(BUILD)]
    probe = subprocess.run(["unshare", "-n", "true"], capture_output=True)
    if probe.returncode != 0:
        print("skipped: this machine refuses a network namespace: " + probe.stderr.decode().strip())
        return SKIP
    return subprocess.run(inner, env=dict(os.environ, **{INNER: "1"})).returncode


def jobs_table():
    text = (TOP / "scripts/run").read_text()
    return re.search(r"jobs_table='\n(.*?)\n'", text, re.S).group(1)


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
        self.proc = subprocess.Popen(["/usr/bin/python3", str(TOP / "scripts/lib/run_jobs.py"), str(TOP), str(BUILD),
                                      str(self.work / "table.txt")], env=self.env, stdout=self.out,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        deadline = time.monotonic() + READY_HANG
        while "== running" not in self.out_path.read_text():
            if self.proc.poll() is not None or time.monotonic() > deadline:
                print(self.out_path.read_text())
                raise SystemExit("the main job did not start")
            time.sleep(0.2)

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
    run = subprocess.run([str(BUILD / "tools/tuvo-ssp/tuvo-ssp"), "property", "--wait", "10000", service, "getall"],
                         env=env, capture_output=True)
    if b"no property session" in run.stderr:
        return None  # a service without the property interface
    if run.returncode != 0:
        raise SystemExit(f"getall of {service} failed ({run.returncode}): {run.stderr.decode(errors='replace')}")
    return run.stdout.decode("utf-8", errors="replace")


def leaves(xml_text):
    """path -> value of every element with a value, elements of one name
    under one parent counted [0], [1], ..."""
    text = re.sub(r"^<\?xml[^>]*\?>", "", xml_text.strip())
    root = ET.fromstring(text)
    out = {}

    def walk(node, path):
        value = node.get("value")
        if value is not None:
            out[path] = value
        counts = {}
        for child in node:
            if not isinstance(child.tag, str):
                continue
            n = counts.get(child.tag, 0)
            counts[child.tag] = n + 1
            walk(child, f"{path}/{child.tag}[{n}]")

    walk(root, "")
    return out


def comparable(values):
    return {p: v for p, v in values.items() if not SECRET.search(p)}


def differences(before, after):
    lines = []
    for path in sorted(set(before) | set(after)):
        if before.get(path) != after.get(path):
            lines.append(f"  {path}: {before.get(path)!r} -> {after.get(path)!r}")
    return lines


def snapshot(env, names):
    served = {name: getall(env, name) for name in names}
    return {name: comparable(leaves(text)) for name, text in served.items() if text is not None}


def roundtrip(env, *args):
    run = subprocess.run([str(BUILD / "tests/system/setup_roundtrip/setup_roundtrip"), *args], env=env,
                         capture_output=True, text=True)
    print(run.stdout, end="")
    if run.returncode != 0:
        print(run.stderr[-4000:])
        raise SystemExit(f"setup_roundtrip {' '.join(args)} failed ({run.returncode})")


# What the sample installation must carry for the setup program (the model
# it serves, the segment list, the viewer's configuration). Where the
# samples lack it the test lays it in and says so.
DISCOVERY_SETTING = """<?xml version="1.0" encoding="Shift_JIS"?>
<values>
\t<_class>
\t\t<segment type="long" value="0"><ip value=""/><mask value=""/></segment>
\t\t<_user><name value=""/><password value=""/></_user>
\t</_class>
\t<unit><modelName value="Maral(Pivel)"/><name value="recorder-1"/><groupNum type="long" value="0"/>
\t\t<cameraLimitMaral type="long" value="16"/><cameraLimitSorn type="long" value="64"/></unit>
\t<users type="list" class="_user"><_user><name value="maintenance"/><password value=""/></_user>
\t\t<_user><name value="system"/><password value=""/></_user></users>
\t<segmentList type="list" class="segment">
\t\t<segment type="long" value="0"><ip value="198.18.0.0"/><mask value="255.254.0.0"/></segment>
\t</segmentList>
</values>
"""


SCHEDULE_TEMPLATE = """<?xml version="1.0" encoding="Shift_JIS"?>
<values>
\t<_class>
\t\t<schedule type="long" value="0"><targetNode value=""/><actionType value=""/><framerate type="long" value="0"/>
\t\t\t<startTime value=""/><endTime value=""/><termStart value=""/><termEnd value=""/><repeat value=""/></schedule>
\t</_class>
</values>
"""
RESTART = "#!/bin/sh\n# stand-in: the test restarts the main job itself\nexit 0\n"


def lay_in_what_the_samples_lack(root):
    conf, setting = root / "opt/tuvo/conf", root / "var/opt/tuvo/conf"
    program = BUILD / "opt/tuvo"
    if program.is_dir():  # the texts and the restart script, as scripts/run lays them in
        shutil.copytree(program, root / "opt/tuvo", dirs_exist_ok=True)
    discovery = [p for p in (setting / "tuvo.discovery_setting.xml", conf / "tuvo.discovery_config.xml") if p.exists()]
    if not any("Maral(Pivel)" in p.read_bytes().decode("cp932") for p in discovery):
        print("note: the samples carry no discovery unit of model Maral(Pivel); the test lays one in")
        (setting / "tuvo.discovery_setting.xml").write_bytes(DISCOVERY_SETTING.replace("\n", "\r\n").encode("cp932"))
    schedule = (conf / "tuvo.schedule_config.xml").read_bytes().decode("cp932")
    if "<schedule/>" in schedule:
        print("note: the schedule sample's class template is empty; the test lays in a complete one")
        (setting / "tuvo.schedule_setting.xml").write_bytes(SCHEDULE_TEMPLATE.replace("\n", "\r\n").encode("cp932"))
    restart = root / "opt/tuvo/bin/RestartService.sh"
    if not restart.exists():
        print("note: no bin/RestartService.sh in the program folder; the test lays in a stand-in")
        restart.parent.mkdir(parents=True, exist_ok=True)
        restart.write_text(RESTART)
        restart.chmod(0o755)
    if not (conf / "Maralviewer_config.xml").exists():
        print("note: the samples carry no viewer configuration; the test lays in the setup tests' one")
        shutil.copyfile(TOP / "setup/tests/fixtures/conf/Maralviewer_config.xml", conf / "Maralviewer_config.xml")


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
    """Every file the export wrote deciphers and says what the service had."""
    failures = []
    written = written_since(setting, stamp)
    for path in written:
        service = path.name.rsplit("_setting", 1)[0]
        values = comparable(leaves(decrypt(env, path)))
        served = before.get(service)
        if served is None:
            continue  # a service of the setup that the main job does not run (a device model without units)
        wrong = [f"  {p}: file {v!r}, served {served.get(p)!r}" for p, v in values.items()
                 if p in served and served[p] != v]
        if wrong:
            failures.append(f"{path.name} differs from what {service} served:\n" + "\n".join(wrong))
    print(f"{len(written)} settings files written and deciphered: " + ", ".join(p.name for p in written))
    return failures


def served_has(snap, service, pattern):
    rx = re.compile(pattern)
    return any(rx.search(f"{p}={v}") for p, v in snap.get(service, {}).items())


def main():
    outer = in_own_namespace()
    if outer is not None:
        return outer
    work = pathlib.Path(tempfile.mkdtemp(prefix="setup-roundtrip-"))
    root = work / "tree"
    env = dict(os.environ, TUVO_ROOT=str(root))
    env.pop(INNER, None)
    table = jobs_table()
    (work / "table.txt").write_text(table + "\n")
    job = MainJob(work, env)
    failures = []
    try:
        job.start()
        names = services(root)
        before = snapshot(env, names)
        job.stop()
        lay_in_what_the_samples_lack(root)

        setting = root / "var/opt/tuvo/conf"
        stamp = time.time_ns()
        roundtrip(env)
        failures += check_written_files(env, setting, stamp, before)

        job.start()
        after = snapshot(env, names)
        job.stop()
        for name in before:
            lost = differences(before[name], after.get(name, {}))
            if lost:
                failures.append(f"{name} serves another configuration after import and export:\n" + "\n".join(lost))

        roundtrip(env, "--edit")
        job.start()
        edited = snapshot(env, names)
        job.stop()
        changes = [
            ("camera name", "tuvo.camera.maral", r"=Gate north$"),
            ("new user", "tuvo.user", r"/name\[0\]=night$"),
            ("schedule", "tuvo.schedule", r"/startTime\[0\]=08:30:00$"),
            ("alarm event", "tuvo.camera.maral", r"/alarmEvent.*=30$|/event.*=30$"),
            ("device address", None, r"=127\.0\.0\.99$"),
        ]
        for what, service, pattern in changes:
            owners = [service] if service else names
            if not any(served_has(edited, s, pattern) for s in owners):
                failures.append(f"the {what} changed in the setup is not served by {service or 'any service'}")
    finally:
        job.stop()
        if failures or os.environ.get("TUVO_KEEP_TEST_DIR"):
            print(f"kept {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
