"""Malformed bytes against every port the main job's services listen on:
the jobs of scripts/run's table and the discovery service, from BUILD (an
AddressSanitizer build shows what a normal one survives by luck), below a
fresh TUVO_ROOT, in a network namespace of the test's own (the samples'
ports are fixed). Each TCP port gets truncated, garbage, oversized-length
and bit-flipped SSP headers and payloads, each on a connection of its own,
also cut off halfway with a reset; each UDP port gets the same kind of
datagrams. Literal bytes throughout: nothing here is our own writer.

Afterwards every service is still running, answers a request on each of
its TCP ports (any SSP answer will do) and ends cleanly at the stop (a
sanitizer's report or a crash gives another exit code).

usage: malformed_input_test.py TOP BUILD"""
import os
import pathlib
import random
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from tuvo_testing.main_job import MainJobRun, jobs_table
from tuvo_testing.own_network import enter_own_network

TOP, BUILD = map(pathlib.Path, sys.argv[1:3])
SKIP = 77
READY_HANG = 400     # only catches a start that hangs
SETTLE_HANG = 60     # only catches a service that never opens its port
STOP_HANG = 120
NETNS_MARK = "TUVO_MALFORMED_INPUT_NETNS"
SIMULATORS = ("kdsim", "adamsim")
DISCOVERY = "tuvo.discovery services/discovery/tuvo.discovery services/discovery/sample notify"
# A request every service answers, with ERROR.START at least.
PROBE = b'SSP/1.0 START control.none node="none[0]/none"\r\n\r\n'
# Ports that open on the first subscriber: the datagram camera service's
# alarm port (the sample's service on 27300, its alarm port 27309).
SUBSCRIBE = ((27300, b'SSP/1.0 START control.event node="tuvo.com.kd-101[0]/unit[1]/ch[0]"\r\n\r\n', 27309),)
REC_START = (b'SSP/1.0 START control.rec node="tuvo.rec[0]/tuvo.com.kd-109[0]/unit[1]/ch[1]"\r\n\r\n'
             b'SSP/1.0 EXECUTE control.rec command="recStart" period=20 frameRate=2\r\n\r\n')


def bit_flips(message, count, rng):
    flipped = []
    for _ in range(count):
        data = bytearray(message)
        for _ in range(rng.randint(1, 4)):
            at = rng.randrange(len(data))
            data[at] ^= 1 << rng.randrange(8)
        flipped.append(bytes(data))
    return flipped


def tcp_cases(rng):
    long_path = b"/a" * 5000
    return [
        b"", b"SSP", b"SSP/1.0", b"SSP/1.0 ", b"SSP/1.0 START\r\n", b"\r\n\r\n\r\n",
        bytes(rng.getrandbits(8) for _ in range(4096)), b"\0" * 4096,
        # lengths of the data line: beyond any payload, negative, beyond 64 bits, not a number, twice
        b"SSP/1.0 SET control.x\r\nlength=999999999999\r\n\r\nabc",
        b"SSP/1.0 SET control.x\r\nlength=-1\r\n\r\nabc",
        b"SSP/1.0 SET control.x\r\nlength=18446744073709551616\r\n\r\n",
        b"SSP/1.0 SET control.x\r\nlength=4294967296\r\n\r\n",
        b"SSP/1.0 SET control.x\r\nlength=2147483647\r\n\r\n" + b"x" * 1000,
        b"SSP/1.0 SET control.x\r\nlength=10 length=20\r\n\r\nab",
        b"SSP/1.0 SET control.x\r\nlength=abc\r\n\r\n",
        b"SSP/1.0 SET x\r\ndata=1 length=5\r\n\r\nab",
        # a header without end, many parameters, deep and empty paths, broken quotes and indexes
        b"SSP/1.0 " + b"A" * 3000000,
        b"SSP/1.0 GET x " + b" ".join(b'p%d="v"' % i for i in range(50000)) + b"\r\n\r\n",
        b"SSP/1.0 GET x " + b"a/" * 20000 + b"b=1\r\n\r\n",
        b"SSP/1.0 GET x " + b"/" * 20000 + b"=1\r\n\r\n",
        b'SSP/1.0 GET x a="\r\n\r\n', b'SSP/1.0 GET x a="\\\r\n\r\n', b'SSP/1.0 GET x a=\\x\r\n\r\n',
        b"SSP/1.0 GET x a[99999999999]=1 b[-1]=2 c[]=3 d[=4 e]=5\r\n\r\n",
        # session numbers beyond 64 bits, negative, not a number
        b'SSP/1.0/99999999999999999999 START property node="x[0]/"\r\n\r\n',
        b'SSP/1.0/-1 START property node="x[0]/"\r\n\r\n',
        b'SSP/1.0/abc START property node="x[0]/"\r\n\r\n',
        # commands before any START
        b"SSP/1.0 KEEP service\r\n\r\nSSP/1.0 LOGOUT service\r\n\r\n",
        b'SSP/1.0 STOP control.rec\r\n\r\nSSP/1.0 GET control.rec name="mode"\r\n\r\n',
        # the interfaces of the services with values out of every range
        b'SSP/1.0 START control.rec node="tuvo.rec[0]/tuvo.com.kd-109[0]/unit[1]/ch[1]"\r\n\r\n'
        b'SSP/1.0 EXECUTE control.rec command="recStart" period=99999999999999 frameRate=-99999999999 preRecord="x"\r\n\r\n'
        b'SSP/1.0 SET control.rec mode="on" period="" frameRate=""\r\n\r\n',
        b'SSP/1.0 START control.play node="tuvo.play[0]/sequencer"\r\n\r\n'
        b'SSP/1.0 SET control.play command="play" time="99999999999999999" speed=99999999999\r\n\r\n'
        b'SSP/1.0 SET control.play command="play" time="" speed=-9223372036854775808\r\n\r\n'
        b'SSP/1.0 SET control.play command="seek" time="2026041710000000\xff"\r\n\r\n',
        b'SSP/1.0 START stream.video.jpeg node="tuvo.play[0]/x" id=-1 rate=-2147483648\r\n\r\n',
        b'SSP/1.0 START stream.video.jpeg node="tuvo.com.kd-109[0]/unit[99999999]/ch[-5]" rate=99999\r\n\r\n',
        b'SSP/1.0 START stream.video.jpeg node="tuvo.com.kd-109[0]/unit[1]/ch[0]" rate=0\r\n\r\n'
        b'SSP/1.0 SET stream.video.jpeg rate=-99999999 framesize="x"\r\n\r\n',
        b'SSP/1.0 START property node="x[0]/"\r\n\r\nSSP/1.0 GET property name="/"\r\n\r\n'
        b'SSP/1.0 GET property name=""\r\n\r\nSSP/1.0 GET property name="' + long_path + b'"\r\n\r\n'
        b'SSP/1.0 GET property name="/x[99999999999]"\r\n\r\n',
        b'SSP/1.0 START property node="x[0]/"\r\n\r\nSSP/1.0 SET property name="/a" value="b"\r\n\r\n'
        b'SSP/1.0 EXECUTE property command="save"\r\n\r\n',
        b'SSP/1.0 START control.database node="tuvo.database.sorn[0]/"\r\n\r\n'
        b'SSP/1.0 GET control.database name="alarm" limit=-1 offset=99999999999 where="1=1;DROP TABLE alarm"\r\n\r\n',
        b'SSP/1.0 START control.eventlog node="tuvo.eventlog.local[0]/"\r\n\r\n'
        b'SSP/1.0 SET control.eventlog name="event" UTCTime="x" LocalTime=""\r\n\r\n',
        b'SSP/1.0 START control.user node="Wexa[0]/"\r\n\r\n'
        b'SSP/1.0 EXECUTE control.user command="authorization" name="' + b"\xff" * 5000 + b'" password=""\r\n\r\n',
    ] + bit_flips(b'SSP/1.0 START property node="x[0]/"\r\n\r\n', 40, rng) + bit_flips(REC_START, 40, rng)


def udp_cases(rng):
    return [
        b"", b"SSP", b"SSP/1.0 SEARCH service", b"SSP/1.0 SEARCH",
        b'SSP/1.0 OK.SEARCH service name="x" address="1.2.3.4"',
        bytes(rng.getrandbits(8) for _ in range(1400)), b"\0" * 1400, b"\xff" * 65000,
        b"SSP/1.0 DATA stream.video.jpeg\r\nlength=999999999\r\n\r\nab", b"\x00\x01", b"\x12\x34\x56\x78" * 8,
    ] + bit_flips(b"SSP/1.0 SEARCH service\r\n\r\n", 40, rng)


def listening():
    """{(protocol, port): (program, pid)} of the services (not the simulators)."""
    out = subprocess.run(["ss", "-ltnupH"], capture_output=True, text=True, check=True).stdout
    found = {}
    for line in out.splitlines():
        fields = line.split()
        who = re.search(r'users:\(\("([^"]+)",pid=(\d+)', line)
        if who and who.group(1) not in SIMULATORS:
            found[(fields[0], int(fields[4].rsplit(":", 1)[1]))] = (who.group(1), int(who.group(2)))
    return found


def answer(port):
    """The first line a port answers the probe with, or b"" for none."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
            sock.sendall(PROBE)
            data = b""
            while b"\r\n" not in data:
                more = sock.recv(4096)
                if not more:
                    break
                data += more
            return data.split(b"\r\n")[0]
    except OSError:
        return b""


def send_tcp(port, data):
    """On a connection of its own; what comes back is read briefly and dropped."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=3) as sock:
            sock.sendall(data)
            sock.settimeout(0.1)
            try:
                while sock.recv(65536):
                    pass
            except OSError:
                pass
    except OSError:
        pass
    if len(data) > 10:
        # The first half, then a reset.
        sock = socket.socket()
        try:
            sock.connect(("127.0.0.1", port))
            sock.sendall(data[:len(data) // 2])
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\0\0\0\0\0\0\0")
        except OSError:
            pass
        sock.close()


def send_udp(port, data):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        try:
            sock.sendto(data, ("127.0.0.1", port))
        except OSError:
            pass


def alive(pid):
    return os.path.exists("/proc/%d" % pid)


def attack(ports, rng):
    """What fell over: [(program, port, case)]."""
    fallen = []
    for protocol, send, cases in (("tcp", send_tcp, tcp_cases(rng)), ("udp", send_udp, udp_cases(rng))):
        for (kind, port), (program, pid) in sorted(ports.items()):
            if kind != protocol:
                continue
            for number, case in enumerate(cases):
                send(port, case)
                if not alive(pid):
                    fallen.append((program, "%s %d" % (kind, port), "case %d: %r" % (number, case[:120])))
                    break
            print("%s %d (%s): %d cases" % (kind, port, program, len(cases)), flush=True)
    return fallen


def run():
    table = jobs_table(TOP) + "\n" + DISCOVERY + "\n"
    services = [line.split()[0] for line in table.splitlines() if line.split() and line.split()[3] == "notify"]
    root = pathlib.Path(tempfile.mkdtemp(prefix="malformed-input-"))
    try:
        runner = MainJobRun(TOP, BUILD, root, table, ("--sample", "viewer/sample"))
        failures = []
        try:
            if not runner.wait_running(READY_HANG):
                print(runner.output())
                print("the main job did not start")
                return 1
            subscribers = []
            for port, request, _ in SUBSCRIBE:
                subscriber = socket.create_connection(("127.0.0.1", port), timeout=10)
                subscriber.sendall(request)
                subscribers.append(subscriber)
            # Some services open their ports after they are ready: each has one.
            deadline = time.monotonic() + SETTLE_HANG
            while True:
                ports = listening()
                programs = {program for program, _ in ports.values()}
                if len(programs) >= len(services) or time.monotonic() > deadline:
                    break
                time.sleep(0.5)
            # The subscriptions' ports too, once they are open.
            while time.monotonic() < deadline and any(("udp", opened) not in ports for _, _, opened in SUBSCRIBE):
                time.sleep(0.5)
                ports = listening()
            for (kind, port), (program, pid) in sorted(ports.items()):
                print("listening: %s %d %s (pid %d)" % (kind, port, program, pid))
            rng = random.Random(77)  # the same bytes every run
            failures += ["%s fell over at %s after %s" % fallen for fallen in attack(ports, rng)]
            for (kind, port), (program, pid) in sorted(ports.items()):
                if not alive(pid):
                    failures.append("%s (pid %d) is gone" % (program, pid))
                elif kind == "tcp" and not answer(port).startswith(b"SSP/1.0"):
                    failures.append("%s answers nothing on %d" % (program, port))
            for subscriber in subscribers:
                subscriber.close()
        finally:
            ended_early = runner.ended_early()
            returncode = runner.stop(STOP_HANG)
        if ended_early or returncode != 0:
            failures.append("the runner %s with status %d (a job that crashed or did not end cleanly)"
                            % ("ended before the stop" if ended_early else "ended", returncode))
        if failures:
            print("\n".join(runner.output().splitlines()[-40:]))
            print("\n".join(failures))
            return 1
        print("every service is up, answers and ended cleanly")
        return 0
    finally:
        if not os.environ.get("TUVO_KEEP_TEST_DIR"):
            shutil.rmtree(root, ignore_errors=True)


def main():
    if enter_own_network(NETNS_MARK):
        return run()
    # The samples' ports are fixed: beside the machine's other programs
    # the test could hit (or be hit by) another scripts/run.
    print("skipped: no network namespace can be made here")
    return SKIP


if __name__ == "__main__":
    sys.exit(main())
