#!/usr/bin/python3
"""The KD-103 cameras' check in `scripts/run once`: the printed `tuvo-ssp
stream` command fetches a few pictures of unit 1 (the KD-103 on its own
kdsim) through tuvo.com.kd-103, and ffmpeg decodes each of them; the same
check as the KD-109 sample's. TUVO_BUILD and TUVO_ROOT come from the runner."""
import importlib.util
import os

SAMPLE_CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../com-kd109/sample/run_once.py")

if __name__ == "__main__":
    module_spec = importlib.util.spec_from_file_location("device_sample_check", SAMPLE_CHECK)
    check = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(check)
    check.check_pictures("tuvo.com.kd-103", "tuvo.com.kd-103[0]/unit[1]/ch[0]")
