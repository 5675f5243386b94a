"""The operator's day with the recording: playback, export, an alarm,
emergency recording.

usage: desktop_day_viewer_play.py TOP BUILD"""
import sys

import day_part
from viewer_day import Day

STEPS = [("start", Day.step1_start), ("login", Day.step2_login), ("playback", Day.step6_playback),
         ("export", Day.step7_export), ("alarm", Day.step8_alarm), ("emergency", Day.step9_emergency_recording)]

if __name__ == "__main__":
    sys.exit(day_part.main("viewer-play", STEPS))
