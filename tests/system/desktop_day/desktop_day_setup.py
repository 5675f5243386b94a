"""The installer's day: MaralSetup on the main job, then Maral started again
to show what the export changed (setup_step.py).

usage: desktop_day_setup.py TOP BUILD"""
import sys

import day_part
import setup_step
from viewer_day import Day

STEPS = [("start", Day.step1_start), ("login", Day.step2_login), ("setup", setup_step.step10_setup)]

if __name__ == "__main__":
    sys.exit(day_part.main("setup", STEPS))
