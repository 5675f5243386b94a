"""The installer's part of the desktop day: MaralSetup run as a program on
the main job, driven with xdotool at the places its dialogs' layouts give
(the tables below), then the viewer started again to show what the export
changed.

The step renames the first camera of the viewer's order (an encoder's first
input: its name is edited in the encoder's device dialog, the only place
where a camera is named; the camera list page and its properties dialog only
show the name) and registers a user with every right; the export must end
without a failure code and have bin/RestartService.sh restart the services
through the main job's runner. Maral, started again, lets the new user log
in and shows the new name in its camera list (camera mode)."""
import os
import re
import subprocess
import time

import desktop_harness as h
import viewer_day as viewer   # the viewer's layout tables
from viewer_day import LOGIN_SIZE, TOP, read_xml

# The step's own changes.
NEW_CAMERA_NAME = "Front"
NEW_USER, NEW_PASSWORD = "night", "nt2026"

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
        self.program = h.Program(os.path.join(day_build(), "setup/app/MaralSetup"), day.display, day.root,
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


def camera_name_cell(row):
    """The camera name cell of a row of the camera list, on the screen."""
    x, y, _, _ = CAMERA_LIST_NAMES
    return (EVENT_PANEL[0] + x, EVENT_PANEL[1] + y + CAMERA_LIST_ROW * row,
            EVENT_PANEL[0] + x + CAMERA_LIST_NAMES[2], EVENT_PANEL[1] + y + CAMERA_LIST_ROW * row + CAMERA_LIST_NAMES[3])


def restart_answers(day):
    return re.findall(r"^== restart: (.*)$", day.job.output(), re.M)


def step10_setup(day):
    """MaralSetup: import, a camera renamed, a user with every right, export and restart; Maral shows both."""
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
    # The setup runs only while no viewer does.
    day.maral.stop()
    setup = Setup(day)
    try:
        run_setup(day, setup, camera)
    finally:
        setup.program.stop()
    login_new_user(day)
    first_after, third_after = camera_list_rows(day, "10-viewer-after")
    if h.difference(first_after, first_before) <= SAME_TEXT:
        raise h.StepFailed("10-viewer-after", f"the camera list's first row reads as before ({camera['name']}), not"
                                              f" {NEW_CAMERA_NAME}")
    if h.difference(third_after, third_before) > SAME_TEXT:
        raise h.StepFailed("10-viewer-after", f"the camera list's third row ({cams[2]['name']}) reads otherwise than"
                                              " before the export, which did not rename that camera")
    h.say(f"   10-viewer-after: {NEW_USER} is logged in; the camera list's first row changed, the third did not")


def run_setup(day, setup, camera):
    display = day.display
    password = system_password(day.job.output())
    before = len(restart_answers(day))
    setup.program.start()
    # The import (its progress window), then the system password prompt.
    at = setup.wait_window(PASSWORD_SIZE, "10-setup-password", "the system password prompt", SETUP_HANG)[:2]
    setup.type_into(centre(at, PASSWORD_PROMPT["edit"]), password)
    day.shot("10-setup-password")
    display.click(*centre(at, PASSWORD_PROMPT["ok"]))
    main = setup.wait_window(MAIN_SIZE, "10-setup-devices", "the main window")[:2]
    if main != (0, 0):
        raise h.StepFailed("10-setup-devices", f"the main window is at {main}, not at 0,0")
    day.expect_text("10-setup-devices", (PAGE[0] + 12, PAGE[1] + 42, PAGE[0] + 782, PAGE[1] + 200),
                    "the device list")

    # The camera's name, in its encoder's dialog.
    row, channel = setup.device_row(camera["name"])
    choose_row(day, DEVICE_LIST, row)
    display.click(*centre(PAGE, PAGE_BUTTONS["modify"]))
    dialog = setup.wait_window(ENCODER_SIZE, "10-setup-encoder", "the encoder's dialog")[:2]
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

    # A new user with every right.
    display.click(*centre((0, 0), MAIN_TABS[4]))
    display.click(*centre(PAGE, PAGE_BUTTONS["register"]))
    user = setup.wait_window(USER_SIZE, "10-setup-user", "the user registration dialog")[:2]
    setup.type_into(centre(user, USER_DIALOG["name"]), NEW_USER)
    setup.type_into(centre(user, USER_DIALOG["password"]), NEW_PASSWORD)
    for right in ("control", "play", "rec", "export"):
        display.click(*tick(user, USER_DIALOG[right]))
    day.shot("10-setup-user")
    display.click(*centre(user, USER_DIALOG["ok"]))
    setup.wait_gone(USER_SIZE, "10-setup-user", "the user dialog's close")
    day.shot("10-setup-users")

    # The export and the restart of the services.
    display.click(*centre((0, 0), MAIN["export"]))
    setup.answer_yes("10-setup-export-question", "the export question")

    def exported():
        answers = restart_answers(day)[before:]
        if setup.others():
            return "message"
        if not setup.program.running():
            return "ended"
        return answers and day.window_of(PROGRESS_SIZE) is None and answers
    h.say(f"   {time.strftime('%T')} waiting for the export and the restart")
    try:
        done = h.wait_for("the export and the services' restart", exported, EXPORT_HANG, poll=0.5)
    except TimeoutError as hang:
        day.shot("10-setup-exported")
        raise h.StepFailed("10-setup-exported", f"{hang}; the runner's restart answers: "
                                                f"{restart_answers(day)[before:]}" + setup.note())
    day.shot("10-setup-exported")
    if done == "message":
        raise h.StepFailed("10-setup-exported", "a message box shows after the export (a failure code, or a failed"
                                                " restart)" + setup.note())
    if done == "ended":
        raise h.StepFailed("10-setup-exported", "MaralSetup ended during the export" + setup.note())
    if len(done) != 1 or not done[0].startswith("restarted "):
        raise h.StepFailed("10-setup-exported", f"the runner answered the restart with {done}")
    h.say(f"   10-setup-exported: the runner {done[0][:120]}…")
    served = subprocess.run([os.path.join(day_build(), "tools/tuvo-ssp/tuvo-ssp"), "property", "--wait", "10000",
                             "tuvo.camera.maral", "getall"], env=dict(os.environ, TUVO_ROOT=day.tree),
                            capture_output=True, timeout=120).stdout.decode("utf-8", "replace")
    if not re.search(rf"\b{NEW_CAMERA_NAME}\b", served):
        raise h.StepFailed("10-setup-exported", f"the restarted tuvo.camera.maral does not serve the name"
                                                f" {NEW_CAMERA_NAME}: {served[:600]}")
    # The end question, Yes: the program ends.
    display.click(*centre((0, 0), MAIN["end"]))
    setup.answer_yes("10-setup-end", "the end question")
    try:
        code = h.wait_for("MaralSetup's end", lambda: setup.program.proc.poll() is not None and
                          (setup.program.proc.returncode,), h.X_HANG * 2)[0]
    except TimeoutError as hang:
        day.shot("10-setup-end")
        raise h.StepFailed("10-setup-end", str(hang))
    if code != 0:
        raise h.StepFailed("10-setup-end", f"MaralSetup ended with {code}: {setup.program.output()[-800:]}")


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
