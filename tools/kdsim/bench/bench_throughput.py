#!/usr/bin/python3
"""Throughput of one kdsim process: N units each streaming pictures of a set
size at a set rate on loopback. Prints the delivered pictures per second of
every unit against the rate asked for, and against the baseline of a single
unit measured in the same run (the ratio shows whether load slows it).

  bench_throughput.py [--units 64] [--rate 15] [--bytes 40000] [--seconds 10]

KDSIM_BIN and KDSIM_MEDIA say where kdsim and its media are. Not run by the
tests.
"""
import argparse
import os
import selectors
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
import kdsim  # noqa: E402

BOUNDARY = b"--kdsimframe"


def measure(units, rate, size, seconds):
    """Pictures per second delivered to each of `units` parallel streams."""
    lines = ["model=KD-109 picture_bytes=%d framesize=640x480" % size] * units
    with kdsim.Simulator(lines, max_seconds=seconds + 60) as sim:
        sel = selectors.DefaultSelector()
        counts, tails, socks = [0] * units, [b""] * units, []
        for i in range(units):
            u = sim.units[i]
            s = kdsim.connect(u["jpeg"])
            s.sendall(kdsim.video_request(u, 1, rate, "640x480").encode())
            s.setblocking(False)
            sel.register(s, selectors.EVENT_READ, i)
            socks.append(s)
        # Each stream's clock starts at the first picture boundary it shows
        # after the warm-up and stops at the last one; the pictures between
        # them (not the first) count, so the rate is whole pictures over the
        # time they took.
        warmup = time.monotonic() + 1.0
        end = warmup + seconds
        starts, lasts = [None] * units, [None] * units
        total, bytes_start = 0, None
        while time.monotonic() < end:
            for key, _ in sel.select(timeout=0.1):
                i = key.data
                chunk = key.fileobj.recv(1 << 20)
                now = time.monotonic()
                if not chunk:
                    raise RuntimeError("stream %d closed" % i)
                data = tails[i] + chunk
                tails[i] = data[-(len(BOUNDARY) - 1):]
                if now < warmup:
                    continue
                if bytes_start is None:
                    bytes_start = now
                else:
                    total += len(chunk)
                seen = data.count(BOUNDARY)
                if seen:
                    lasts[i] = now
                if starts[i] is None:
                    if seen:
                        starts[i] = now
                        counts[i] = seen - 1
                else:
                    counts[i] += seen
        stop = time.monotonic()
        if any(s is None or last <= s for s, last in zip(starts, lasts)):
            raise RuntimeError("a stream delivered fewer than two pictures")
        elapsed = [last - s for s, last in zip(starts, lasts)]
        late = sum(sim.counters(i)["late_pictures"] for i in range(units))
        for s in socks:
            s.close()
    return [c / e for c, e in zip(counts, elapsed)], total / (stop - bytes_start), late


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--units", type=int, default=64)
    ap.add_argument("--rate", type=int, default=15)
    ap.add_argument("--bytes", type=int, default=40000)
    ap.add_argument("--seconds", type=int, default=10)
    a = ap.parse_args()

    base, _, _ = measure(1, a.rate, a.bytes, min(a.seconds, 5))
    baseline = base[0]
    fps, rate_bytes, late = measure(a.units, a.rate, a.bytes, a.seconds)
    print("baseline (1 unit alone): %.2f fps" % baseline)
    for i, f in enumerate(fps):
        print("unit %2d: %6.2f fps  %.3f of requested %d  %.3f of baseline" % (i, f, f / a.rate, a.rate, f / baseline))
    worst = min(fps)
    print("units=%d requested=%d fps bytes=%d: mean %.2f fps, worst %.2f fps (%.3f of requested, %.3f of baseline), "
          "%.1f MB/s, late pictures %d" % (a.units, a.rate, a.bytes, sum(fps) / len(fps), worst, worst / a.rate,
                                          worst / baseline, rate_bytes / 1e6, late))
    return 0 if worst >= 0.95 * a.rate else 1


if __name__ == "__main__":
    sys.exit(main())
