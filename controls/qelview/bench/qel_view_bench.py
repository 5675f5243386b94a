#!/usr/bin/python3
"""Starts kdsim, tuvo.com.kd-109, tuvo.rec and tuvo.play from their sample
configurations (as the control's live checks do) and runs the multi-view
control's benchmark against them.

usage: TUVO_BUILD=build-bench controls/qelview/bench/qel_view_bench.py [seconds per run] [runs]"""
import os
import pathlib
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests"))
import qelview_services as qs  # noqa: E402

BENCH = qs.rs.BUILD / "controls/qelview/tuvo_qelview_bench"


def main():
    if not qs.built() or not BENCH.exists():
        sys.exit(f"build tuvo.play, tuvo.rec, tuvo.com.kd-109, kdsim and {BENCH.name} in {qs.rs.BUILD} first")
    services = qs.Services("qelview-bench-")
    try:
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", TUVO_QELVIEW_PLAY_START=services.start[:14] + "000",
                   **services.env())
        return subprocess.run([str(BENCH)] + sys.argv[1:], env=env).returncode
    finally:
        services.stop()


if __name__ == "__main__":
    sys.exit(main())
