"""The installer's part of the desktop day: MaralSetup run as a program on
the main job, driven with xdotool at the places its dialogs' layouts give
(the tables below), then the viewer started again to show what the export
changed.

The step types a wrong system password first (refused, the prompt stays),
renames the first camera of the viewer's order (an encoder's first input:
its name is edited in the encoder's device dialog, the only place where a
camera is named; the camera list page and its properties dialog only show
the name; an empty name is refused first), looks at the alarm event and
schedule pages, and registers a user with some rights only, camera control
and playback (without a password first: refused). Ending before the export warns that the edits would be
lost (answered No). The export must end without a failure code, have
bin/RestartService.sh restart the services through the main job's runner
and say that it is done; every service's settings, deciphered
(`tuvo-conf show`), then differ from the copy taken before exactly by the
edits and what the setup derives from them. A second start of the setup,
exported without edits, changes no setting. Maral, started again, lets the
new user log in and shows the new name in its camera list (camera mode);
what the user's rights allow works (camera mode, playback), what they do
not is refused (a recording, an export's start point)."""
import os
import re
import subprocess
import time

import desktop_harness as h
from tuvo_testing.settings_diff import differences, settings, unexpected
import viewer_day as viewer   # the viewer's layout tables
from viewer_day import LOGIN_SIZE, TOP, read_xml

# The step's own changes.
NEW_CAMERA_NAME = "Front"
NEW_USER, NEW_PASSWORD = "night", "nt2026"
NEW_USER_RIGHTS = ("control", "play")   # of control, play, rec, export

SETUP_HANG = 120      # the import of every service's settings on a loaded machine
EXPORT_HANG = 300     # the export, then the restart of every service (the setup waits 60 s for the script)

# Windows of MaralSetup (width, height). Without a window manager on Xvfb a
# window's place is the one the program gives it: the prompt at 300,300, the
# main window at 0,0, its dialogs centred on it.
PASSWORD_SIZE = (292, 110)
MAIN_SIZE = (850, 690)
ENCODER_SIZE = (700, 560)
USER_SIZE = (320, 260)
CAMERA_PROP_SIZE = (400, 330)
PROGRESS_SIZE = (360, 110)
KNOWN_SIZES = (PASSWORD_SIZE, MAIN_SIZE, ENCODER_SIZE, USER_SIZE, CAMERA_PROP_SIZE, PROGRESS_SIZE)

# Controls as (x, y, width, height) in their window's client area.
PASSWORD_PROMPT = {"edit": (16, 36, 260, 24), "ok": (110, 72, 80, 26)}
MAIN = {"system": (362, 15, 96, 21), "export": (620, 11, 88, 30), "end": (723, 11, 88, 30)}
MAIN_TABS = {n: (25 + 158 * n, 50, 158, 30) for n in range(5)}   # devices, cameras, alarm events, schedules, users
PAGE = (20, 80)   # every tab page's place in the main window
# On a page (its origin PAGE): the list pages' buttons and lists.
PAGE_BUTTONS = {"register": (502, 11, 88, 21), "modify": (598, 11, 88, 21), "delete": (694, 11, 88, 21)}
DEVICE_LIST = (12, 42, 770, 502)
CAMERA_LIST = (12, 42, 720, 502)
CAMERA_PROPERTIES_BUTTON = (428, 11, 88, 21)
# The four-channel encoder dialog: input n's camera name (n from 0), OK.
ENCODER = {"camera name": lambda n: (12 + n * 170, 152, 160, 22), "ok": (500, 530, 90, 24)}
CAMERA_PROP = {"name": (150, 12, 230, 24), "cancel": (290, 296, 90, 24)}
USER_DIALOG = {"name": (104, 12, 196, 22), "password": (104, 66, 196, 22), "control": (24, 120, 276, 20),
               "play": (24, 142, 276, 20), "rec": (24, 164, 276, 20), "export": (24, 186, 276, 20),
               "ok": (110, 222, 90, 24)}

# The viewer: the login dialog's user list (its items drop below it, 30
# pixels each) and password field.
LOGIN = {"user list": (92, 286, 150, 30), "password": (344, 286, 150, 22)}
LOGIN_ITEM_HEIGHT = 30
MESSAGE_OK = (163, 250, 74, 42)   # the OK of the viewer's one-button message box
# The camera mode's camera list in the event panel: below its header, rows
# of 16 pixels; the name column from 45 pixels on, 475 wide (a margin off).
EVENT_PANEL = (0, 541)
CAMERA_LIST_NAMES = (52, 25, 466, 12)   # the first row's name cell without its grid lines
# The list's header over its number column: a light field in camera mode,
# where live mode shows a cell's picture (kdsim's black bar).
CAMERA_LIST_HEADER = (8, 548, 45, 560)
CAMERA_LIST_ROW = 16
SAME_TEXT = 1      # mean difference under which two crops of one text field show the same text
ALARM_EVENT_LIST = (12, 42, 720, 502)
SCHEDULE_LIST = (12, 42, 770, 502)

# What the step's edits change in the services' settings, and nothing else
# (path -> text before, after; None where there is none; a new password is
# a fresh salted hash): the sample's first camera renamed, which names its
# input's motion detection and its alarm event after it, and the new user,
# listed by name after the sample's admin and guard.
PASSWORD_HASH = re.compile(r"^\$y\$")
NEW_USER_AT = "/userList/user[2]"
EXPECTED = {
    "tuvo.camera.maral": {
        "/cameraList/camera[0]/name": ("Entrance", NEW_CAMERA_NAME),
        "/alarmList/alarm[6]/name": ("Entrance 動き検出", NEW_CAMERA_NAME + " 動き検出"),
        "/alarmEventList/alarmEvent[0]/cameraName": ("Entrance", NEW_CAMERA_NAME),
    },
    "tuvo.com.kd-109": {"/unitList/unit[0]/jpegChList/ch[0]/name": ("Entrance", NEW_CAMERA_NAME)},
    "tuvo.user": {NEW_USER_AT + leaf: (None, value) for leaf, value in [
        ("", "2"), ("/name", NEW_USER), ("/password", PASSWORD_HASH), ("/winAuth", "false")]
        + [(f"/auth{leaf}", "true" if right in NEW_USER_RIGHTS else "false")
           for right, leaf in (("control", "Control"), ("play", "Play"), ("rec", "Rec"), ("export", "Export"))]},
}


def centre(origin, box):
    x, y, w, hgt = box
    return origin[0] + x + w // 2, origin[1] + y + hgt // 2


def tick(origin, box):
    """A check box's square: the left end of its box."""
    x, y, _, hgt = box
    return origin[0] + x + 7, origin[1] + y + hgt // 2


class Setup:
    """MaralSetup on the day's display, and what a person sees of it."""

    def __init__(self, day):
        self.day = day
        self.display = day.display
        self.program = h.Program(os.path.join(day_build(), "setup/MaralSetup"), day.display, day.root,
                                 "maralsetup.out")

    def note(self):
        if self.program.proc is not None and not self.program.running():
            return f"; MaralSetup ended with {self.program.proc.returncode}: {self.program.output()[-800:]}"
        return ""

    def others(self):
        """Shown windows of sizes no dialog of the step has: message boxes."""
        found = []
        for window in self.display.visible_windows():
            try:
                geometry = self.display.geometry(window)
            except RuntimeError:
                continue
            if geometry[2:] not in KNOWN_SIZES and geometry[2:] != h.SCREEN:
                found.append(geometry)
        return found

    def wait_window(self, size, shot, what, hang=None):
        """The window of that size, as (x, y, w, h); a message box or the
        program's end meanwhile fails the step with a screenshot."""
        h.say(f"   {time.strftime('%T')} waiting for {what}")

        def there():
            if not self.program.running():
                return "ended"
            if self.others():
                return "message"
            return self.day.window_of(size)
        try:
            found = h.wait_for(what, there, hang or h.X_HANG * 2)
        except TimeoutError as hang_error:
            self.day.shot(shot)
            raise h.StepFailed(shot, f"{hang_error} (no window of {size[0]} x {size[1]})" + self.note())
        if found in ("ended", "message"):
            self.day.shot(shot)
            raise h.StepFailed(shot, f"instead of {what}: " + ("MaralSetup ended" + self.note() if found == "ended"
                                                                else "a message box (a failure code or a refusal)"))
        return found

    def wait_gone(self, size, shot, what):
        h.say(f"   {time.strftime('%T')} waiting for {what}")
        try:
            h.wait_for(what, lambda: self.day.window_of(size) is None or self.others(), h.X_HANG * 2)
        except TimeoutError as hang:
            self.day.shot(shot)
            raise h.StepFailed(shot, str(hang))
        if self.others():
            self.day.shot(shot)
            raise h.StepFailed(shot, f"{what}: a message box shows instead (the dialog refused its values)")

    def answer_yes(self, shot, what):
        """The question box that a button opened: clicked into (it takes the
        keys then) and answered with Enter, its default button Yes."""
        try:
            box = h.wait_for(what, lambda: self.others() and self.others()[0], h.X_HANG * 2)
        except TimeoutError as hang:
            self.day.shot(shot)
            raise h.StepFailed(shot, str(hang) + self.note())
        self.day.shot(shot)
        self.display.click(box[0] + 8, box[1] + 8)
        self.display.key("Return")
        try:
            h.wait_for(f"{what} answered", lambda: not self.others(), h.X_HANG * 2)
        except TimeoutError as hang:
            raise h.StepFailed(shot, f"{hang}: the question stays on the screen")

    def close_box(self, shot, what, key):
        """The message or question box that shows: looked at (its text is
        drawn), clicked into and closed with `key` (Return: OK or Yes,
        Escape: No); the window behind it stays."""
        try:
            box = h.wait_for(what, lambda: self.others() and self.others()[0], h.X_HANG * 2)
        except TimeoutError as hang:
            self.day.shot(shot)
            raise h.StepFailed(shot, f"{hang}: no such message" + self.note())
        self.day.expect_text(shot, (box[0] + 4, box[1] + 4, box[0] + box[2] - 4, box[1] + box[3] - 4), what)
        self.display.click(box[0] + 8, box[1] + 8)
        self.display.key(key)
        try:
            h.wait_for(f"{what} closed", lambda: not self.others(), h.X_HANG * 2)
        except TimeoutError as hang:
            raise h.StepFailed(shot, f"{hang}: the box stays on the screen")

    def refused(self, shot, what):
        """The message a refused OK or a wrong password shows, closed with its OK."""
        self.close_box(shot, what, "Return")

    def answer_no(self, shot, what):
        """The question a button opened, answered No: the program goes on."""
        self.close_box(shot, what, "Escape")
        if not self.program.running():
            raise h.StepFailed(shot, f"{what}: MaralSetup ended although the answer was No" + self.note())

    def type_into(self, point, text):
        """Clicks an edit field, replaces its text by text."""
        self.display.click(*point)
        self.display.key("ctrl+a")
        self.display.type(text)

    def working_database(self):
        """The setup's working database (below the data folder's tmp/)."""
        folder = os.path.join(self.day.tree, "var/opt/tuvo/tmp")
        files = [os.path.join(folder, f) for f in os.listdir(folder) if re.fullmatch(r"MaralSetup-\w{6}", f)] \
            if os.path.isdir(folder) else []
        if len(files) != 1:
            raise h.StepFailed("10-setup-devices", f"MaralSetup's working database is not one file: {files}")
        return files[0]

    def device_row(self, camera_name):
        """The device list page's row of the unit that holds a camera, and the
        camera's input on it (from 0): the page lists the units of its working
        database by unit number (its own statement)."""
        def query(sql):
            return subprocess.run(["sqlite3", "-readonly", self.working_database(), sql], capture_output=True,
                                  text=True, timeout=h.X_HANG, check=True).stdout.split()
        held = query(f"SELECT unitType, unitId, liveCh FROM CAMERA_TB WHERE cameraName='{camera_name}'")
        rows = query("SELECT unitType, unitId FROM UNIT_TB ORDER BY unitId ASC")
        unit = held[0].rsplit("|", 1)[0] if held else None
        if unit not in rows:
            raise h.StepFailed("10-setup-devices", f"no unit of the device list holds the camera {camera_name}"
                                                   f" ({held}; the list: {rows})")
        return rows.index(unit), int(held[0].rsplit("|", 1)[1]) - 1


def day_build():
    return os.environ["TUVO_BUILD"]


def choose_row(day, list_box, row):
    """Selects a list's row by keys (the list's first row clicked, Home,
    Down): rows are told by their order, not by where they are drawn."""
    x, y, w, _ = list_box
    day.display.click(PAGE[0] + x + w // 2, PAGE[1] + y + 40)
    day.display.key("Home", *(["Down"] * row))


def camera_list_rows(day, shot):
    """The camera mode's camera list as it reads with the second camera
    selected (its row highlighted in either look): the name cells of the
    first and the third row, once both are drawn."""
    day.select_first_camera(shot)
    day.display.click(*centre(viewer.VIEW_AREA, viewer.to_box(viewer.CELLS[2][1])))
    day.display.click(*centre(viewer.TITLE_BAR, viewer.TITLE_BUTTONS["camera"]))
    rows = []

    def drawn():
        pixels = day.look(shot)
        header = pixels.crop(CAMERA_LIST_HEADER)
        rows[:] = [pixels.crop(camera_name_cell(r)) for r in (0, 2)]
        return sum(header) / len(header) > 160 and all(h.ink(r) > 0.01 for r in rows)
    try:
        h.wait_for("the camera list's names", drawn, viewer.WINDOW_HANG)
    except TimeoutError as hang:
        raise h.StepFailed(shot, f"{hang}: the camera list shows no names in its first and third rows"
                                 + day.maral_note())
    day.display.click(*centre(viewer.TITLE_BAR, viewer.TITLE_BUTTONS["live"]))
    return rows


def live_record_button(day, shot):
    """The live mode's four cells shown: the recording panel's record button
    as it is drawn (the rectangle on the screen, its pixels)."""
    day.press_layout(2)
    day.expect_cells(2, day.site.cameras[:4], shot, moving=False)
    rect = viewer.on_screen(viewer.to_rect(viewer.REC_PANEL_LIVE["record"]), viewer.REC_PANEL)
    return rect, day.look(shot).crop(rect)


def rights_of_new_user(day, admins_record_button):
    """The new user may steer cameras (camera mode showed the camera list)
    and play back, but neither record nor export: the record button is
    drawn otherwise than for a user with every right, and a press on it
    starts no recording; paused playback shows a picture, and its export
    start point button, drawn as while playing, sets no point."""
    rect, admins = admins_record_button
    record = live_record_button(day, "10-rights-live")
    if h.difference(record[1], admins) <= viewer.DRAWN_SAME:
        raise h.StepFailed("10-rights-live", f"the record button is drawn as for a user with every right, and"
                                             f" {NEW_USER} has no recording right")
    countdown = viewer.on_screen(viewer.to_rect(viewer.REC_PANEL_LIVE["time"]), viewer.REC_PANEL)
    idle = day.look("10-rights-live").crop(countdown)
    day.display.click(*centre(viewer.REC_PANEL, viewer.REC_PANEL_LIVE["record"]))
    # A change of layout after the press: once it shows (the selected camera, the second), the press has been
    # handled.
    day.press_layout(1)
    day.expect_cells(1, day.site.cameras[1:2], "10-rights-record-pressed", moving=False)
    if h.difference(day.look("10-rights-record-pressed").crop(countdown), idle) > viewer.DRAWN_SAME:
        raise h.StepFailed("10-rights-record-pressed", f"a press on the record button started a recording for"
                                                       f" {NEW_USER}, who has no recording right")
    day.select_first_camera("10-rights-playback")
    day.enter_playback("10-rights-playback")
    in_button = viewer.on_screen(viewer.to_rect(viewer.PLAY_BUTTONS["in"]), viewer.PLAY_PANEL)
    in_point = viewer.on_screen((29, 512, 179, 527), viewer.PLAY_PANEL)
    day.display.click(*centre(viewer.PLAY_PANEL, viewer.PLAY_BUTTONS["now"]))
    try:
        h.wait_for("a recorded picture", lambda: day.shown_index(day.look("10-rights-playing"))[1]
                   <= viewer.SAME_PICTURE, viewer.PICTURE_HANG, 0.2)
    except TimeoutError as hang:
        raise h.StepFailed("10-rights-playing", f"{hang}: {NEW_USER} may play back, and the cell shows no recorded"
                                                " picture")
    playing = day.look("10-rights-playing")
    day.display.click(*centre(viewer.PLAY_PANEL, viewer.PLAY_BUTTONS["pause"]))
    pause = viewer.on_screen(viewer.to_rect(viewer.PLAY_BUTTONS["pause"]), viewer.PLAY_PANEL)
    try:
        h.wait_for("the pause button lit", lambda: h.difference(day.look("10-rights-paused").crop(pause),
                                                                playing.crop(pause)) > 10, viewer.WINDOW_HANG)
    except TimeoutError as hang:
        raise h.StepFailed("10-rights-paused", f"{hang}: the pause button is drawn as while playing")
    paused = day.look("10-rights-paused")
    if h.difference(paused.crop(in_button), playing.crop(in_button)) > viewer.DRAWN_SAME:
        raise h.StepFailed("10-rights-paused", f"paused, the start point button is drawn otherwise than while"
                                               f" playing: it takes presses, and {NEW_USER} has no export right")
    day.display.click(*centre(viewer.PLAY_PANEL, viewer.PLAY_BUTTONS["in"]))
    # The ten-minute span chosen after the press: once its button lights, the press has been handled.
    span = viewer.on_screen(to_rect((0, 0), viewer.PLAY_SPANS["10 min"]), viewer.PLAY_PANEL)
    day.display.click(*centre(viewer.PLAY_PANEL, viewer.PLAY_SPANS["10 min"]))
    try:
        h.wait_for("the ten-minute span's button lit", lambda: h.difference(day.look("10-rights-in-pressed").crop(span),
                                                                            paused.crop(span)) > 10, viewer.WINDOW_HANG)
    except TimeoutError as hang:
        raise h.StepFailed("10-rights-in-pressed", f"{hang}: the span button after the start point's press stays")
    day.display.click(*centre(viewer.PLAY_PANEL, viewer.PLAY_SPANS["hour"]))
    if h.difference(day.look("10-rights-in-pressed").crop(in_point), paused.crop(in_point)) > viewer.DRAWN_SAME:
        raise h.StepFailed("10-rights-in-pressed", f"a press on the start point button set a point for {NEW_USER},"
                                                   " who has no export right")
    h.say(f"   10-rights: {NEW_USER} (rights {', '.join(NEW_USER_RIGHTS)}) plays back; the record button and the"
          " export's start point refuse presses")
    day.back_to_live("10-rights-live-again")


def camera_name_cell(row):
    """The camera name cell of a row of the camera list, on the screen."""
    x, y, _, _ = CAMERA_LIST_NAMES
    return (EVENT_PANEL[0] + x, EVENT_PANEL[1] + y + CAMERA_LIST_ROW * row,
            EVENT_PANEL[0] + x + CAMERA_LIST_NAMES[2], EVENT_PANEL[1] + y + CAMERA_LIST_ROW * row + CAMERA_LIST_NAMES[3])


def restart_answers(day):
    return re.findall(r"^== restart: (.*)$", day.job.output(), re.M)


def step10_setup(day):
    """MaralSetup: import, edits, export and restart, settings compared, a round trip; Maral shows the edits."""
    cams = day.site.cameras
    camera = cams[0]
    if camera["service"] != "tuvo.com.kd-109":
        raise h.StepFailed("10-viewer-before", f"the first camera {camera['name']} is on {camera['service']}, not on an"
                                               " encoder whose dialog names its cameras")
    # A message an earlier step left (an export's "saved"): its OK, as a person would.
    box = day.window_of(viewer.MESSAGE_SIZE)
    if box:
        day.shot("10-viewer-before")
        day.display.click(*centre(box[:2], MESSAGE_OK))
        day.wait_gone(viewer.MESSAGE_SIZE, "10-viewer-before", "the earlier message's close")
    # What the viewer's camera list shows before: the first camera's name
    # and the third's (the second is selected, so neither row is highlighted).
    first_before, third_before = camera_list_rows(day, "10-viewer-before")
    record_button = live_record_button(day, "10-viewer-before")   # as the sample's user, with every right, sees it
    # The setup runs only while no viewer does.
    day.maral.stop()
    setup = Setup(day)
    try:
        run_setup(day, setup, camera)
    finally:
        setup.program.stop()
    round_trip_without_edits(day)
    login_new_user(day)
    first_after, third_after = camera_list_rows(day, "10-viewer-after")
    if h.difference(first_after, first_before) <= SAME_TEXT:
        raise h.StepFailed("10-viewer-after", f"the camera list's first row reads as before ({camera['name']}), not"
                                              f" {NEW_CAMERA_NAME}")
    if h.difference(third_after, third_before) > SAME_TEXT:
        raise h.StepFailed("10-viewer-after", f"the camera list's third row ({cams[2]['name']}) reads otherwise than"
                                              " before the export, which did not rename that camera")
    h.say(f"   10-viewer-after: {NEW_USER} is logged in; the camera list's first row changed, the third did not")
    rights_of_new_user(day, record_button)


def log_in(day, setup, shot, wrong_first):
    """MaralSetup started: the import, the system password prompt (a wrong
    password refused first when asked), the main window at 0,0."""
    display = day.display
    password = system_password(day.job.output())
    setup.program.start()
    # The import (its progress window), then the system password prompt.
    at = setup.wait_window(PASSWORD_SIZE, shot, "the system password prompt", SETUP_HANG)[:2]
    if wrong_first:
        setup.type_into(centre(at, PASSWORD_PROMPT["edit"]), password + "x")
        display.click(*centre(at, PASSWORD_PROMPT["ok"]))
        setup.refused("10-setup-wrong-password", "the wrong password's message")
        if day.window_of(PASSWORD_SIZE) is None:
            raise h.StepFailed("10-setup-wrong-password", "the prompt is gone after a wrong password")
    setup.type_into(centre(at, PASSWORD_PROMPT["edit"]), password)
    day.shot(shot)
    display.click(*centre(at, PASSWORD_PROMPT["ok"]))
    main = setup.wait_window(MAIN_SIZE, "10-setup-devices", "the main window")[:2]
    if main != (0, 0):
        raise h.StepFailed("10-setup-devices", f"the main window is at {main}, not at 0,0")
    day.expect_text("10-setup-devices", (PAGE[0] + 12, PAGE[1] + 42, PAGE[0] + 782, PAGE[1] + 200),
                    "the device list")


def export(day, setup, shot):
    """The export button, Yes, the restart through the main job's runner,
    then the message that the export is done (its OK)."""
    display = day.display
    before = len(restart_answers(day))
    display.click(*centre((0, 0), MAIN["export"]))
    setup.answer_yes(shot + "-question", "the export question")

    def exported():
        if not setup.program.running():
            return "ended"
        # The boxes first, the runner's answers after: the runner writes its
        # answer line before the script returns, so a box seen before the
        # answers are read shows either with its answer or before any
        # restart. Read the other way round, an answer that arrives while
        # the windows are being looked at reads as a box without one.
        boxes = setup.others()
        answers = restart_answers(day)[before:]
        if boxes and not answers:
            return "message"  # a failure code: the restart's answer comes first otherwise
        return answers and boxes and day.window_of(PROGRESS_SIZE) is None and answers
    h.say(f"   {time.strftime('%T')} waiting for the export and the restart")
    try:
        done = h.wait_for("the export, the services' restart and the message that it is done", exported,
                          EXPORT_HANG, poll=0.5)
    except TimeoutError as hang:
        day.shot(shot)
        raise h.StepFailed(shot, f"{hang}; the runner's restart answers: {restart_answers(day)[before:]}"
                                 + setup.note())
    day.shot(shot)
    if done == "message":
        raise h.StepFailed(shot, "a message box shows before the restart (a failure code)" + setup.note())
    if done == "ended":
        raise h.StepFailed(shot, "MaralSetup ended during the export" + setup.note())
    if len(done) != 1 or not done[0].startswith("restarted "):
        raise h.StepFailed(shot, f"the runner answered the restart with {done}")
    h.say(f"   {shot}: the runner {done[0][:120]}…")
    setup.refused(shot, "the message that the export is done")


def end(day, setup, shot):
    """The end button, Yes: the program ends with 0."""
    day.display.click(*centre((0, 0), MAIN["end"]))
    setup.answer_yes(shot, "the end question")
    try:
        code = h.wait_for("MaralSetup's end", lambda: setup.program.proc.poll() is not None and
                          (setup.program.proc.returncode,), h.X_HANG * 2)[0]
    except TimeoutError as hang:
        day.shot(shot)
        raise h.StepFailed(shot, str(hang))
    if code != 0:
        raise h.StepFailed(shot, f"MaralSetup ended with {code}: {setup.program.output()[-800:]}")


def compare_settings(day, before, expected, shot):
    """Every service's settings, deciphered, against the copy taken before."""
    wrong = unexpected(differences(before, settings(day.tree, day_build())), expected)
    if wrong:
        raise h.StepFailed(shot, "the export changed the settings otherwise than the edits ask for:\n   "
                                 + "\n   ".join(wrong[:40]))
    h.say(f"   {shot}: every service's settings differ from before exactly by "
          f"{sum(len(v) for v in expected.values())} expected values")


def run_setup(day, setup, camera):
    display = day.display
    before = settings(day.tree, day_build())
    log_in(day, setup, "10-setup-password", wrong_first=True)

    # The camera's name, in its encoder's dialog: an empty one is refused.
    row, channel = setup.device_row(camera["name"])
    choose_row(day, DEVICE_LIST, row)
    display.click(*centre(PAGE, PAGE_BUTTONS["modify"]))
    dialog = setup.wait_window(ENCODER_SIZE, "10-setup-encoder", "the encoder's dialog")[:2]
    display.click(*centre(dialog, ENCODER["camera name"](channel)))
    display.key("ctrl+a")
    display.key("BackSpace")
    display.click(*centre(dialog, ENCODER["ok"]))
    setup.refused("10-setup-encoder-no-name", "the refusal of an empty camera name")
    setup.type_into(centre(dialog, ENCODER["camera name"](channel)), NEW_CAMERA_NAME)
    day.shot("10-setup-encoder")
    display.click(*centre(dialog, ENCODER["ok"]))
    setup.wait_gone(ENCODER_SIZE, "10-setup-encoder", "the encoder dialog's close")

    # The camera list page and the camera's properties show the new name.
    display.click(*centre((0, 0), MAIN_TABS[1]))
    day.expect_text("10-setup-cameras", (PAGE[0] + 12, PAGE[1] + 42, PAGE[0] + 732, PAGE[1] + 200), "the camera list")
    order = [c["name"] for c in day.site.cameras]
    choose_row(day, CAMERA_LIST, order.index(camera["name"]))
    day.shot("10-setup-cameras")
    display.click(*centre(PAGE, CAMERA_PROPERTIES_BUTTON))
    props = setup.wait_window(CAMERA_PROP_SIZE, "10-setup-camera-properties", "the camera's properties")[:2]
    day.expect_text("10-setup-camera-properties", h.shrink(to_rect(props, CAMERA_PROP["name"]), 3),
                    "the properties' camera name")
    day.shot("10-setup-camera-properties")
    display.click(*centre(props, CAMERA_PROP["cancel"]))
    setup.wait_gone(CAMERA_PROP_SIZE, "10-setup-camera-properties", "the properties dialog's close")

    # The alarm events and the schedules, as imported.
    for tab, shot, box, what in ((2, "10-setup-alarm-events", ALARM_EVENT_LIST, "the alarm event list"),
                                 (3, "10-setup-schedules", SCHEDULE_LIST, "the schedule list")):
        display.click(*centre((0, 0), MAIN_TABS[tab]))
        x, y, w, _ = box
        day.expect_text(shot, (PAGE[0] + x, PAGE[1] + y, PAGE[0] + x + w, PAGE[1] + y + 60), what)
        day.shot(shot)

    # A new user with some rights: first without a password (refused).
    display.click(*centre((0, 0), MAIN_TABS[4]))
    display.click(*centre(PAGE, PAGE_BUTTONS["register"]))
    user = setup.wait_window(USER_SIZE, "10-setup-user", "the user registration dialog")[:2]
    setup.type_into(centre(user, USER_DIALOG["name"]), NEW_USER)
    for right in NEW_USER_RIGHTS:
        display.click(*tick(user, USER_DIALOG[right]))
    display.click(*centre(user, USER_DIALOG["ok"]))
    setup.refused("10-setup-user-no-password", "the refusal of a user without a password")
    setup.type_into(centre(user, USER_DIALOG["password"]), NEW_PASSWORD)
    day.shot("10-setup-user")
    display.click(*centre(user, USER_DIALOG["ok"]))
    setup.wait_gone(USER_SIZE, "10-setup-user", "the user dialog's close")
    day.shot("10-setup-users")

    # Ending now would lose the edits: the question says so; No.
    display.click(*centre((0, 0), MAIN["end"]))
    setup.answer_no("10-setup-end-unexported", "the question that the edits are not exported")

    export(day, setup, "10-setup-exported")
    compare_settings(day, before, EXPECTED, "10-setup-exported")
    served = subprocess.run([os.path.join(day_build(), "tools/tuvo-ssp/tuvo-ssp"), "property", "--wait", "10000",
                             "tuvo.camera.maral", "getall"], env=dict(os.environ, TUVO_ROOT=day.tree),
                            capture_output=True, timeout=120).stdout.decode("utf-8", "replace")
    if not re.search(rf"\b{NEW_CAMERA_NAME}\b", served):
        raise h.StepFailed("10-setup-exported", f"the restarted tuvo.camera.maral does not serve the name"
                                                f" {NEW_CAMERA_NAME}: {served[:600]}")
    end(day, setup, "10-setup-end")


def round_trip_without_edits(day):
    """MaralSetup again: the import and an export without edits change no setting."""
    before = settings(day.tree, day_build())
    setup = Setup(day)
    try:
        log_in(day, setup, "10-setup-again", wrong_first=False)
        export(day, setup, "10-setup-again-exported")
        compare_settings(day, before, {}, "10-setup-again-exported")
        end(day, setup, "10-setup-again-end")
    finally:
        setup.program.stop()


def to_rect(origin, box):
    x, y, w, hgt = box
    return origin[0] + x, origin[1] + y, origin[0] + x + w, origin[1] + y + hgt


def system_password(output):
    found = re.search(r"System password \(MaralSetup asks for it at start\): (\S+)", output)
    if not found:
        raise h.StepFailed("10-setup-password", "the main job's hints name no system password")
    return found.group(1)


def login_new_user(day):
    """Maral started again; the new user picked from the login's list, the
    password typed."""
    day.maral = h.Program(os.path.join(day_build(), "viewer/Maral"), day.display, day.root, "maral-after-setup.out")
    day.maral.start()
    at = day.wait_window(LOGIN_SIZE, "10-login-new-user", "the login dialog")[:2]
    # The list holds the users in the user service's order: by name, as the
    # setup's export wrote them (the sample's and the new one).
    sample = read_xml(os.path.join(TOP, "services/user/sample/conf/tuvo.user_config.xml"))
    listed = re.search(r"<userList.*?</userList>", sample, re.S).group(0)
    users = sorted(set(re.findall(r'<name value="([^"]+)"/>', listed)) | {NEW_USER})
    display = day.display
    display.click(*centre(at, LOGIN["user list"]))
    x, y, w, _ = LOGIN["user list"]
    item = users.index(NEW_USER)
    display.click(at[0] + x + w // 2, at[1] + y + LOGIN_ITEM_HEIGHT * (item + 1) + LOGIN_ITEM_HEIGHT // 2)
    display.click(*centre(at, LOGIN["password"]))
    display.key("End", *["BackSpace"] * 8)
    display.type(NEW_PASSWORD)
    day.shot("10-login-new-user")
    display.key("Return")
    day.expect_logged_in("10-login-new-user", f"the new user {NEW_USER}")
