"""A device simulator (kdsim, adamsim) driven through its standard input:
it prints what it listens on, then "ready", then one answer line per
command. Its end of the pipe closing stops it, so it never outlives the
test."""
import subprocess
import threading


class StdinSimulator:
    """`args` start it (with its --stdin option); every line it prints
    before "ready" goes to `on_line`. AssertionError when it ends first."""

    def __init__(self, args, on_line, what="the simulator"):
        # It writes to stdout only its ports, "ready", and one answer per
        # command, each read at once: the pipe never fills.
        self.proc = subprocess.Popen([str(a) for a in args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.lock = threading.Lock()  # one command and its answer at a time
        for line in iter(self.proc.stdout.readline, ""):
            if line.strip() == "ready":
                break
            on_line(line)
        else:
            self.stop()
            raise AssertionError(what + " did not get ready")

    def command(self, line):
        """Its answer line ("ok ..." or "error ...")."""
        with self.lock:
            self.proc.stdin.write(line + "\n")
            self.proc.stdin.flush()
            answer = self.proc.stdout.readline().strip()
        if not answer:
            raise AssertionError("the simulator ended on: " + line)
        return answer

    def command_ok(self, line):
        """command() for a command that must succeed: its answer ("ok ...")."""
        answer = self.command(line)
        if answer.split()[0] != "ok":
            raise AssertionError(f"{line!r}: {answer}")
        return answer

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout):
            stream.close()
