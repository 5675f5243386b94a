"""The viewer's playback looked at closer, on the Day of viewer_closer.py: a
gap in the recording played through (the cell and the panel while nothing
was recorded, NO DATA, the pictures after it), speeds other than 2x forward
and in reverse, and the alarm search with an end time whose window leaves
a later alarm out."""
import time

import desktop_harness as h
from viewer_closer import CELL_DATE_LINE, CloserDay
from viewer_day import (ALARM_HANG, CELLS, EVENT_ALARM_CELL, EVENT_BUTTONS, EVENT_PANEL, KEYPAD_SIZE, NOW_OFFSET,
                        PICTURE_HANG, PLAY_BUTTONS, PLAY_PANEL, PLAY_SPANS, SAME_PICTURE, SEARCH_BUTTON, SEARCH_SIZE,
                        TITLE_BAR, TITLE_BUTTONS, WINDOW_HANG, centre, on_screen, to_rect)

GAP_MS = 30000       # the camera's unit silent this long: a gap in its recording
GAP_AHEAD = 6        # seconds played before the gap begins
BLANK_HANG = 30      # the player's NO DATA comes 10 s into a gap (its no-data interval), on a loaded machine
STILL_LOOKS = 3      # looks at one picture, drawn the same to the pixel, that make a picture standing still
BLANK_GROUND = 0.6   # share of a cell in one colour that makes the blank picture (NO DATA and its texts over it)
PLAY_TIME = to_rect((138, 180, 88, 20))   # the panel's play time
SPAN_START = to_rect((30, 183, 58, 15))   # the span's first minute
# The time slider: the row through its thumb, and the pixels its 12-pixel thumb travels over the span's
# range (600 s with the ten-minute span).
SLIDER_ROW = (29, 219, 335, 220)
SLIDER_TRAVEL = 306 - 12
TEN_MINUTES = 600
SPEED_SPAN = 12      # s of wall clock over which a speed is measured (the viewer shows the position twice a second)
# The search dialog: places and end times; the keypad's now and OK.
SEARCH = {"all cameras": (124, 111, 74, 35), "one hour": (282, 160, 74, 35), "at time": (124, 209, 74, 35)}
KEYPAD_NOW, KEYPAD_OK = (28, 19, 74, 35), (104, 386, 148, 42)
ALARM_ROW = 16       # rows of the event list
ALARM_ROWS = 8       # rows the event panel shows at once


def until(moment):
    """Lets the wall clock reach moment: a time the step needs to pass (the
    keypad's present lies 40 s back), no event to wait for."""
    time.sleep(max(0.0, moment - time.time()))


class PlaybackDay(CloserDay):
    """The Day with the playback's closer looks."""

    def open_at_now(self, shot):
        """The keypad's now (the present less 40 s) opens playback."""
        self.display.click(*centre(PLAY_PANEL, PLAY_BUTTONS["at time"]))
        pad = self.wait_window(KEYPAD_SIZE, shot, "the keypad for the time")[:2]
        self.display.click(*centre(pad, KEYPAD_NOW))
        self.display.click(*centre(pad, KEYPAD_OK))
        self.wait_gone(KEYPAD_SIZE, shot, "the keypad's close")

    def play_cell(self, pixels):
        return self.cell(pixels, CELLS[0][0])

    @staticmethod
    def blank(cell):
        """True when the cell is the player's blank picture: one colour over most of it."""
        pixels = [cell[i:i + 3] for i in range(0, len(cell) - 2, 3 * 7)]
        counts = {}
        for p in pixels:
            counts[p] = counts.get(p, 0) + 1
        return max(counts.values()) / max(1, len(pixels)) >= BLANK_GROUND

    def step_gap(self):
        """A gap in the recording played through: the last picture stands while the play time goes on, then NO DATA, then the pictures after the gap."""
        camera = self.site.cameras[0]
        self.select_first_camera("13-live")
        # The information mode with the date line: it shows the time of the picture on the cell.
        self.display.click(*centre(TITLE_BAR, TITLE_BUTTONS["info"]))
        answer = self.kdsim_say(camera["kdsim"], f"fault {camera['unit']} silence {GAP_MS}")
        if not answer.startswith("ok"):
            raise h.StepFailed("13-live", f"kdsim refused to silence unit {camera['unit']}: {answer}")
        gap_from = time.time()
        self.enter_playback("13-playback-mode")
        # Opened GAP_AHEAD seconds before the gap began (the keypad's now lies 40 s back).
        until(gap_from + NOW_OFFSET - GAP_AHEAD)
        self.open_at_now("13-opened")
        try:
            h.wait_for("a recorded picture", lambda: self.shown_index(self.look("13-before-gap"))[1] <= SAME_PICTURE,
                       PICTURE_HANG, 0.2)
        except TimeoutError as hang:
            raise h.StepFailed("13-before-gap", f"{hang}: the playback cell shows none of kdsim's pictures")
        # Into the gap: the picture stands, drawn the same look after look, while the panel's play time moves on.
        play_time = on_screen(PLAY_TIME, PLAY_PANEL)
        looks = []

        def stands():
            pixels = self.look("13-in-gap")
            looks.append((self.play_cell(pixels), pixels.crop(play_time)))
            last = looks[-STILL_LOOKS:]
            return len(last) == STILL_LOOKS and not self.blank(last[0][0]) and \
                all(h.difference(c, last[0][0]) <= 0.05 for c, _ in last) and \
                all(h.difference(a[1], b[1]) > 0.05 for a, b in zip(last, last[1:]))
        try:
            h.wait_for("the last picture before the gap standing while the play time moves", stands, BLANK_HANG, 0.5)
        except TimeoutError as hang:
            raise h.StepFailed("13-in-gap", f"{hang}: over {len(looks)} looks the picture did not stand with the play"
                                            " time moving on")
        still = looks[-1][0]
        date_line = self.cell_crop(self.look("13-in-gap"), CELLS[0][0], CELL_DATE_LINE)
        try:
            h.wait_for("NO DATA", lambda: self.blank(self.play_cell(self.look("13-no-data"))), BLANK_HANG, 0.5)
        except TimeoutError as hang:
            raise h.StepFailed("13-no-data", f"{hang}: the cell still shows a picture")
        shown = self.look("13-no-data")
        if h.ink(self.cell_crop(shown, CELLS[0][0], CELL_DATE_LINE)) < 0.002:
            raise h.StepFailed("13-no-data", "the blank picture carries no date line (the time of the last picture)")
        h.say("   13-no-data: the last picture stood while the play time moved on, then the blank picture")
        # Past the gap the recording's pictures come again, and move.
        try:
            h.wait_for("the pictures after the gap",
                       lambda: self.shown_index(self.look("13-after-gap"))[1] <= SAME_PICTURE and
                       h.difference(self.play_cell(self.look("13-after-gap")), still) > 0.05,
                       GAP_MS / 1000 + PICTURE_HANG, 0.5)
        except TimeoutError as hang:
            raise h.StepFailed("13-after-gap", f"{hang}: the cell shows none of kdsim's pictures after the gap")
        self.expect_direction("13-after-gap", 1)
        if h.difference(self.cell_crop(self.look("13-after-gap"), CELLS[0][0], CELL_DATE_LINE), date_line) <= 0.05:
            raise h.StepFailed("13-after-gap", "the date line reads as on the last picture before the gap")
        self.display.click(*centre(PLAY_PANEL, PLAY_BUTTONS["pause"]))
        self.display.click(*centre(TITLE_BAR, TITLE_BUTTONS["info"]))   # the information modes on: no texts
        self.display.click(*centre(TITLE_BAR, TITLE_BUTTONS["info"]))   # the names again, as before
        self.back_to_live("13-live-again")

    # --- speeds ------------------------------------------------------------

    def thumb(self, pixels):
        """The time slider's thumb: its middle in pixels from the slider's left end, or None."""
        left, top, right, bottom = on_screen(SLIDER_ROW, PLAY_PANEL)
        row = pixels.crop((left, top, right, bottom))
        lit = [i // 3 for i in range(0, len(row) - 2, 3) if max(row[i:i + 3]) > 90]
        return sum(lit) / len(lit) if lit else None

    def measured_move(self, shot):
        """How far the play position moved (s) in how much wall-clock time (s), from the time slider's thumb
        over SPEED_SPAN seconds of the ten-minute span (its start the same at both looks: a span slid in
        between is looked at again)."""
        span = on_screen(SPAN_START, PLAY_PANEL)
        for _ in range(3):
            # Each time taken as its screenshot is, before the picture is read.
            path = self.shot(shot)
            at = time.monotonic()
            first = h.Pixels(path)
            x0, start = self.thumb(first), first.crop(span)
            time.sleep(SPEED_SPAN)   # the span measured over, no event
            path = self.shot(shot)
            took = time.monotonic() - at
            second = h.Pixels(path)
            x1 = self.thumb(second)
            if x0 is None or x1 is None:
                raise h.StepFailed(shot, "the time slider's thumb is not found")
            if h.difference(second.crop(span), start) <= 0.05:
                return (x1 - x0) * TEN_MINUTES / SLIDER_TRAVEL, took
        raise h.StepFailed(shot, "the span slid at every measure")

    def step_speeds(self):
        """Playback at x4 and x8 forward and in reverse: the play position runs that fast, in that direction."""
        self.select_first_camera("14-live")
        self.enter_playback("14-playback-mode")
        self.display.click(*centre(PLAY_PANEL, PLAY_SPANS["10 min"]))
        self.display.click(*centre(PLAY_PANEL, PLAY_BUTTONS["now"]))
        try:
            h.wait_for("a recorded picture", lambda: self.shown_index(self.look("14-opened"))[1] <= SAME_PICTURE,
                       PICTURE_HANG, 0.2)
        except TimeoutError as hang:
            raise h.StepFailed("14-opened", f"{hang}: the playback cell shows none of kdsim's pictures")
        found = []
        # Back first: forward at x4 from 40 s behind the present would reach it (and pause there) within 13 s.
        slider = 3   # x1
        for button, position, speed, shot in (("replay", 5, -4, "14-replay-x4"), ("play", 5, 4, "14-play-x4"),
                                              ("replay", 6, -8, "14-replay-x8"), ("play", 3, 1, "14-play-x1")):
            self.drag(on_screen(self.speed_point(slider), PLAY_PANEL)[:2],
                      on_screen(self.speed_point(position), PLAY_PANEL)[:2])
            slider = position
            self.display.click(*centre(PLAY_PANEL, PLAY_BUTTONS[button]))
            moved, took = self.measured_move(shot)
            found.append(f"{speed:+d}: {moved / took:+.1f}")
            # The thumb stands on whole pixels (2 s of the span each) and shows the position twice a second:
            # 6 s either way, and a quarter of the move for the looks' own timing.
            if abs(moved - speed * took) > 6 + abs(speed) * took / 4:
                raise h.StepFailed(shot, f"at {speed:+d} the play position moved {moved:+.0f} s in {took:.1f} s")
        h.say("   14-speeds: speed, the play position's rate against the wall clock: " + ", ".join(found))
        self.display.click(*centre(PLAY_PANEL, PLAY_BUTTONS["pause"]))
        self.display.click(*centre(PLAY_PANEL, PLAY_SPANS["hour"]))
        self.back_to_live("14-live-again")

    # --- the alarm search by date -------------------------------------------

    def raise_alarm(self, shot, before):
        """The site's first pin alarm raised and let go at kdsim; waits until the alarm database holds a row
        that `before` did not; its id."""
        name, _, port, unit, pin = self.alarm_of_site()
        answer = self.kdsim_say(port, f"pin {unit} {pin} make")
        if not answer.startswith("ok"):
            raise h.StepFailed(shot, f"kdsim refused the pin: {answer}")
        try:
            new = h.wait_for(f"alarm {name} in the alarm database", lambda: self.alarm_ids() - before, ALARM_HANG)
        except TimeoutError as hang:
            raise h.StepFailed(shot, f"{hang}: no new row in the alarm database" + self.maral_note())
        finally:
            self.kdsim_say(port, f"pin {unit} {pin} break")
        return set(new)

    def step_search_window(self):
        """The alarm search of one hour up to a time on the keypad finds the alarm before that time, not the one after it."""
        self.close_message("15-message-before")
        self.select_first_camera("15-live")
        self.enter_playback("15-playback-mode")
        earlier = self.raise_alarm("15-first-alarm", self.alarm_ids())
        inside_at = time.time()
        self.display.click(*centre(EVENT_PANEL, EVENT_BUTTONS["list"]))   # the search-result list: the search buttons
        self.display.click(*centre(EVENT_PANEL, EVENT_BUTTONS["condition"]))
        box = self.wait_window(SEARCH_SIZE, "15-search-dialog", "the event search dialog")[:2]
        self.display.click(*centre(box, SEARCH["all cameras"]))
        self.display.click(*centre(box, SEARCH["one hour"]))
        self.display.click(*centre(box, SEARCH["at time"]))
        pad = self.wait_window(KEYPAD_SIZE, "15-search-time", "the keypad for the search's end")[:2]
        # The keypad's now lies 40 s back (in whole seconds): after the first alarm.
        until(inside_at + NOW_OFFSET + 1.5)
        end_at = time.time() - NOW_OFFSET
        self.display.click(*centre(pad, KEYPAD_NOW))
        self.shot("15-search-time")
        self.display.click(*centre(pad, KEYPAD_OK))
        self.wait_gone(KEYPAD_SIZE, "15-search-time", "the keypad's close")
        # The second alarm comes after the search's end (and long past the input's least interval).
        later = self.raise_alarm("15-second-alarm", self.alarm_ids())
        self.shot("15-search-dialog")
        asked = time.time()
        self.display.click(*centre(box, SEARCH_BUTTON))
        self.wait_gone(SEARCH_SIZE, "15-search-dialog", "the search dialog's close")
        try:
            rows = h.wait_for("the alarm database's search result",
                              lambda: (lambda found: None if found is None else [found])(self.alarm_rows_found(asked - 1)),
                              ALARM_HANG)[0]
        except TimeoutError as hang:
            self.shot("15-search-result")
            raise h.StepFailed("15-search-result", f"{hang}: tuvo.database.sorn wrote no search result")
        ids = {r.get("id") for r in rows}
        if not earlier <= ids or later & ids:
            raise h.StepFailed("15-search-result", f"the search up to {time.strftime('%T', time.localtime(end_at))}"
                                                   f" found {sorted(ids)}: the alarm before it {sorted(earlier)}"
                                                   f" {'is' if earlier <= ids else 'is not'} among them, the one"
                                                   f" after it {sorted(later)} {'is' if later & ids else 'is not'}")
        # The list shows as many rows as were found (as many as it has room for).
        cell = on_screen(EVENT_ALARM_CELL, EVENT_PANEL)
        row = lambda n: (cell[0], cell[1] + ALARM_ROW * n, cell[2], cell[3] + ALARM_ROW * n)   # noqa: E731
        shown = min(len(rows), ALARM_ROWS)

        def listed():
            pixels = self.look("15-search-result")
            return all(h.ink(pixels.crop(row(n))) > 0.002 for n in range(shown)) and \
                (shown == ALARM_ROWS or h.ink(pixels.crop(row(shown))) <= 0.002)
        try:
            h.wait_for(f"{shown} rows in the search result's list", listed, WINDOW_HANG)
        except TimeoutError as hang:
            raise h.StepFailed("15-search-result", f"{hang}: the list does not show the {len(rows)} alarms found")
        h.say(f"   15-search-result: up to {time.strftime('%T', time.localtime(end_at))} the search found"
              f" {len(rows)} alarm(s), the one raised before among them, not the one raised after")
        self.display.click(*centre(EVENT_PANEL, EVENT_BUTTONS["list"]))   # back to the camera list
        self.back_to_live("15-live-again")
