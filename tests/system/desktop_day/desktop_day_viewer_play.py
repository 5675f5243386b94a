"""The operator's day with the recording: playback (speeds and the
slider), export, an alarm, emergency recording, and the REC marks after an
emergency recording of four cameras is stopped.

usage: desktop_day_viewer_play.py TOP BUILD"""
import sys

import day_part
from viewer_closer import CloserDay as Day

STEPS = [("start", Day.step1_start), ("login", Day.step2_login), ("playback", Day.step6_playback),
         ("export", Day.step7_export), ("alarm", Day.step8_alarm), ("emergency", Day.step9_emergency_recording),
         ("rec-marks", Day.step_rec_marks_after_stop)]

if __name__ == "__main__":
    sys.exit(day_part.main("viewer-play", STEPS))
