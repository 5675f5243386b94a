#!/usr/bin/python3
"""By hand only: records per second through tuvo.eventlog.local ->
tuvo.eventlog.master -> a subscriber, from 8 senders at once, with the
master's resident memory, against a baseline measured in the same run:
`logger` sending the same lines over a Unix socket to a reader that writes
them to a file (what a syslog daemon does). Prints medians of a few rounds
and their ratio; asserts nothing.

    /usr/bin/python3 services/eventlog/bench/eventlog_chain_bench.py build/services/eventlog/tuvo.eventlog
"""
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../tests/support"))
from tuvo_testing.eventlog_instance import Client, EventLog, common_config, eventlog_config, free_port, request, service_list  # noqa: E402

PROGRAM = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "tuvo.eventlog"
SENDERS = 8
EACH = 1000
WINDOW = 50
ROUNDS = 3


def record(sender, number):
    return dict(name="error", level="ERROR", time="20241031101112123", timeType="local",
                serviceName="bench", pointName="tuvo.com.kd-109[0]/unit[1]/ch[0]", pointType="LiveNodeName",
                errorPath=f"/string/bench/{sender}/{number}", debugInfo=1)


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def chain_round():
    ports = {"tuvo.eventlog.local": free_port(), "tuvo.eventlog.master": free_port()}
    files = {"tuvo_config.xml": common_config(), "tuvo.discovery_config.xml": service_list(ports)}
    master = EventLog(PROGRAM, "tuvo.eventlog.master", dict(files, **{
        "tuvo.eventlog.master_config.xml": eventlog_config()}))
    local = EventLog(PROGRAM, "tuvo.eventlog.local", dict(files, **{
        "tuvo.eventlog.local_config.xml": eventlog_config(next_node="tuvo.eventlog.master[0]")}))
    try:
        subscriber = Client(ports["tuvo.eventlog.master"])
        subscriber.ask("START", node="[0]/getLog", name="error")
        total = SENDERS * EACH
        got = [0]

        def count():
            # A subscriber that falls 128 answers behind is cut off by the
            # transport: counted up to there.
            while got[0] < total:
                try:
                    chunk = subscriber.sock.recv(1 << 20)
                except ConnectionResetError:
                    return
                if not chunk:
                    return
                got[0] += chunk.count(b" REPORT ")

        counter = threading.Thread(target=count, daemon=True)
        counter.start()

        def send(index):
            client = Client(ports["tuvo.eventlog.local"])
            client.ask("START", node="[0]")
            for first in range(0, EACH, WINDOW):
                client.sock.sendall(b"".join(request("SET", "control.eventlog", **record(index, n))
                                             for n in range(first, first + WINDOW)))
                for _ in range(WINDOW):
                    client.message()
            client.close()

        begin = time.monotonic()
        senders = [threading.Thread(target=send, args=(i,)) for i in range(SENDERS)]
        for thread in senders:
            thread.start()
        for thread in senders:
            thread.join()
        # Done when the master has written every record to its status log.
        status = os.path.join(master.log, "StatusMessage-20241031.log")
        deadline = time.monotonic() + 300
        while time.monotonic() < deadline:
            if os.path.exists(status) and open(status, "rb").read().count(b"\r\n") >= total + 2:
                break
            time.sleep(0.005)
        seconds = time.monotonic() - begin
        rss = resident_kib(master.process.pid)
        subscriber.close()
        return total / seconds, got[0], rss
    finally:
        local.stop()
        master.stop()


def baseline_round():
    """The same number of lines through logger to a socket reader writing a file."""
    folder = tempfile.mkdtemp(prefix="tuvo-bench-")
    try:
        path = os.path.join(folder, "log.sock")
        out_path = os.path.join(folder, "messages")
        server = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        server.bind(path)
        server.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
        total = SENDERS * EACH
        got = [0]

        def receive():
            with open(out_path, "wb") as out:
                while got[0] < total:
                    out.write(server.recv(65536) + b"\n")
                    got[0] += 1

        receiver = threading.Thread(target=receive, daemon=True)
        receiver.start()
        inputs = []
        for index in range(SENDERS):
            name = os.path.join(folder, f"in-{index}")
            with open(name, "w") as f:
                for n in range(EACH):
                    r = record(index, n)
                    f.write(':\t"101112123"\t"ERROR"\t"camera"\t"%s"\t"%s"\t"%s"\t""\n'
                            % (r["pointName"], r["pointName"], r["errorPath"]))
            inputs.append(name)
        begin = time.monotonic()
        loggers = [subprocess.Popen(["logger", "--socket-errors=on", "-u", path, "-t", "bench", "-f", name])
                   for name in inputs]
        for process in loggers:
            process.wait()
        receiver.join(120)
        seconds = time.monotonic() - begin
        server.close()
        return got[0] / seconds
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    if not shutil.which("logger"):
        print("logger is missing (bsdutils)")
        return 1
    chain, baseline, memory = [], [], []
    for _ in range(ROUNDS):
        rate, count, rss = chain_round()
        chain.append(rate)
        memory.append(rss)
        baseline.append(baseline_round())
        print(f"round: chain {rate:.0f} records/s ({count} reached the subscriber), logger {baseline[-1]:.0f} lines/s, "
              f"master resident {rss} KiB")
    print(f"median chain local->master->subscriber: {statistics.median(chain):.0f} records/s")
    print(f"median logger -> socket -> file:        {statistics.median(baseline):.0f} lines/s")
    print(f"ratio chain / logger: {statistics.median(chain) / statistics.median(baseline):.4f}")
    print(f"master resident memory, median: {statistics.median(memory)} KiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
