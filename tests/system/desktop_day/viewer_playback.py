"""The viewer's playback looked at closer, on the Day of viewer_closer.py: a
gap in the recording played through (the cell and the panel while nothing
was recorded, NO DATA, the pictures after it), speeds other than 2x forward
and in reverse, and the alarm search with an end time whose window leaves
a later alarm out."""
import glob
import os
import subprocess
import time

import desktop_harness as h
from tuvo_testing.ssp_raw import parse_header
from viewer_closer import CELL_DATE_LINE, CloserDay
from viewer_day import (ALARM_HANG, BUILD, CELLS, DRAWN_SAME, EVENT_ALARM_CELL, EVENT_BUTTONS, EVENT_PANEL,
                        KEYPAD_SIZE, NOW_OFFSET, PICTURE_HANG, PLAY_BUTTONS, PLAY_PANEL, PLAY_SPANS, SAME_PICTURE,
                        SEARCH_BUTTON, SEARCH_SIZE, TITLE_BAR, TITLE_BUTTONS, WINDOW_HANG, centre, on_screen, to_rect)

GAP_MS = 30000       # the camera's unit silent this long: a gap in its recording
GAP_AHEAD = 6        # seconds played before the gap begins
BLANK_HANG = 30      # the player's NO DATA comes 10 s into a gap (its no-data interval), on a loaded machine
STILL_LOOKS = 3      # looks at one picture, drawn the same to the pixel, that make a picture standing still
BLANK_GROUND = 0.6   # share of a cell in one colour that makes the blank picture (NO DATA and its texts over it)
PLAY_TIME = to_rect((138, 180, 88, 20))   # the panel's play time
SPAN_START = to_rect((30, 183, 58, 15))   # the span's first minute
# The time slider: the row through its thumb. Its 12-pixel thumb travels 294 pixels over the ten-minute
# span's 600 s: a pixel is 2 s of the play position.
SLIDER_ROW = (29, 219, 335, 220)
MOVED_PIXELS = 2     # a move of the thumb that tells the way the play position goes
SPEED_LABEL = (139, 319, 86, 15)   # the panel's speed ("x 4")
RESTING_PLACE = (115, 240, 0, 0)   # where the pointer rests between presses: on no button of the panel
PLAY_LOG_KEY = "SOFTWARE\\Orvane\\TUVO\\tuvo.play\\log"
CAPTURE_LEVEL = 6    # DEBUG: the level at which the transports write their capture records
CHANGED_PIXELS = 8   # pixels that differ between two drawings of a label or a button that show otherwise
# The search dialog: places and end times; the keypad's now and OK.
SEARCH = {"all cameras": (124, 111, 74, 35), "one hour": (282, 160, 74, 35), "at time": (124, 209, 74, 35)}
KEYPAD_NOW, KEYPAD_OK = (28, 19, 74, 35), (104, 386, 148, 42)
ALARM_ROW = 16       # rows of the event list
ALARM_ROWS = 8       # rows the event panel shows at once


def differing(a, b):
    """How many pixels differ between two crops of one place (every pixel looked at: a digit is small)."""
    return sum(1 for i in range(0, min(len(a), len(b)) - 2, 3) if a[i:i + 3] != b[i:i + 3])


def changed(a, b):
    """Whether two crops of one place show otherwise (a text's digit, a button's lit picture)."""
    return differing(a, b) > CHANGED_PIXELS


def until(moment):
    """Lets the wall clock reach moment. The keypad's now reads the present
    less 40 s, so the time a playback opens at or a search ends at is set by
    the clock alone: nothing on the screen or the wire comes first to wait
    for."""
    time.sleep(max(0.0, moment - time.time()))


class PlaybackDay(CloserDay):
    """The Day with the playback's closer looks."""

    def open_at_now(self, shot, moment):
        """The keypad's now (the present less 40 s), pressed once the clock has reached moment, opens
        playback (the keypad's own coming is not counted into the time it opens at)."""
        self.display.click(*centre(PLAY_PANEL, PLAY_BUTTONS["at time"]))
        pad = self.wait_window(KEYPAD_SIZE, shot, "the keypad for the time")[:2]
        until(moment)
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
        self.open_at_now("13-opened", gap_from + NOW_OFFSET - GAP_AHEAD)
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
        # A look a second: the play time (to the second) moves on between any two of them.
        try:
            h.wait_for("the last picture before the gap standing while the play time moves", stands, BLANK_HANG, 1.0)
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

    def capture_play_requests(self):
        """tuvo.play's capture records on: from its next connection on, its log holds the header of every
        request it receives, the wire as the viewer wrote it."""
        subprocess.run([os.path.join(BUILD, "tools/tuvo-reg/tuvo-reg"), "set", PLAY_LOG_KEY, "capture", "dword",
                        str(CAPTURE_LEVEL)], env=dict(os.environ, TUVO_ROOT=self.tree), check=True,
                       stdout=subprocess.DEVNULL, timeout=WINDOW_HANG)

    def play_requests(self):
        """[(speed, direction)] of every play command tuvo.play received on control.play, in order."""
        found = []
        for path in sorted(glob.glob(os.path.join(self.tree, "var/opt/tuvo/log/tuvo.play-*.log"))):
            with open(path, "rb") as f:
                lines = f.read().decode("utf-8", "replace").splitlines()
            for line in lines:
                _, mark, header = line.partition("\tRecv ->\t")
                if not mark:
                    continue
                fields = parse_header(header.split("$#", 1)[0].encode())
                if (fields["command"], fields["interface"]) == ("SET", "control.play") and \
                        fields["param"].get("command") == "play":
                    found.append((fields["param"].get("speed"), fields["param"].get("direction")))
        return found

    def expect_asked(self, shot, before, speed, direction):
        """Waits until tuvo.play has received, after the first `before` play commands, play commands whose
        last asks for speed in direction."""
        asked = []

        def received():
            asked[:] = self.play_requests()[before:]
            return asked and asked[-1] == (str(speed), direction)
        try:
            h.wait_for(f"the play command at {speed} {direction} at tuvo.play", received, WINDOW_HANG)
        except TimeoutError as hang:
            self.shot(shot)
            raise h.StepFailed(shot, f"{hang}: tuvo.play received the play commands {asked} (speed, direction)"
                                     + self.maral_note())

    def panel_state(self, pixels):
        """The speed label and the play and replay buttons of the playback panel, as drawn."""
        return {name: pixels.crop(on_screen(to_rect(box), PLAY_PANEL)) for name, box in
                (("speed", SPEED_LABEL), ("play", PLAY_BUTTONS["play"]), ("replay", PLAY_BUTTONS["replay"]))}

    def expect_moving(self, shot, sign):
        """Waits until the time slider's thumb has moved the way sign says by MOVED_PIXELS (the play position
        by as many times 2 s) within one span: a slide of the span (its start drawn otherwise) starts the
        look over."""
        span = on_screen(SPAN_START, PLAY_PANEL)
        seen = []

        def moved():
            pixels = self.look(shot)
            x, start = self.thumb(pixels), pixels.crop(span)
            if x is None:
                return False
            if not seen or h.difference(start, seen[0][1]) > DRAWN_SAME:
                seen[:] = [(x, start)]
                return False
            seen.append((x, start))
            return (x - seen[0][0]) * sign >= MOVED_PIXELS
        try:
            h.wait_for(f"the play position moving {'later' if sign > 0 else 'earlier'}", moved, WINDOW_HANG, 0.5)
        except TimeoutError as hang:
            raise h.StepFailed(shot, f"{hang}: the time slider's thumb stood at {[round(x) for x, _ in seen[-8:]]}")
        return seen[-1][0] - seen[0][0]

    def step_speeds(self):
        """Playback at x4 and x8 forward and in reverse: the viewer asks tuvo.play for that speed and direction, the panel shows them, the play position moves that way."""
        self.capture_play_requests()
        self.select_first_camera("14-live")
        self.enter_playback("14-playback-mode")
        self.display.click(*centre(PLAY_PANEL, PLAY_SPANS["10 min"]))
        self.display.click(*centre(PLAY_PANEL, PLAY_BUTTONS["now"]))
        try:
            h.wait_for("a recorded picture", lambda: self.shown_index(self.look("14-opened"))[1] <= SAME_PICTURE,
                       PICTURE_HANG, 0.2)
        except TimeoutError as hang:
            raise h.StepFailed("14-opened", f"{hang}: the playback cell shows none of kdsim's pictures")
        # Opened, playback runs forward at x1: the panel as drawn then is what x1 and forward look like.
        self.expect_asked("14-opened", 0, 1, "forward")
        opened = self.panel_state(self.look("14-opened"))
        labels, found = {}, []
        # Reverse first: forward at x4 from 40 s behind the present would soon reach it (and pause there).
        slider = 3   # x1
        for button, position, speed, shot in (("replay", 5, 4, "14-replay-x4"), ("replay", 6, 8, "14-replay-x8"),
                                              ("play", 5, 4, "14-play-x4"), ("play", 3, 1, "14-play-x1")):
            sign = 1 if button == "play" else -1
            direction = "forward" if sign > 0 else "backward"
            before = len(self.play_requests())
            self.drag(on_screen(self.speed_point(slider), PLAY_PANEL)[:2],
                      on_screen(self.speed_point(position), PLAY_PANEL)[:2])
            slider = position
            self.display.click(*centre(PLAY_PANEL, PLAY_BUTTONS[button]))
            self.display.xdotool("mousemove", *centre(PLAY_PANEL, RESTING_PLACE))   # no button under the pointer
            self.expect_asked(shot, before, speed, direction)
            # The panel: the speed's label, the lit button of the direction (as at the opening when forward).
            shown = {}

            def says():
                shown.update(self.panel_state(self.look(shot)))
                forward = not changed(shown["play"], opened["play"]) and not changed(shown["replay"], opened["replay"])
                backward = changed(shown["play"], opened["play"]) and changed(shown["replay"], opened["replay"])
                return (forward if sign > 0 else backward) and \
                    (changed(shown["speed"], opened["speed"]) != (speed == 1)) and \
                    all(changed(shown["speed"], label) != (known == speed) for known, label in labels.items())
            try:
                h.wait_for(f"the panel at x{speed} {direction}", says, WINDOW_HANG)
            except TimeoutError as hang:
                raise h.StepFailed(shot, f"{hang}: the speed label differs from x1's at the opening by"
                                         f" {differing(shown['speed'], opened['speed'])} pixels, from the labels"
                                         f" of x{sorted(labels)} by"
                                         f" {[differing(shown['speed'], lab) for lab in labels.values()]}; the play"
                                         f" and replay buttons from the opening's by"
                                         f" {differing(shown['play'], opened['play'])} and"
                                         f" {differing(shown['replay'], opened['replay'])} pixels")
            labels[speed] = shown["speed"]
            moved = self.expect_moving(shot, sign)
            found.append(f"{'+' if sign > 0 else '-'}x{speed}: thumb {moved:+.0f} px")
        h.say("   14-speeds: asked of tuvo.play, shown on the panel and moving that way: " + ", ".join(found))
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
