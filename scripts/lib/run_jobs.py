#!/usr/bin/python3
"""Runs the jobs of scripts/run's table: each starts once the one before it
is ready, the hints are printed when all are, and a stop (Ctrl-C, SIGTERM,
SIGHUP, or any job ending on its own) ends every job in reverse order.

usage: run_jobs.py [--once] TOP BUILD TABLE

TABLE holds one job a line: NAME PROGRAM SAMPLE READY [VAR=VALUE...] [ARGUMENTS...]
  PROGRAM    the executable, relative to BUILD
  SAMPLE     a folder relative to TOP whose conf/*.xml are copied to
             TUVO_ROOT/opt/tuvo/conf and setting/*.xml to the data folder's
             TUVO_ROOT/var/opt/tuvo/conf, all before the first job starts
             (never over a file that is there), whose hint.txt is
             printed once everything is ready and whose run_once.py is the
             check of `--once`; "-" for none
  READY      notify      the job says READY=1 on a NOTIFY_SOCKET of ours
             stdout:TEXT a line TEXT on its standard output
             port:N      127.0.0.1:N accepts connections
  VAR=VALUE  words right after READY set the job's environment (the
             instance name, TUVO_AUDIO=null, ...); the rest are arguments
A job is ready only by what its own process tells; nothing left from an
earlier run (a log line, a file) counts. The jobs run in their own process
groups with TOP as working folder; if this program is killed outright they
get SIGTERM from the kernel (parent-death signal)."""
import ctypes
import filecmp
import glob
import os
import re
import secrets
import select
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

READY_HANG = 180   # seconds; only catches a start that hangs (a loaded machine starts slowly)
STOP_HANG = 35     # a service has 30 s to stop
CHECK_HANG = 300
PR_SET_PDEATHSIG = 1
DISCOVERY = "tuvo.discovery_config.xml"
ENVIRONMENT_WORD = re.compile(r"[A-Za-z_][A-Za-z0-9_]*=")

stop_signal = 0


def on_signal(number, _frame):
    global stop_signal
    stop_signal = stop_signal or number


def say(text):
    print(text, flush=True)


def masked(line):
    # Device passwords stay off the screen.
    return re.sub(r"pass=\S*", "pass=…", line)


class Job:
    def __init__(self, line, top, build):
        words = shlex.split(line)
        if len(words) < 4:
            raise SystemExit("run_jobs: a table line needs NAME PROGRAM SAMPLE READY: " + line)
        self.name, program, sample, self.ready = words[:4]
        rest = words[4:]
        self.environment = {}
        while rest and ENVIRONMENT_WORD.match(rest[0]):
            variable, value = rest.pop(0).split("=", 1)
            self.environment[variable] = value
        self.args = rest
        self.program = os.path.join(build, program)
        self.sample = None if sample == "-" else os.path.join(top, sample)
        self.proc = None
        self.notify = None
        self.log_start = 0
        if not (self.ready == "notify" or self.ready.startswith(("stdout:", "port:"))):
            raise SystemExit(f"run_jobs: {self.name}: READY is notify, stdout:TEXT or port:N, not {self.ready}")

    def start(self, top):
        env = {**os.environ, **self.environment}
        env.pop("NOTIFY_SOCKET", None)
        if self.ready == "notify":
            # Abstract socket with a random name; the sender's pid is checked too.
            self.notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM | socket.SOCK_CLOEXEC)
            name = f"tuvo-run-{os.getpid()}-{secrets.token_hex(8)}"
            self.notify.bind("\0" + name)
            self.notify.setsockopt(socket.SOL_SOCKET, socket.SO_PASSCRED, 1)
            env["NOTIFY_SOCKET"] = "@" + name
        parent = os.getpid()
        try:
            self.log_start = os.path.getsize(self.log_path())
        except OSError:
            self.log_start = 0

        def in_child():
            libc = ctypes.CDLL(None, use_errno=True)
            libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
            if os.getppid() != parent:  # the parent died before prctl
                os.kill(os.getpid(), signal.SIGTERM)

        piped = self.ready.startswith("stdout:")
        self.proc = subprocess.Popen([self.program] + self.args, cwd=top, env=env, process_group=0,
                                     preexec_fn=in_child, stdout=subprocess.PIPE if piped else None,
                                     stderr=subprocess.STDOUT if piped else None, text=piped)

    def notices(self):
        """The notify messages from this job's own process that are waiting."""
        found = []
        while self.notify is not None and select.select([self.notify], [], [], 0)[0]:
            data, ancillary, _flags, _addr = self.notify.recvmsg(4096, socket.CMSG_SPACE(12))
            pid = -1
            for level, kind, value in ancillary:
                if level == socket.SOL_SOCKET and kind == socket.SCM_CREDENTIALS and len(value) >= 12:
                    pid = struct.unpack("iII", value[:12])[0]
            if pid == self.proc.pid:
                found += data.decode(errors="replace").split("\n")
            else:
                say(f"   ignored a notice from pid {pid}: only {self.name}'s own process ({self.proc.pid}) counts")
        return found

    def wait_ready(self):
        deadline = time.monotonic() + READY_HANG
        want = self.ready.split(":", 1)[1] if ":" in self.ready else ""
        pending = ""
        while not stop_signal:
            if self.proc.poll() is not None:
                raise SystemExit(f"{self.name} ended with {self.proc.returncode} before it was ready"
                                 + self.log_note())
            if time.monotonic() > deadline:
                raise SystemExit(f"{self.name} was not ready within {READY_HANG} s" + self.log_note())
            if self.ready == "notify":
                select.select([self.notify], [], [], 0.1)
                if "READY=1" in self.notices():
                    return True
            elif self.ready.startswith("stdout:"):
                if not select.select([self.proc.stdout], [], [], 0.1)[0]:
                    continue
                chunk = os.read(self.proc.stdout.fileno(), 65536).decode(errors="replace")
                pending += chunk
                while "\n" in pending:
                    line, pending = pending.split("\n", 1)
                    say("   " + masked(line))
                    if line.strip() == want:
                        threading.Thread(target=self.copy_output, daemon=True).start()
                        return True
            else:
                try:
                    socket.create_connection(("127.0.0.1", int(want)), 1).close()
                    return True
                except OSError:
                    time.sleep(0.1)
        return False

    def copy_output(self):
        for line in self.proc.stdout:
            say("   " + masked(line.rstrip("\n")))

    def log_path(self, date=None):
        # A service's log is named after its program (tuvo.eventlog, Wexa),
        # whichever instance it runs as.
        root = os.environ["TUVO_ROOT"]
        program = os.path.basename(self.program)
        return f"{root}/var/opt/tuvo/log/{program}-{date or time.strftime('%Y%m%d')}.log"

    def log_note(self):
        """Where the job's log is, and the FATAL records this run wrote there."""
        if self.ready != "notify":
            return ""
        fatal = ""
        try:
            with open(self.log_path(), "rb") as f:
                f.seek(self.log_start)
                records = f.read().decode(errors="replace").splitlines()
            fatal = "".join("\n     " + "  ".join(w for w in r.split("\t")[3:] if w.strip())
                            for r in records if "\t[FATAL]\t" in r)
        except OSError:
            pass
        return f" (its log: {self.log_path()}){fatal}"

    def stop(self):
        """SIGTERM, then SIGKILL after STOP_HANG; the exit code."""
        if self.proc is None:
            return 0
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(STOP_HANG)
            except subprocess.TimeoutExpired:
                say(f"   {self.name} did not stop within {STOP_HANG} s: killed")
                self.proc.kill()
                self.proc.wait()
        if self.notify is not None:
            self.notify.close()
            self.notify = None
        return self.proc.returncode


def merge_service_list(source, target):
    """Adds the services of the sample's service list that the root's list
    lacks, so that the samples of several jobs make one list."""
    with open(target, encoding="shift_jis", newline="") as f:
        text = f.read()
    with open(source, encoding="shift_jis", newline="") as f:
        entries = re.findall(r"[ \t]*<_service>.*?</_service>\r?\n?", f.read(), re.S)
    key = re.compile(r'<name value="([^"]*)"/>.*?<group type="long" value="(-?\d+)"/>', re.S)
    have = {key.search(e).groups(): e for e in re.findall(r"<_service>.*?</_service>", text, re.S) if key.search(e)}
    new = [e for e in entries if key.search(e) and key.search(e).groups() not in have]
    changed = [key.search(e).group(1) for e in entries
               if key.search(e) and key.search(e).groups() in have and have[key.search(e).groups()] != e.strip()]
    if changed:
        say(f"   kept the entries of {', '.join(changed)} in {target}: they differ from the sample's"
            " (remove the file to take the sample's)")
    end = text.rfind("</serviceList>")
    if not new or end < 0:
        return
    line_start = text.rfind("\n", 0, end) + 1
    text = text[:line_start] + "".join(new) + text[line_start:]
    temp = target + ".new"
    with open(temp, "w", encoding="shift_jis", newline="") as f:
        f.write(text)
    os.chmod(temp, 0o600)
    os.replace(temp, target)


def install_samples(jobs):
    root = os.environ["TUVO_ROOT"]
    # The data folder's settings too: a service may read another's settings
    # through it as it starts (the device service its camera presets).
    places = (("conf", os.path.join(root, "opt/tuvo/conf")), ("setting", os.path.join(root, "var/opt/tuvo/conf")))
    for _, folder in places:
        os.makedirs(folder, exist_ok=True)
    for job in jobs:
        if job.sample is None:
            continue
        sources = [(source, folder) for kind, folder in places
                   for source in sorted(glob.glob(os.path.join(job.sample, kind, "*.xml")))]
        for source, folder in sources:
            target = os.path.join(folder, os.path.basename(source))
            if not os.path.exists(target):
                # Sample configurations hold device passwords: this user only.
                shutil.copyfile(source, target)
                os.chmod(target, 0o600)
            elif os.path.basename(source) == DISCOVERY:
                merge_service_list(source, target)
            elif not filecmp.cmp(source, target, shallow=False):
                say(f"   kept {target}: it differs from {os.path.relpath(source)} (remove it to take the sample's)")


def hints(jobs, build):
    root = os.environ["TUVO_ROOT"]
    lines = [f"   folders   below TUVO_ROOT={root}",
             f"   config    {root}/opt/tuvo/conf/",
             f"   settings  {root}/etc/opt/tuvo/registry"]
    for job in jobs:
        if job.ready == "notify":
            lines.append(f"   log       {job.log_path('YYYYMMDD')}")
    for job in jobs:
        hint = job.sample and os.path.join(job.sample, "hint.txt")
        if hint and os.path.exists(hint):
            with open(hint, encoding="utf-8") as f:
                lines.append(f.read().rstrip("\n").replace("@TUVO_ROOT@", root).replace("@BUILD@", build))
    return "\n".join(lines)


def run_checks(jobs, build):
    env = dict(os.environ, TUVO_BUILD=build)
    env.pop("NOTIFY_SOCKET", None)
    for job in jobs:
        check = job.sample and os.path.join(job.sample, "run_once.py")
        if not check or not os.path.exists(check):
            continue
        say(f"== check of {job.name} ({os.path.relpath(check)})")
        proc = subprocess.Popen(["/usr/bin/python3", check], env=env)
        deadline = time.monotonic() + CHECK_HANG
        while proc.poll() is None and not stop_signal and time.monotonic() < deadline:
            time.sleep(0.1)
        if proc.poll() is None:
            proc.kill()
            proc.wait()
            return False
        if proc.returncode != 0:
            return False
    return True


def main():
    args = sys.argv[1:]
    once = bool(args) and args[0] == "--once"
    if once:
        args = args[1:]
    if len(args) != 3:
        raise SystemExit(__doc__)
    top, build, table = args
    with open(table, encoding="utf-8") as f:
        rows = [l.strip() for l in f if l.strip() and not l.lstrip().startswith("#")]
    jobs = [Job(row, top, build) for row in rows]
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, on_signal)

    install_samples(jobs)
    started = []
    status = 0
    try:
        for job in jobs:
            say(f"== starting {job.name}")
            job.start(top)
            started.append(job)
            if not job.wait_ready():
                break
            say(f"   {job.name} is ready (pid {job.proc.pid})")
        if not stop_signal:
            say("\n== running " + ", ".join(j.name for j in jobs) + "\n" + hints(jobs, build))
            if once:
                status = 0 if run_checks(jobs, build) else 1
            else:
                say("   Ctrl-C stops them all.\n")
                status = watch(jobs)
    except (SystemExit, OSError) as failure:  # OSError: a program that cannot be started
        say(f"scripts/run: {failure}")
        status = 1
    finally:
        if stop_signal:
            say(f"\n== stopping ({signal.Signals(stop_signal).name})")
        else:
            say("\n== stopping")
        for job in reversed(started):
            code = job.stop()
            say(f"   {job.name} stopped (exit {code})")
            if job.ready == "notify" and code != 0:
                status = status or 1
    if once:
        say("== scripts/run once: " + ("the main job works" if status == 0 else "FAILED"))
    return status


def watch(jobs):
    """Until a stop signal or a job ending by itself; shows the states the
    services report (paused, running)."""
    while not stop_signal:
        sockets = [j.notify for j in jobs if j.notify is not None]
        select.select(sockets, [], [], 0.2)
        for job in jobs:
            for notice in job.notices():
                if notice.startswith("STATUS="):
                    say(f"== {job.name}: {notice[len('STATUS='):]}")
            if job.proc.poll() is not None:
                say(f"scripts/run: {job.name} ended by itself with {job.proc.returncode}" + job.log_note())
                return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
