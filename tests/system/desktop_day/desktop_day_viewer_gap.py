"""The operator's day with playback looked at closer: a gap in the
recording played through, speeds other than 2x, and the alarm search by
date.

usage: desktop_day_viewer_gap.py TOP BUILD"""
import sys

import day_part
from viewer_playback import PlaybackDay as Day

STEPS = [("start", Day.step1_start), ("login", Day.step2_login), ("gap", Day.step_gap), ("speeds", Day.step_speeds),
         ("search-window", Day.step_search_window)]

if __name__ == "__main__":
    sys.exit(day_part.main("viewer-gap", STEPS, Day))
