#!/usr/bin/python3
"""Starts kdsim, tuvo.com.kd-109, tuvo.rec and tuvo.play from their sample
configurations (as the control's live checks do) and runs the multi-view
control's benchmark against them.

usage: controls/qelview/bench/qel_view_bench.py [seconds per run] [runs]
TUVO_BUILD names the build of the services and kdsim (default build),
TUVO_BENCH_BUILD that of the benchmark (default build-bench)."""
import os
import pathlib
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests"))
import qelview_services as qs  # noqa: E402

BENCH = pathlib.Path(os.environ.get("TUVO_BENCH_BUILD", "build-bench")) / "controls/qelview/tuvo_qelview_bench"


def main():
    if not qs.built() or not BENCH.exists():
        sys.exit(f"build tuvo.play, tuvo.rec, tuvo.com.kd-109 and kdsim in {qs.rs.BUILD} and {BENCH} first")
    services = qs.Services("qelview-bench-")
    try:
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", TUVO_QELVIEW_PLAY_START=services.start[:14] + "000",
                   **services.env())
        return subprocess.run([str(BENCH)] + sys.argv[1:], env=env).returncode
    finally:
        services.stop()


if __name__ == "__main__":
    sys.exit(main())
