"""GET direction latency of tuvo.com.brevlinks' control.camera: 10
concurrent SSP clients (5 on each of two kdsim KD-107 cameras whose every
answer leaves 200 ms late) ask "GET direction" for `--seconds`; prints the
p50 and p99 of the answer times and how many answers were errors.

    TUVO_BUILD=build /usr/bin/python3 services/com-brevlinks/control/bench/get_direction_latency.py

A GET within 5 s of the last reading is answered from it; after that one
request waits for the camera (its 200 ms, and the requests of the same
camera queued behind it).
"""
import argparse
import pathlib
import shutil
import sys
import tempfile
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[4] / "tests/system/brevlinks_control"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[4] / "tests/support"))
import brevlinks_control_support as bc  # noqa: E402

CAMERAS = [(1, "KD-107", "127.0.0.81", "udp_delay=200"), (2, "KD-107", "127.0.0.82", "udp_delay=200")]


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=15.0)
    parser.add_argument("--clients", type=int, default=10)
    args = parser.parse_args()
    work = pathlib.Path(tempfile.mkdtemp(prefix="brevlinks-bench-"))
    sim = bc.start_kdsim(work, CAMERAS)
    service = None
    try:
        port = bc.free_port()
        bc.install_config(work / "root", CAMERAS, sim, port)
        service = bc.Service(work / "root", port)
        bc.wait_for("the detections", lambda: bc.requests(sim, 1, 512) and bc.requests(sim, 2, 512), timeout=bc.HANG)
        times, errors, lock = [], [0], threading.Lock()
        end = time.monotonic() + args.seconds

        def client(index):
            node = "tuvo.com.kd-107[0]/unit[%d]/ch[0]" % (1 + index % 2)
            control = bc.Control(port, "control.camera", node)
            while time.monotonic() < end:
                start = time.perf_counter()
                answer = control.ask("GET", name="direction")
                took = (time.perf_counter() - start) * 1000.0
                with lock:
                    times.append(took)
                    errors[0] += answer["command"] != "OK.GET"
            control.close()

        threads = [threading.Thread(target=client, args=(i,)) for i in range(args.clients)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        print(f"GET direction, {args.clients} clients, 2 cameras answering 200 ms late, {args.seconds:.0f} s:")
        print(f"  answers {len(times)}  errors {errors[0]}  p50 {percentile(times, 50):.2f} ms  "
              f"p99 {percentile(times, 99):.2f} ms  max {max(times):.2f} ms  "
              f"camera queries {len(bc.requests(sim, 1, 46)) + len(bc.requests(sim, 2, 46))}")
        return 0 if errors[0] == 0 else 1
    finally:
        if service is not None:
            service.stop()
        sim.stop()
        shutil.rmtree(work, True)


if __name__ == "__main__":
    sys.exit(main())
