#!/usr/bin/python3
"""How long a client of this machine waits for its OK.START from tuvo.user
(Wexa, default settings) while idle connections from outside the
installation are held: 1,100 from one address, then 1,100 from each of five
addresses (a second network namespace over a veth pair). The baseline is the
same probe with no flood, measured in the same run; printed are the medians
of the probes, their ratio to the baseline, and how long the service took to
close all that was beyond the outside's share. Goal: a wait of at most 1 s.

usage: connection_flood_bench.py WEXA TUVO_CONF TUVO_REG [PROBES]"""
import statistics
import sys
import time

PROBES = int(sys.argv.pop(4)) if len(sys.argv) > 4 else 9
import connection_flood_test as flood_test  # noqa: E402  (takes the program arguments)
from tuvo_testing.waits import HANG, wait_for  # noqa: E402

lockout = flood_test.lockout
netns_peer = flood_test.netns_peer
PER_ADDRESS = 1100


def probes(port):
    waits = []
    for _ in range(PROBES):
        waits.append(flood_test.served_start(port))
        time.sleep(0.2)
    return waits


def main():
    remote = netns_peer.enter()
    flood_test.raise_descriptor_limit(5 * PER_ADDRESS + 2000)
    service = lockout.ServiceInstance(lockout.users.PROGRAM, lockout.users.files(lockout.users.USERS),
                                      prefix="tuvo-user-")
    try:
        baseline = statistics.median(probes(service.port))
        print("loopback OK.START, median of %d probes" % PROBES)
        print("  %-38s %8.4f s" % ("baseline (no flood)", baseline))
        for sources in (netns_peer.REMOTE_ADDRESSES[:1], netns_peer.REMOTE_ADDRESSES[:5]):
            began = time.monotonic()
            flood = flood_test.Flood(remote, service.port, sources, PER_ADDRESS * len(sources))
            wait_for("the flood's connects", flood.connected, step=0.05)
            connected = time.monotonic() - began
            first = flood_test.served_start(service.port)
            # Default shares: 64 an address, 800 for the whole outside.
            kept = min(64 * len(sources), 800)
            wait_for("the refusals", lambda: flood.count_ended() >= len(flood.sockets) - kept, timeout=HANG,
                     step=0.01)
            drained = time.monotonic() - began
            waits = [first] + probes(service.port)
            label = "%d idle from %d address%s" % (len(flood.sockets), len(sources), "" if len(sources) == 1 else "es")
            median = statistics.median(waits)
            print("  %-38s %8.4f s  (ratio %.1f, worst %.4f s, first %.4f s)" %
                  (label, median, median / baseline, max(waits), first))
            print("  %-38s %8.4f s  (connects done after %.2f s, %d of %d closed)" %
                  ("  all beyond the share closed after", drained, connected, flood.count_ended(), len(flood.sockets)))
            flood.close()
            time.sleep(2)
    finally:
        service.stop()


if __name__ == "__main__":
    main()
