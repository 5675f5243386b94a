"""What scripts/run starts, read from the script itself, so that the tests
run the main job as an operator does: its table of jobs, and the samples
that belong to no job (the viewer's, the discovery service's)."""
import os
import re
import signal
import subprocess
import time

from .processes import end_with_this_process


def _script(top):
    with open(os.path.join(top, "scripts/run"), encoding="utf-8") as f:
        return f.read()


def jobs_table(top):
    """The table's text, a job per line."""
    return re.search(r"jobs_table='\n(.*?)\n'", _script(top), re.S).group(1)


def job_lines(table):
    """The table's jobs as word lists, in their order."""
    return [line.split() for line in table.splitlines() if line.split() and not line.startswith("#")]


def extra_samples(top):
    """The samples of no job, as folders below `top`."""
    found = re.search(r"^extra_samples=\(([^)]*)\)", _script(top), re.M)
    return found.group(1).split() if found else []


def extra_sample_args(top):
    """The same as scripts/run passes them to its runner."""
    return [w for sample in extra_samples(top) for w in ("--sample", sample)]


class MainJobRun:
    """The runner of scripts/run (scripts/lib/run_jobs.py) on the jobs of
    `table` (text), below the folder `work`, with TUVO_ROOT `work`/tree and
    the runner's output in `work`/run.out; `args` go before the checkout's
    and the build's folders (--sample FOLDER ...)."""

    def __init__(self, top, build, work, table, args=()):
        self.work = os.fspath(work)
        self.out_path = os.path.join(self.work, "run.out")
        table_path = os.path.join(self.work, "table.txt")
        with open(table_path, "w", encoding="utf-8") as f:
            f.write(table)
        env = dict(os.environ, TUVO_ROOT=os.path.join(self.work, "tree"))
        self.out = open(self.out_path, "w+")
        self.proc = subprocess.Popen(["/usr/bin/python3", os.path.join(top, "scripts/lib/run_jobs.py"), *args,
                                      os.fspath(top), os.fspath(build), table_path], env=env, stdout=self.out,
                                     stderr=subprocess.STDOUT, start_new_session=True,
                                     preexec_fn=end_with_this_process())

    def output(self):
        with open(self.out_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_running(self, hang):
        """True once the runner says "== running"; false when it ended first
        or `hang` seconds (only a hang) passed."""
        deadline = time.monotonic() + hang
        while "== running" not in self.output():
            if self.proc.poll() is not None or time.monotonic() > deadline:
                return False
            time.sleep(0.2)
        return True

    def ended_early(self):
        return self.proc.poll() is not None

    def stop(self, hang):
        """SIGTERM (the group is killed after `hang` seconds); the exit code."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(hang)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.out.close()
        return self.proc.returncode
