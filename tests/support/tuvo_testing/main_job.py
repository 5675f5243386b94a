"""What scripts/run starts, read from the script itself, so that the tests
run the main job as an operator does: its table of jobs, and the samples
that belong to no job (the viewer's, the discovery service's)."""
import os
import re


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
