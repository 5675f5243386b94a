"""The viewer's steps that look closer, on the Day of viewer_day.py: the
information modes, the layouts with the large cell, camera control in
detail (tilt, "no Setting", next and previous, auto-pan, the outputs at
kdsim), the REC marks after an emergency recording is stopped, and the
viewer closed and started again in English."""
import os
import re

import desktop_harness as h
from viewer_day import (CAMERA_PANEL, CAMERA_POSITION_BUTTONS, CELLS, DRAWN_SAME, LOGIN_SIZE, MESSAGE_SIZE, MOVED,
                        REC_HANG, REC_PANEL, REC_PANEL_LIVE, TITLE_BAR, TITLE_BUTTONS, TOP, BUILD, VIEW_AREA,
                        WINDOW_HANG, Day, centre, on_screen, read_xml, to_rect)

CAMERA_BUTTONS = {"home": (132, 72, 100, 52), "prev": (39, 81, 74, 42), "next": (251, 81, 74, 42),
                  "auto-pan on": (184, 456, 74, 35), "auto-pan off": (264, 456, 74, 35),
                  "output 1": (184, 505, 74, 35), "output 2": (264, 505, 74, 35)}
# The operation message of camera-control mode ("no Setting"): line 4 of the
# view, a band across its middle (h / 2 - h / 12, h / 24 high).
# Its left part only: kdsim's counting digit changes at the right.
MESSAGE_BAND = (20, 54 + 202, 500, 54 + 218)
# Where a cell of the four-cell layout draws its texts (relative to the
# cell): the date line at its top left, the camera's name at its bottom
# left, the recording mark ("REC") at its top right.
CELL_DATE_LINE = (0, 0, 270, 13)
CELL_NAME_LINE = (0, 310, 270, 323)
CELL_REC_MARK = (380, 2, 428, 26)
RED_PIXELS = 30       # pixels of the mark's red (a picture's white under it) that make a mark


class CloserDay(Day):
    """The Day with the closer looks."""

    def cell_crop(self, pixels, cell, rect):
        """rect (relative to the cell) of a cell of the view area in pixels."""
        x0, y0 = cell[0] + VIEW_AREA[0], cell[1] + VIEW_AREA[1]
        return pixels.crop((x0 + rect[0], y0 + rect[1], x0 + rect[2], y0 + rect[3]))

    @staticmethod
    def red_pixels(crop):
        """Pixels of the recording mark's red."""
        return sum(1 for i in range(0, len(crop) - 2, 3) if crop[i] > 190 and crop[i + 1] < 70 and crop[i + 2] < 70)

    def rec_marks(self, pixels, count):
        """Which of the first `count` cells of the four-cell layout carry the recording mark."""
        return [self.red_pixels(self.cell_crop(pixels, CELLS[2][n], CELL_REC_MARK)) >= RED_PIXELS for n in range(count)]

    def first_camera_on_four(self, shot):
        """The first camera selected and the first page of four cells shown (a click on the cell of the camera
        selected already shows it alone: the four cells again bring the page back)."""
        self.select_first_camera(shot)
        self.press_layout(2)
        self.expect_cells(2, self.site.cameras[:4], shot, moving=False)

    def step_info_modes(self):
        """The information button steps the cells' texts: the date added, then no texts, then the names again."""
        self.first_camera_on_four("04b-info-before")
        cell = CELLS[2][0]
        before = self.look("04b-info-before")
        lines = {"date": CELL_DATE_LINE, "name": CELL_NAME_LINE}
        start = {k: self.cell_crop(before, cell, r) for k, r in lines.items()}
        # From the start's mode 2 (names): mode 3 adds the date, mode 1 shows
        # none, and mode 2 has the names back without the date.
        for mode, date_shown, name_shown in ((3, True, True), (1, False, False), (2, False, True)):
            shot = f"04b-info-mode-{mode}"
            self.display.click(*centre(TITLE_BAR, TITLE_BUTTONS["info"]))
            seen = {}

            def shows():
                pixels = self.look(shot)
                seen.update({k: h.difference(self.cell_crop(pixels, cell, r), start[k]) for k, r in lines.items()})
                return (seen["date"] > MOVED) == date_shown and (seen["name"] <= DRAWN_SAME * 20) == name_shown
            try:
                h.wait_for(f"information mode {mode}", shows, WINDOW_HANG)
            except TimeoutError as hang:
                raise h.StepFailed(shot, f"{hang}: the date line differs from the start's by {seen['date']:.1f}, the"
                                         f" name line by {seen['name']:.1f} (date {'shown' if date_shown else 'hidden'}"
                                         f" and name {'shown' if name_shown else 'hidden'} wanted)")
            h.say(f"   {shot}: date line {'shown' if date_shown else 'hidden'}, name {'shown' if name_shown else 'hidden'}")

    def step_large_cell_layouts(self):
        """Layouts 5+1 and 12+1: the small cells show the page's cameras, the large cell the selected one."""
        cams = self.site.cameras
        self.first_camera_on_four("04c-selected")
        for layout, count, shot in ((5, 5, "04c-layout-5-1"), (6, 12, "04c-layout-12-1")):
            self.press_layout(layout)
            self.expect_cells(layout, cams[:count] + [cams[0]], shot, moving=False)
        self.press_layout(2)
        self.expect_cells(2, cams[:4], "04c-layout-4", moving=False)

    def camera_press(self, button):
        box = CAMERA_BUTTONS[button] if button in CAMERA_BUTTONS else CAMERA_POSITION_BUTTONS[button]
        self.display.click(*centre(CAMERA_PANEL, box))

    def expect_still_at(self, camera, want, shot, what):
        """Waits until kdsim's camera stands at want (pan, tilt)."""
        def there():
            state = self.kdsim_state(camera)
            return state.get("moving") == "0" and (int(state["pan"]), int(state["tilt"])) == want
        try:
            h.wait_for(what, there, WINDOW_HANG)
        except TimeoutError as hang:
            self.shot(shot)
            raise h.StepFailed(shot, f"{hang}: kdsim's camera is at {self.kdsim_state(camera)}, not at {want}")
        self.shot(shot)

    def expect_no_setting(self, button, camera, shot):
        """A press that has no position to go to: "no Setting" over the view for its two seconds, the camera stays."""
        before = self.kdsim_state(camera)
        quiet = self.display.grab(MESSAGE_BAND)
        self.camera_press(button)
        try:
            h.wait_for("the message over the view", lambda: h.difference(self.display.grab(MESSAGE_BAND), quiet) > 8,
                       WINDOW_HANG, poll=0.05)
        except TimeoutError as hang:
            self.shot(shot)
            raise h.StepFailed(shot, f"{hang}: {button} said nothing over the view" + self.maral_note())
        self.shot(shot)
        after = self.kdsim_state(camera)
        if (after["pan"], after["tilt"], after["zoom"]) != (before["pan"], before["tilt"], before["zoom"]):
            raise h.StepFailed(shot, f"{button} moved the camera from {before} to {after}")
        h.say(f"   {shot}: {button} says so over the view, the camera stays at pan={after['pan']} tilt={after['tilt']}")

    def step_camera_details(self):
        """Camera control in detail: tilt, home and an undefined preset ("no Setting"), next and previous, auto-pan and the alarm outputs at kdsim."""
        target = self.control_camera("05b-camera-mode")
        camera = self.site.cameras[target]
        self.enter_camera_control(target, "05b-camera-mode")
        view = on_screen(CELLS[0][0])
        cw, ch = (view[2] - view[0]) // 16, (view[3] - view[1]) // 12
        before = self.kdsim_state(camera)
        # Touch control: tilt up at columns 7-9, rows 0-2.
        self.hold_until((view[0] + 8 * cw, view[1] + 1 * ch), "05b-tilt-up", f"{camera['name']}'s tilt",
                        lambda: self.kdsim_state(camera)["tilt"] != before["tilt"])
        h.wait_for("the tilt's end", lambda: self.kdsim_state(camera).get("moving") == "0", WINDOW_HANG)
        ids = {p["id"] for p in camera["positions"]}
        undefined = next(k for k in range(9, 0, -1) if k not in ids)
        if 0 not in ids:
            self.expect_no_setting("home", camera, "05b-home-none")
        self.expect_no_setting(undefined, camera, "05b-preset-none")
        positions = sorted(camera["positions"], key=lambda p: p["id"])
        if len(positions) < 2:
            raise h.StepFailed("05b-next", f"{camera['name']} has {len(positions)} preset(s): next needs two")
        first, second = positions[0], positions[1]
        self.camera_press(first["id"])
        self.expect_still_at(camera, (first["pan"], first["tilt"]), "05b-preset-first", f"preset {first['id']}")
        self.camera_press("next")
        self.expect_still_at(camera, (second["pan"], second["tilt"]), "05b-next", f"next: preset {second['id']}")
        self.camera_press("prev")
        self.expect_still_at(camera, (first["pan"], first["tilt"]), "05b-previous", f"previous: preset {first['id']}")
        # Auto-pan on and off, each output switched on: kdsim's state says so.
        for button, word, shot in (("auto-pan on", "auto_pan", "05b-auto-pan-on"),
                                   ("auto-pan off", "auto_pan", "05b-auto-pan-off"),
                                   ("output 1", "out1", "05b-output-1"), ("output 2", "out2", "05b-output-2")):
            was = self.kdsim_state(camera)[word]
            self.camera_press(button)
            try:
                h.wait_for(f"{button} at kdsim", lambda: self.kdsim_state(camera)[word] != was, WINDOW_HANG)
            except TimeoutError as hang:
                self.shot(shot)
                raise h.StepFailed(shot, f"{hang}: kdsim's {word} stays {was}" + self.maral_note())
            self.shot(shot)
            h.say(f"   {shot}: kdsim's {word} {was} -> {self.kdsim_state(camera)[word]}")
        self.back_to_live("05b-live")

    def step_rec_marks_after_stop(self):
        """Emergency recording of the four cameras of the first page: each shows REC, and after the stop only the one recorded continuously still does."""
        cams = self.site.cameras
        self.close_message("09b-message-before")
        self.first_camera_on_four("09b-first-page")
        rec = self.rec_config()
        continuous = [rec.get(c["node"], 0) > 0 for c in cams[:4]]
        try:
            h.wait_for("the marks of the continuous recordings",
                       lambda: self.rec_marks(self.look("09b-first-page"), 4) == continuous, WINDOW_HANG)
        except TimeoutError as hang:
            raise h.StepFailed("09b-first-page", f"{hang}: cells marked {self.rec_marks(self.look('09b-first-page'), 4)},"
                                                 f" recorded continuously {continuous}")
        countdown = on_screen(to_rect(REC_PANEL_LIVE["time"]), REC_PANEL)
        idle = self.look("09b-first-page").crop(countdown)
        self.display.click(*centre(REC_PANEL, REC_PANEL_LIVE["record"]))
        try:
            h.wait_for("the REC mark on every cell", lambda: all(self.rec_marks(self.look("09b-recording"), 4)),
                       REC_HANG)
        except TimeoutError as hang:
            raise h.StepFailed("09b-recording", f"{hang}: cells marked {self.rec_marks(self.look('09b-recording'), 4)}")
        # The stop button takes presses once the panel counts down.
        try:
            h.wait_for("the countdown", lambda: h.difference(self.look("09b-recording").crop(countdown), idle)
                       > DRAWN_SAME, WINDOW_HANG)
        except TimeoutError as hang:
            raise h.StepFailed("09b-recording", f"{hang}: the panel's time left stays as before the record press")
        self.display.click(*centre(REC_PANEL, REC_PANEL_LIVE["stop"]))
        box = self.wait_window(MESSAGE_SIZE, "09b-stop-confirm", "the stop confirmation")[:2]
        self.display.click(*centre(box, (50, 250, 74, 42)))    # OK of the two buttons
        marks = []

        def only_continuous():
            marks[:] = self.rec_marks(self.look("09b-stopped"), 4)
            return marks == continuous
        try:
            h.wait_for("the REC marks of the stopped recordings to go", only_continuous, REC_HANG)
        except TimeoutError as hang:
            stale = [cams[n]["name"] for n in range(4) if marks[n] and not continuous[n]]
            raise h.StepFailed("09b-stopped", f"{hang}: {', '.join(stale)} still marked REC after the stop")
        h.say("   09b-stopped: REC only on " + (", ".join(c["name"] for c, k in zip(cams, continuous) if k) or "none"))

    def rec_config(self):
        """node -> the continuous recording rate of tuvo.rec's sample configuration."""
        text = read_xml(os.path.join(TOP, "services/rec/sample/conf/tuvo.rec_config.xml"))
        return {node: int(rate) for node, rate in
                re.findall(r'<targetNode value="([^"]+)"/>\s*<dataType value="jpeg"/>\s*'
                           r'<contRecFramerate type="long" value="(\d+)"/>', text)}

    def step_english_after_restart(self):
        """The viewer closed by its close button ends; started again with the language English it shows English texts and logs in."""
        import run_jobs   # scripts/lib: what scripts/run viewer --language does
        self.close_message("12-message-before")
        japanese_title = self.look("12-before-close").crop(on_screen(to_rect(TITLE_BUTTONS["live"]), TITLE_BAR))
        self.display.click(*centre(TITLE_BAR, TITLE_BUTTONS["close"]))
        try:
            h.wait_for("the viewer's end", lambda: not self.maral.running(), WINDOW_HANG)
        except TimeoutError as hang:
            self.shot("12-closed")
            raise h.StepFailed("12-closed", f"{hang}: Maral still runs after its close button")
        self.shot("12-closed")
        if self.maral.proc.returncode != 0:
            raise h.StepFailed("12-closed", f"Maral ended with {self.maral.proc.returncode}: {self.maral.output()[-600:]}")
        run_jobs.set_viewer_language(self.tree, "ENG")
        self.maral = h.Program(os.path.join(BUILD, "viewer/Maral"), self.display, self.root, "maral-english.out")
        self.maral.start()
        self.login_at = self.wait_window(LOGIN_SIZE, "12-english-login", "the login dialog in English")[:2]
        labels = self.login_labels_now("12-english-login")
        if h.ink(labels) < 0.002 or h.difference(labels, self.login_labels) <= DRAWN_SAME:
            raise h.StepFailed("12-english-login", "the login dialog's labels are drawn as in Japanese (or not at all)")
        self.type_password(self.login[1])
        self.display.key("Return")
        self.expect_logged_in("12-english-live", "the password after the restart")
        self.expect_cells(2, self.site.cameras[:4], "12-english-live", moving=False)
        title = self.look("12-english-live").crop(on_screen(to_rect(TITLE_BUTTONS["live"]), TITLE_BAR))
        if h.ink(title) < 0.002 or h.difference(title, japanese_title) <= DRAWN_SAME:
            raise h.StepFailed("12-english-live", "the title bar's live button reads as in Japanese (or not at all)")
        h.say("   12-english-live: the login dialog and the title bar read otherwise than in Japanese")
