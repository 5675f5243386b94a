"""Starts every job of scripts/run's table with the samples' configuration
(through scripts/lib/run_jobs.py, below a fresh TUVO_ROOT), lets them run
for half a minute, stops them and counts the ERROR records of all logs. An
operator's start is not greeted by a screen of ERRORs: only a few may stand
(each printed), and no text may repeat while its peer is simply away.

The sample's ports are fixed (its configuration names them), so the test
runs in a network namespace of its own: no other test's program can reach
them (six connections of tuvo.rec reset at once in a CI run, most likely by
another test's program that had reached the sample and ended).
Where no namespace can be made it runs here: when a port is taken (a
`scripts/run` of someone else) it says so and skips, and its own copies in
other builds' test runs take turns through a lock file.

Every job must also run until the stop and end cleanly at it: the runner's
status says so. When the test fails it also shows the end of the runner's
output (a job's crash report goes there) and every log's records near the
first repeated ERROR.

usage: sample_start_errors_test.py TOP BUILD"""
import collections
import contextlib
import fcntl
import os
import pathlib
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from tuvo_testing.main_job import extra_sample_args, jobs_table
from tuvo_testing.own_network import enter_own_network
from tuvo_testing.processes import end_with_this_process

TOP, BUILD = map(pathlib.Path, sys.argv[1:3])
READY_HANG = 400   # only catches a start that hangs
RUN_SECONDS = 30   # a window that lets periodic retries show; a slow machine only retries less
MOST_ERRORS = 5
SKIP = 77
TURN_HANG = 180    # only catches another build's copy that hangs (a run takes under a minute)
NETNS_MARK = "TUVO_SAMPLE_START_NETNS"
NEAR_MS = 2000     # the records shown around a repeated ERROR


@contextlib.contextmanager
def sample_turn():
    """Waits until no other copy of this test (another build's) runs the sample."""
    # Not below TMPDIR: each build's test run has its own.
    path = pathlib.Path("/tmp/tuvo-sample-start.lock")
    try:
        lock = open(path, "a")
    except PermissionError:  # made by another user: a read-only handle locks as well
        lock = open(path)
    with lock:
        def hang(*_):
            raise TimeoutError("another copy of this test held the sample's ports for %d s" % TURN_HANG)
        previous = signal.signal(signal.SIGALRM, hang)
        signal.alarm(TURN_HANG)
        try:
            fcntl.flock(lock, fcntl.LOCK_EX)
        finally:
            signal.alarm(0)
            signal.signal(signal.SIGALRM, previous)
        yield


def sample_ports(table):
    """Every TCP port the samples' service lists and simulators name."""
    ports = set()
    for line in table.splitlines():
        words = line.split()
        if not words:
            continue
        sample = words[2]
        if sample != "-":
            for conf in (TOP / sample / "conf").glob("*.xml"):
                ports.update(int(p) for p in re.findall(r'<port type="long" value="(\d+)"', conf.read_bytes().decode("cp932")))
        if "--config" in words:
            conf = TOP / words[words.index("--config") + 1]
            ports.update(int(p) for p in re.findall(r"=(\d{4,5})\b", conf.read_text()))
    return sorted(p for p in ports if 1023 < p < 65536)


def taken(port):
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return True
    return False


def main():
    if enter_own_network(NETNS_MARK):
        return run_sample()
    print("no network namespace can be made here: the sample runs beside the machine's other programs")
    with sample_turn():
        return run_sample()


def log_records(root):
    """(program, fields) of every record of the run's logs, in file order."""
    for log in sorted((root / "tree/var/opt/tuvo/log").glob("*.log")):
        program = log.name.rsplit("-", 1)[0]
        for line in log.read_text(errors="replace").splitlines():
            fields = line.split("\t")
            if len(fields) > 3:
                yield program, fields


def clock_ms(fields):
    """A record's time of day in milliseconds (fields 1 and 2: "hh:mm:ss", "mmm")."""
    try:
        h, m, s = (int(x) for x in fields[1].split(":"))
        return ((h * 60 + m) * 60 + s) * 1000 + int(fields[2].strip())
    except ValueError:
        return None


def show_what_surrounds(root, first_at):
    """What a failure leaves to read: the runner's last lines and every log's records near `first_at`."""
    print("-- the runner's last lines:")
    print("\n".join((root / "run.out").read_text(errors="replace").splitlines()[-40:]))
    if first_at is None:
        return
    print("-- every log's records within %d ms of the first repeated ERROR:" % NEAR_MS)
    for program, fields in log_records(root):
        at = clock_ms(fields)
        if at is not None and abs(at - first_at) <= NEAR_MS:
            print("%s.%s  %-22s %s %s" % (fields[1], fields[2].strip(), program, fields[3], "\t".join(fields[7:])))


def run_sample():
    table = jobs_table(TOP)
    busy = [p for p in sample_ports(table) if taken(p)]
    if busy:
        print("skipped: the sample's ports %s are taken (is a scripts/run going?)" % busy[:5])
        return SKIP
    root = pathlib.Path(tempfile.mkdtemp(prefix="sample-start-"))
    try:
        table_file = root / "table.txt"
        table_file.write_text(table + "\n")
        env = dict(os.environ, TUVO_ROOT=str(root / "tree"))
        out = open(root / "run.out", "w+")
        running_at = "-"
        runner = subprocess.Popen(["/usr/bin/python3", str(TOP / "scripts/lib/run_jobs.py"), *extra_sample_args(TOP),
                                   str(TOP), str(BUILD), str(table_file)], env=env, stdout=out, stderr=subprocess.STDOUT,
                                  start_new_session=True, preexec_fn=end_with_this_process())
        try:
            deadline = time.monotonic() + READY_HANG
            while "== running" not in (root / "run.out").read_text():
                if runner.poll() is not None or time.monotonic() > deadline:
                    print((root / "run.out").read_text())
                    print("the sample did not start")
                    return 1
                time.sleep(0.2)
            running_at = time.strftime("%H:%M:%S")
            time.sleep(RUN_SECONDS)
        finally:
            stopped_at = time.strftime("%H:%M:%S")
            ended_early = runner.poll() is not None  # a job that ended by itself ends the runner
            if runner.poll() is None:
                runner.send_signal(signal.SIGTERM)
                try:
                    runner.wait(120)
                except subprocess.TimeoutExpired:
                    os.killpg(runner.pid, signal.SIGKILL)
                    runner.wait()
            out.close()
        errors = []  # (program, text, when, ms): the time tells whether the start, the run or the stop met it
        for program, fields in log_records(root):
            if fields[3] == "[ERROR]":
                errors.append((program, "\t".join(fields[7:]), "%s.%s" % (fields[1], fields[2].strip()),
                               clock_ms(fields)))
        print("running from %s, stopped at %s" % (running_at, stopped_at))
        for program, text, at, _ in errors:
            print("ERROR  %s  %-22s %s" % (at, program, text))
        counts = collections.Counter((program, text) for program, text, _, _ in errors)
        repeated = [k for k, n in counts.items() if n > 2]
        print("%d ERROR records; repeated more than twice: %s" % (len(errors), repeated))
        if len(errors) > MOST_ERRORS or repeated:
            first = [ms for program, text, _, ms in errors if (program, text) in repeated] or [None]
            show_what_surrounds(root, first[0])
            return 1
        if ended_early or runner.returncode != 0:
            # A job that died, or one that did not end cleanly at the stop
            # (a crash or a leak report gives another exit code).
            print("the runner %s with status %d" % ("ended before the stop" if ended_early else "ended",
                                                    runner.returncode))
            show_what_surrounds(root, None)
            return 1
        return 0
    finally:
        if not os.environ.get("TUVO_KEEP_TEST_DIR"):
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
