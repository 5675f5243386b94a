"""The operator's live day: login (refused passwords too), the live cells,
layouts and pages, the information modes, the layouts with the large cell,
camera control in detail, and the viewer closed and started again in
English.

usage: desktop_day_viewer_live.py TOP BUILD"""
import sys

import day_part
from viewer_closer import CloserDay as Day

STEPS = [("start", Day.step1_start), ("login", Day.step2_login), ("live", Day.step3_live),
         ("layouts", Day.step4_layouts_pages), ("info", Day.step_info_modes), ("large", Day.step_large_cell_layouts),
         ("camera", Day.step5_camera_control), ("camera-details", Day.step_camera_details),
         ("english", Day.step_english_after_restart)]

if __name__ == "__main__":
    sys.exit(day_part.main("viewer-live", STEPS))
