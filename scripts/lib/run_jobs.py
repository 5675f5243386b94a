#!/usr/bin/python3
"""Runs the jobs of scripts/run's table: each starts once the one before it
is ready, the hints are printed when all are, and a stop (Ctrl-C, SIGTERM,
SIGHUP, or any job ending on its own) ends every job in reverse order.

usage: run_jobs.py [--once | --program PROGRAM] [--sample FOLDER]... [--language CODE] TOP BUILD TABLE

TABLE holds one job a line: NAME PROGRAM SAMPLE READY [VAR=VALUE...] [ARGUMENTS...]
  PROGRAM    the executable, relative to BUILD
  SAMPLE     a folder relative to TOP whose conf/*.xml are copied to
             TUVO_ROOT/opt/tuvo/conf and setting/*.xml to the data folder's
             TUVO_ROOT/var/opt/tuvo/conf, all before the first job starts
             (never over a file that is there; the settings only while
             the data folder holds none of its own), whose hint.txt is
             printed once everything is ready and whose run_once.py is the
             check of `--once`; "-" for none
  READY      notify      the job says READY=1 on a NOTIFY_SOCKET of ours
             stdout:TEXT a line TEXT on its standard output
             port:N      127.0.0.1:N accepts connections
  VAR=VALUE  words right after READY set the job's environment (the
             instance name, TUVO_AUDIO=null, ...); the rest are arguments
--sample FOLDER  a sample (as SAMPLE above, relative to TOP) that belongs to
             no job: the installation's settings of a program that the run
             does not start (the viewer, the discovery service)
--program PROGRAM  a desktop program (relative to BUILD) started once every
             job is ready; its end ends the run, with its exit code
--language CODE  the viewer's language (ENG or JPN): the setting "language"
             of its settings (TUVO_ROOT/opt/tuvo/conf/Maralviewer_config.xml)
             becomes CODE once the samples are in place; it stays so
Before anything starts, BUILD/opt/tuvo (the program folder the build
leaves: texts, pictures, bin/RestartService.sh) is copied over
TUVO_ROOT/opt/tuvo, and the samples' registry.txt lines (KEY NAME TYPE
VALUE) set the values the settings store lacks (through tuvo-reg).
While the jobs run, the runner writes its pid to TUVO_ROOT/run/tuvo/runner/pid
and serves restart requests (bin/RestartService.sh writes them): a file
restart/ID.request there holds service names, one a line (none: every
service); the runner stops those jobs in reverse order, starts them again
in table order, each once the one before it is ready, and answers with
restart/ID.answer: an exit code line (0 restarted, 1 a start failed,
2 a name that is no service of the run) and a message line. A service that
fails to come back stays down (the others keep running) until a later
restart brings it back.
A job is ready only by what its own process tells; nothing left from an
earlier run (a log line, a file) counts. The jobs run in their own process
groups with TOP as working folder; if this program is killed outright they
get SIGTERM from the kernel (parent-death signal)."""
import argparse
import ctypes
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
        self.down = False  # a restart could not bring it back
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


def with_templates(text, given):
    """text with the list templates (<_class>) of given when it has none:
    a service's file laid over the common one grows its lists only from
    their class's template, so a service list without one reads empty.
    Every sample carries the templates now; a root's file written before
    them (or a sample of one's own without them) still gets them here."""
    template = re.search(r"[ \t]*<_class>.*?</_class>\r?\n?", given, re.S)
    start = text.find("<values>")
    if template is None or "<_class>" in text or start < 0:
        return text
    line_end = text.find("\n", start) + 1 or start + len("<values>")
    return text[:line_end] + template.group(0) + text[line_end:]


def merge_service_list(source, target):
    """Adds the services of the sample's service list that the root's list
    lacks, so that the samples of several jobs make one list."""
    with open(target, encoding="shift_jis", newline="") as f:
        text = original = f.read()
    with open(source, encoding="shift_jis", newline="") as f:
        given = f.read()
    # The entries of the source's list only: its list template (_class) is
    # no service.
    listed = re.search(r"<serviceList\b.*?</serviceList>", given, re.S)
    entries = re.findall(r"[ \t]*<_service>.*?</_service>\r?\n?", listed.group(0) if listed else "", re.S)
    text = with_templates(text, given)
    key = re.compile(r'<name value="([^"]*)"/>.*?<group type="long" value="(-?\d+)"/>', re.S)
    have = {key.search(e).groups(): e for e in re.findall(r"<_service>.*?</_service>", text, re.S) if key.search(e)}
    new = [e for e in entries if key.search(e) and key.search(e).groups() not in have]
    changed = [key.search(e).group(1) for e in entries
               if key.search(e) and key.search(e).groups() in have and have[key.search(e).groups()] != e.strip()]
    if changed:
        say(f"   kept the entries of {', '.join(changed)} in {target}: they differ from the sample's"
            " (remove the file to take the sample's)")
    end = text.rfind("</serviceList>")
    if end < 0 or (not new and text == original):
        return
    line_start = text.rfind("\n", 0, end) + 1
    text = text[:line_start] + "".join(new) + text[line_start:]
    temp = target + ".new"
    with open(temp, "w", encoding="shift_jis", newline="") as f:
        f.write(text)
    os.chmod(temp, 0o600)
    os.replace(temp, target)


def sample_bytes(source, root):
    """A sample file as it is installed: @TUVO_ROOT@ names the root (the
    recording folder, which only the run knows)."""
    with open(source, "rb") as f:
        data = f.read()
    return data.replace(b"@TUVO_ROOT@", root.encode())


def install_program_folder(build):
    """The build's program folder (texts, pictures, bin/) over the root's:
    these are the programs' own files, never settings, so they are replaced."""
    source = os.path.join(build, "opt/tuvo")
    if os.path.isdir(source):
        shutil.copytree(source, os.path.join(os.environ["TUVO_ROOT"], "opt/tuvo"), dirs_exist_ok=True)


def install_samples(samples):
    root = os.environ["TUVO_ROOT"]
    # The data folder's settings too: a service may read another's settings
    # through it as it starts (the device service its camera presets).
    places = (("conf", os.path.join(root, "opt/tuvo/conf")), ("setting", os.path.join(root, "var/opt/tuvo/conf")))
    for _, folder in places:
        os.makedirs(folder, exist_ok=True)
    # The samples' settings belong to a first start only: once the data
    # folder holds settings of its own (the services', the setup's export:
    # NAME_setting.cfg, its old NAME_setting_back.xml), a sample file put
    # back beside them would be the installation's again.
    settings = places[1][1]
    first_start = not glob.glob(os.path.join(settings, "*_setting*"))
    for sample in samples:
        sources = [(source, folder) for kind, folder in places
                   for source in sorted(glob.glob(os.path.join(sample, kind, "*.xml")))
                   if kind == "conf" or first_start]
        for source, folder in sources:
            target = os.path.join(folder, os.path.basename(source))
            data = sample_bytes(source, root)
            if not os.path.exists(target):
                # Sample configurations hold device passwords: this user only.
                with open(target, "wb") as f:
                    os.fchmod(f.fileno(), 0o600)
                    f.write(data)
            elif os.path.basename(source) == DISCOVERY:
                merge_service_list(source, target)
            else:
                with open(target, "rb") as f:
                    if f.read() != data:
                        say(f"   kept {target}: it differs from {os.path.relpath(source)} (remove it to take the sample's)")


VIEWER_SETTINGS = "opt/tuvo/conf/Maralviewer_config.xml"


def set_viewer_language(root, code):
    """The viewer's setting "language" (JPN Japanese, ENG English) in the
    installation below root; the file keeps its encoding and line ends."""
    path = os.path.join(root, VIEWER_SETTINGS)
    with open(path, "rb") as f:
        data = f.read()
    changed, count = re.subn(rb'<language value="[^"]*"/>', b'<language value="' + code.encode("ascii") + b'"/>',
                             data, count=1)
    if count != 1:
        raise SystemExit(f"run_jobs: {path} has no setting language")
    if changed != data:
        with open(path, "wb") as f:
            f.write(changed)
    say(f"   the viewer's language: {code} ({path})")


def install_registry(samples, build):
    """Each line KEY NAME TYPE VALUE of a sample's registry.txt: set when the
    settings store has no such value (an operator's own value stays)."""
    tool = os.path.join(build, "tools/tuvo-reg/tuvo-reg")
    for sample in samples:
        path = os.path.join(sample, "registry.txt")
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8") as f:
            lines = [l.split() for l in f if l.strip() and not l.lstrip().startswith("#")]
        if lines and not os.access(tool, os.X_OK):
            raise SystemExit(f"run_jobs: {path} needs {tool} (build the target tuvo-reg)")
        for words in lines:
            if len(words) != 4:
                raise SystemExit(f"run_jobs: {path}: a line needs KEY NAME TYPE VALUE: {' '.join(words)}")
            key, name, kind, value = words
            have = subprocess.run([tool, "get", key, name], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if have.returncode == 1:
                subprocess.run([tool, "set", key, name, kind, value], check=True, stdout=subprocess.DEVNULL)


def hints(jobs, samples, build):
    root = os.environ["TUVO_ROOT"]
    lines = [f"   folders   below TUVO_ROOT={root}",
             f"   config    {root}/opt/tuvo/conf/",
             f"   settings  {root}/etc/opt/tuvo/registry"]
    for job in jobs:
        if job.ready == "notify":
            lines.append(f"   log       {job.log_path('YYYYMMDD')}")
    for sample in samples:
        hint = os.path.join(sample, "hint.txt")
        if os.path.exists(hint):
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


class Restarts:
    """Restart requests of bin/RestartService.sh, in a folder below the root
    that only this runner serves (its pid file says which runner)."""

    def __init__(self):
        self.folder = os.path.join(os.environ["TUVO_ROOT"], "run/tuvo/runner")
        self.requests = os.path.join(self.folder, "restart")
        os.makedirs(self.requests, mode=0o700, exist_ok=True)
        # Requests left by an earlier run are nobody's any more.
        for stale in glob.glob(os.path.join(self.requests, "*")):
            os.remove(stale)
        self.pid_file = os.path.join(self.folder, "pid")
        with open(self.pid_file + ".tmp", "w") as f:
            f.write(f"{os.getpid()}\n")
        os.replace(self.pid_file + ".tmp", self.pid_file)

    def close(self):
        try:
            with open(self.pid_file) as f:
                if f.read().strip() == str(os.getpid()):
                    os.remove(self.pid_file)
        except OSError:
            pass

    def pending(self):
        """(answer path, names) of the waiting requests, oldest first."""
        found = []
        for path in sorted(glob.glob(os.path.join(self.requests, "*.request")), key=os.path.getmtime):
            try:
                with open(path, encoding="utf-8", errors="replace") as f:
                    names = [l.strip() for l in f if l.strip()]
                os.remove(path)
            except OSError:
                continue  # withdrawn by its writer
            found.append((path[:-len(".request")] + ".answer", names))
        return found

    @staticmethod
    def answer(path, code, message):
        say(f"== restart: {message}")
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            f.write(f"{code}\n{message}\n")
        os.replace(path + ".tmp", path)


def restart(jobs, names, top):
    """Stops the named services (all of them without names) in reverse order
    and starts them in table order: (exit code, message) for the answer."""
    services = [j for j in jobs if j.ready == "notify"]
    unknown = [n for n in names if n not in {j.name for j in services}]
    if unknown:
        return 2, (f"{', '.join(unknown)}: no service of this run (its services: "
                   + ", ".join(j.name for j in services) + ")")
    chosen = [j for j in services if not names or j.name in names]
    for job in reversed(chosen):
        say(f"   {job.name} stopped (exit {job.stop()}) for a restart")
    for job in chosen:
        job.down = True
        say(f"== starting {job.name}")
        try:
            job.start(top)
            ready = job.wait_ready()
        except (SystemExit, OSError) as failure:
            return 1, f"{failure}; the services after it were not started again"
        if not ready:
            return 1, "stopped while restarting " + job.name
        job.down = False
        say(f"   {job.name} is ready (pid {job.proc.pid})")
    return 0, "restarted " + ", ".join(j.name for j in chosen)


def start_program(build, program):
    """The desktop program on the user's display, in the foreground of this
    terminal (its own process group would lose the terminal)."""
    path = os.path.join(build, program)
    say(f"== starting {os.path.basename(path)} on DISPLAY={os.environ.get('DISPLAY', '')}")
    env = dict(os.environ)
    env.pop("NOTIFY_SOCKET", None)
    parent = os.getpid()

    def in_child():
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
        if os.getppid() != parent:
            os.kill(os.getpid(), signal.SIGTERM)

    return subprocess.Popen([path], env=env, preexec_fn=in_child)


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--once", action="store_true")
    parser.add_argument("--program")
    parser.add_argument("--sample", action="append", default=[])
    parser.add_argument("--language", choices=("ENG", "JPN"))
    parser.add_argument("top")
    parser.add_argument("build")
    parser.add_argument("table")
    options = parser.parse_args()
    top, build, table = options.top, options.build, options.table
    with open(table, encoding="utf-8") as f:
        rows = [l.strip() for l in f if l.strip() and not l.lstrip().startswith("#")]
    jobs = [Job(row, top, build) for row in rows]
    samples = [j.sample for j in jobs if j.sample is not None] + [os.path.join(top, s) for s in options.sample]
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, on_signal)

    install_program_folder(build)
    install_samples(samples)
    if options.language:
        set_viewer_language(os.environ["TUVO_ROOT"], options.language)
    install_registry(samples, build)
    restarts = Restarts()
    started = []
    program = None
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
            say("\n== running " + ", ".join(j.name for j in jobs) + "\n" + hints(jobs, samples, build))
            if options.once:
                status = 0 if run_checks(jobs, build) else 1
            else:
                if options.program:
                    program = start_program(build, options.program)
                    say(f"   closing {os.path.basename(options.program)} (or Ctrl-C) stops them all.\n")
                else:
                    say("   Ctrl-C stops them all.\n")
                status = watch(jobs, restarts, top, program)
    except (SystemExit, OSError) as failure:  # OSError: a program that cannot be started
        say(f"scripts/run: {failure}")
        status = 1
    finally:
        restarts.close()
        if stop_signal:
            say(f"\n== stopping ({signal.Signals(stop_signal).name})")
        else:
            say("\n== stopping")
        if program is not None and program.poll() is None:
            program.terminate()
            try:
                program.wait(STOP_HANG)
            except subprocess.TimeoutExpired:
                program.kill()
                program.wait()
        for job in reversed(started):
            code = job.stop()
            say(f"   {job.name} stopped (exit {code})")
            if job.ready == "notify" and code != 0 and not job.down:
                status = status or 1
    if options.once:
        say("== scripts/run once: " + ("the main job works" if status == 0 else "FAILED"))
    return status


def watch(jobs, restarts, top, program=None):
    """Until a stop signal, a job ending by itself or the program ending;
    shows the states the services report (paused, running) and serves
    restart requests."""
    while not stop_signal:
        sockets = [j.notify for j in jobs if j.notify is not None]
        select.select(sockets, [], [], 0.2)
        for answer, names in restarts.pending():
            restarts.answer(answer, *restart(jobs, names, top))
            if stop_signal:
                return 0
        for job in jobs:
            if job.down:
                continue
            for notice in job.notices():
                if notice.startswith("STATUS="):
                    say(f"== {job.name}: {notice[len('STATUS='):]}")
            if job.proc.poll() is not None:
                say(f"scripts/run: {job.name} ended by itself with {job.proc.returncode}" + job.log_note())
                return 1
        if program is not None and program.poll() is not None:
            say(f"== {os.path.basename(program.args[0])} ended (exit {program.returncode})")
            return program.returncode
    return 0


if __name__ == "__main__":
    sys.exit(main())
