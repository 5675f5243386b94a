"""The operator's live day: login, the live cells, layouts and pages, camera
control.

usage: desktop_day_viewer_live.py TOP BUILD"""
import sys

import day_part
from viewer_day import Day

STEPS = [("start", Day.step1_start), ("login", Day.step2_login), ("live", Day.step3_live),
         ("layouts", Day.step4_layouts_pages), ("camera", Day.step5_camera_control)]

if __name__ == "__main__":
    sys.exit(day_part.main("viewer-live", STEPS))
