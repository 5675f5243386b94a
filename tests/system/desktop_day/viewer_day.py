"""The viewer's side of the desktop day on a real X server: the main job
(scripts/run's runner, a root and a network namespace of the part's own),
Xvfb, and Maral run as a program and driven only as a person does, with
xdotool clicks and keys at the places the screen layout gives. `Day` holds
what every part stands on (the site, the person's view, the pictures) and
the viewer's steps; the desktop_day_*.py parts pick the steps they run, each
on one start of the main job of its own, so that the parts run side by side.
Every step leaves a screenshot in build/screenshots/desktop/<part>/ and fails
with its name and what differed."""
import contextlib
import os
import re
import shutil
import socket
import sqlite3
import subprocess
import sys
import time

import desktop_harness as h  # noqa: E402

os.environ.setdefault("TUVO_BUILD", os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else "build")
from tuvo_testing import rec_support  # noqa: E402  (the recording files' reader)

TOP, BUILD = (os.path.abspath(a) for a in sys.argv[1:3])
PICTURE_HANG = 60     # live pictures after a login or a layout change, on a loaded machine
WINDOW_HANG = 60
STEP_SHOWS = 10       # s: a step's picture, past the player's 3 s wait for a file to load
STEP_PRESSES_AGAIN = 3  # presses that showed nothing, pressed again, in the ten steps
ALARM_HANG = 30       # an alarm's way from kdsim's pin to the screen, on a loaded machine
REC_HANG = 90         # a recording's first file
EXPORT_HANG = 120     # an AVI export of 10 s
CELL_MARGIN = 6       # pixels off each side of a cell: its frame is the view's, not the picture's
EMPTY_SPREAD = 12     # a cell without a camera is nearly flat (a caption at most)
PAUSE_MS = 60000      # a kdsim unit's pause: long enough for a few spans of looks on a loaded machine
STILL_SPAN = 4.0      # seconds a paused cell stays the same (its camera sends 2 pictures a second at least)
STILL_LOOK_PACE = 0.1  # seconds between the looks of that span
SAME_PICTURE = 8      # mean difference (of 255) under which a cell shows a reference picture
MOVED = 3             # mean difference over which two views of a cell differ
KDSIM_MEDIA = os.path.join(BUILD, "tools/kdsim/media")

# Screen layout of the 1024 x 768 screen: the view area and the panels.
VIEW_AREA = (0, 49)
LAYOUT_PANEL = (0, 721)
PAGE_PANEL = (903, 49)
LOGIN_SIZE, KEYPAD_SIZE, MESSAGE_SIZE = (580, 450), (440, 454), (400, 300)
LOGIN_LABELS = (4, 286, 340, 306)   # the user and password labels, in the login dialog


def grid(columns, rows, width, height, lefts, tops):
    return [(x, y, x + width, y + height) for y in tops[:rows] for x in lefts[:columns]]


# Cells of the live layouts (1 one cell, 2 four, 3 nine, 4 sixteen) in the
# view area, item 1 first.
CELLS = {
    0: [(5, 5, 645, 485)],   # camera control and playback: one cell
    1: [(5, 5, 885, 665)],
    2: grid(2, 2, 432, 324, (10, 448), (8, 338)),
    3: grid(3, 3, 288, 216, (7, 301, 595), (5, 227, 449)),
    4: grid(4, 4, 208, 156, (20, 234, 448, 662), (14, 176, 338, 500)),
    # Five and twelve cells with the large cell of the selected camera last.
    5: [(595, 5, 883, 221), (595, 227, 883, 443), (7, 449, 295, 665), (301, 449, 589, 665), (595, 449, 883, 665),
        (9, 7, 585, 439)],
    6: [(448, 14, 656, 170), (662, 14, 870, 170), (448, 176, 656, 332), (662, 176, 870, 332)]
    + grid(4, 2, 208, 156, (20, 234, 448, 662), (338, 500)) + [(22, 16, 438, 328)],
}
# Buttons of the layout panel (x, y, width, height in the panel), by layout.
LAYOUT_BUTTONS = {1: (9, 5, 100, 35), 2: (117, 5, 100, 35), 3: (225, 5, 100, 35), 4: (333, 5, 100, 35),
                  5: (441, 5, 100, 35), 6: (549, 5, 100, 35)}
PAGE_BUTTONS = {"top": (10, 168, 100, 42), "prev": (10, 216, 100, 42), "next": (10, 264, 100, 42),
                "last": (10, 313, 100, 42), "auto": (10, 379, 100, 42)}
PAGE_TEXT = (920, 181, 1006, 196)   # the page panel's "page / pages"
TITLE_BAR = (0, 0)
TITLE_BUTTONS = {"live": (9, 7, 110, 35), "play": (127, 7, 110, 35), "camera": (245, 7, 110, 35),
                 "alarm": (421, 10, 373, 31), "info": (886, 13, 36, 31), "close": (976, 13, 36, 31)}
CAMERA_PANEL = (662, 51)
# Position buttons 1 to 9 in rows of three, 0 below the middle column.
CAMERA_POSITION_BUTTONS = {k: (52 + 93 * ((k - 1) % 3), 199 + 49 * ((k - 1) // 3), 74, 42) for k in range(1, 10)}
CAMERA_POSITION_BUTTONS[0] = (145, 346, 74, 42)


EVENT_PANEL = (0, 541)
EVENT_BUTTONS = {"list": (9, 185, 100, 35), "change": (117, 185, 100, 35), "condition": (241, 185, 100, 35),
                 "search": (349, 185, 100, 35), "playback": (457, 185, 100, 35)}
PLAY_PANEL = (662, 51)
PLAY_BUTTONS = {"at time": (26, 22, 100, 52), "now": (238, 22, 100, 52), "replay": (26, 341, 152, 42),
                "play": (186, 341, 152, 42), "restep": (26, 390, 74, 42), "pause": (108, 390, 148, 42),
                "step": (264, 390, 74, 42), "in": (26, 469, 74, 35), "out": (264, 469, 74, 35),
                "avi": (108, 550, 148, 42)}
PLAY_SPANS = {"10 min": (26, 90, 100, 35), "hour": (132, 90, 100, 35), "day": (238, 90, 100, 35)}
PLAY_PROGRESS = (29, 528, 306, 15)   # the export's progress bar
PLAY_SPEED_SLIDER = (29, 283, 306, 29)   # positions 0 (1/8) to 6 (x8); 3 is x1, 4 is x2
NOW_OFFSET = 40   # playback stays this many seconds behind the present
PLAY_BEHIND = 0.015   # playback hands out a picture recorded this long before its position
PLAY_AHEAD = 0.1      # or this long after it
LOOP = 25         # kdsim's pictures of one size, served in a loop
REPLAY_ROOM = 20  # seconds recorded before the playback's first time: the replay at -2x runs back through them
REC_PANEL = (903, 508)
REC_PANEL_LIVE = {"time": (17, 57, 86, 15), "record": (10, 92, 100, 42), "stop": (10, 141, 100, 42)}
DRAWN_SAME = 0.05   # a mean difference at most this small: the place is drawn the same to the pixel
MARK_ROW = 25       # a cell's row that differs this much from its picture carries a drawn mark
MARKED = 4          # rows of a mark at least (the alarm's name over the picture)
EVENT_ALARM_CELL = (406, 23, 522, 37)   # the alarm column of the first row of an alarm list, in the event panel
MESSAGE_OK = (163, 250, 74, 42)   # the OK of a message with one button
SEARCH_SIZE = (400, 358)        # the event search dialog
SEARCH_BUTTON = (84, 291, 148, 42)


def to_rect(box):
    return box[0], box[1], box[0] + box[2], box[1] + box[3]


def to_box(rect):
    return rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1]


def centre(origin, box):
    x, y, w, h = box
    return origin[0] + x + w // 2, origin[1] + y + h // 2


def on_screen(rect, origin=VIEW_AREA):
    return rect[0] + origin[0], rect[1] + origin[1], rect[2] + origin[0], rect[3] + origin[1]


def read_xml(path):
    with open(path, "rb") as f:
        return f.read().decode("cp932")


class Site:
    """What the sample installation says: the cameras in the viewer's order,
    each with the kdsim that serves it (its control port and unit)."""

    def __init__(self, job):
        text = read_xml(os.path.join(TOP, "services/camera/sample/setting/tuvo.camera.maral_setting.xml"))
        kdsims = self.kdsim_ports(job)
        self.cameras = []
        for camera in re.findall(r"<camera type=\"long\" value=\"\d+\">(.*?)</camera>", text, re.S):
            name = re.search(r'<name value="([^"]*)"', camera).group(1)
            video = re.search(r"<video>(.*?)</video>", camera, re.S).group(1)
            node = re.search(r'<targetNode value="([^"]*)"', video).group(1)
            service = node.split("[", 1)[0]
            unit = int(re.search(r"/unit\[(\d+)\]", node).group(1))
            control = re.search(r'<control>.*?<type value="([^"]*)"', camera, re.S)
            positions = [{"id": int(p[0]), "name": p[1], "pan": int(p[2]), "tilt": int(p[3]), "zoom": int(p[4])}
                         for p in re.findall(r'<position type="long" value="\d+"><id type="long" value="(\d+)"/>'
                                             r'<name value="([^"]*)"/><pan type="long" value="(-?\d+)"/>'
                                             r'<tilt type="long" value="(-?\d+)"/><zoom type="long" value="(-?\d+)"/>',
                                             camera)]
            self.cameras.append({"name": name, "node": node, "service": service, "unit": unit, "kdsim": kdsims.get(service),
                                 "control": control.group(1) if control else "", "positions": positions})

    @staticmethod
    def kdsim_ports(job):
        """service name -> the control port of the kdsim whose units it serves
        (the kdsim started with the units file of that service's sample)."""
        ports = {}
        for words in job.jobs():
            if words[1].endswith("/kdsim") and "--config" in words and "--control-port" in words:
                folder = os.path.dirname(os.path.join(TOP, words[words.index("--config") + 1]))
                port = int(words[words.index("--control-port") + 1])
                for conf in os.listdir(os.path.join(folder, "conf")):
                    if conf.startswith("tuvo.com.") and conf.endswith("_config.xml"):
                        ports[conf[:-len("_config.xml")]] = port
        return ports

    @staticmethod
    def login(output):
        """The viewer's login the main job's hints print."""
        found = re.search(r"Viewer login.*?\n\s*user (\S+)\s+password (\S+)", output)
        if not found:
            raise h.StepFailed("01-login-dialog", "the main job's hints name no viewer login")
        return found.group(1), found.group(2)


class Day:
    def __init__(self, part):
        base = os.environ.get("TUVO_ROOT") or os.path.join(BUILD, "test-tmp")
        self.root = os.path.join(base, "desktop-day-" + part)
        shutil.rmtree(self.root, ignore_errors=True)
        os.makedirs(self.root)
        self.shots = os.path.join(BUILD, "screenshots/desktop", part)
        shutil.rmtree(self.shots, ignore_errors=True)
        os.makedirs(self.shots)
        self.job = h.MainJob(TOP, BUILD, self.root)
        self.tree = self.job.tree
        self.site = Site(self.job)
        self.display = h.Display(self.shots, self.root)
        self.maral = None
        self.references = {}

    # --- the person's view -------------------------------------------------

    def shot(self, name):
        return self.display.shot(name)

    def window_of(self, size):
        """The visible top-level window of that size, as (x, y, w, h), or None."""
        for window in self.display.visible_windows():
            try:
                geometry = self.display.geometry(window)
            except RuntimeError:
                continue  # gone meanwhile
            if geometry[2:] == size:
                return geometry
        return None

    def wait_window(self, size, shot, what):
        h.say(f"   {time.strftime('%T')} waiting for {what}")
        try:
            return h.wait_for(what, lambda: self.window_of(size), WINDOW_HANG)
        except TimeoutError as hang:
            self.shot(shot)
            raise h.StepFailed(shot, f"{hang} (no window of {size[0]} x {size[1]} on the screen)"
                                     + self.maral_note())

    def wait_gone(self, size, shot, what):
        h.say(f"   {time.strftime('%T')} waiting for {what}")
        try:
            h.wait_for(what, lambda: self.window_of(size) is None, WINDOW_HANG)
        except TimeoutError as hang:
            self.shot(shot)
            raise h.StepFailed(shot, str(hang))

    def expect_logged_in(self, shot, what):
        """After the login's OK: waits until the login dialog has gone and the
        main window shows; a refusal message fails with shot."""
        try:
            refused = h.wait_for("the login's answer", lambda: "refused" if self.window_of(MESSAGE_SIZE) else
                                 "in" if self.window_of(LOGIN_SIZE) is None else None, WINDOW_HANG)
        except TimeoutError as hang:
            self.shot(shot)
            raise h.StepFailed(shot, str(hang) + self.maral_note())
        if refused == "refused":
            self.shot(shot)
            raise h.StepFailed(shot, f"{what} was refused: the refusal message shows")
        self.wait_window(h.SCREEN, shot, "the main window")

    def maral_note(self):
        if self.maral and not self.maral.running():
            return f"; Maral ended with {self.maral.proc.returncode}: {self.maral.output()[-600:]}"
        return ""

    def expect_text(self, shot, rect, what):
        """Waits until rect of the screen holds something drawn on its ground."""
        try:
            h.wait_for(what, lambda: h.ink(self.look(shot).crop(rect)) > 0.002, WINDOW_HANG)
        except TimeoutError:
            raise h.StepFailed(shot, f"{what} is empty (nothing drawn in {rect})")

    def expect_new_text(self, shot, rect, before, what):
        """Waits until rect of the screen holds something drawn that differs from `before` (its pixels)."""
        def shown():
            now = self.look(shot).crop(rect)
            return h.ink(now) > 0.002 and h.difference(now, before) > DRAWN_SAME

        try:
            h.wait_for(what, shown, WINDOW_HANG)
        except TimeoutError:
            raise h.StepFailed(shot, f"{what} is not shown (nothing new drawn in {rect})")

    # --- pictures ----------------------------------------------------------

    def look(self, shot):
        """The screen's pixels as they are now, left as the screenshot named shot."""
        return self.display.look(shot)

    def reference(self, size):
        """kdsim's pictures (every frame size it serves), decoded by ffmpeg,
        scaled to a cell's size and cut like a cell (CELL_MARGIN off each
        side)."""
        if size not in self.references:
            width, height = size
            frames = []
            for folder in sorted(os.listdir(KDSIM_MEDIA)):
                if re.fullmatch(r"\d+x\d+", folder):
                    frames += h.decode_frames(os.path.join(KDSIM_MEDIA, folder, "f%03d.jpg"), size)
            m = CELL_MARGIN
            self.references[size] = [b"".join(f[(y * width + m) * 3:(y * width + width - m) * 3]
                                              for y in range(m, height - m)) for f in frames]
        return self.references[size]

    @staticmethod
    def cell(pixels, rect):
        return pixels.crop(h.shrink(on_screen(rect), CELL_MARGIN))

    def nearest(self, cell, rect):
        """The least mean difference of a cell from kdsim's pictures scaled to it."""
        size = (rect[2] - rect[0], rect[3] - rect[1])
        return h.nearest(cell, self.reference(size))[1]

    def expect_cells(self, layout, shown, shot, moving=True):
        """Waits until cell n of the layout shows kdsim's picture of camera
        shown[n] (none beyond shown: no picture) and, with moving, until each
        of those pictures has changed since it first matched. The last
        screenshot is left as shot."""
        cells = CELLS[layout]
        first, moved = {}, set()
        problems, scores = [], []

        def holds():
            pixels = self.look(shot)
            problems.clear()
            scores.clear()
            for n, rect in enumerate(cells):
                camera = shown[n] if n < len(shown) else None
                cell = self.cell(pixels, rect)
                if camera is None:
                    if h.spread(cell) > EMPTY_SPREAD:
                        problems.append(f"cell {n + 1} shows a picture where no camera belongs"
                                        f" (spread {h.spread(cell):.0f} > {EMPTY_SPREAD})")
                    continue
                score = self.nearest(cell, rect)
                scores.append(f"{n + 1} {camera['name']} {score:.1f}")
                if score > SAME_PICTURE:
                    problems.append(f"cell {n + 1} does not show {camera['name']}: its difference from the nearest of"
                                    f" kdsim's pictures is {score:.1f} > {SAME_PICTURE}")
                    continue
                first.setdefault(n, cell)
                # Once seen to change it has moved (kdsim's loop brings the first picture back now and then).
                if h.difference(first[n], cell) > MOVED:
                    moved.add(n)
                if moving and n not in moved:
                    problems.append(f"cell {n + 1} ({camera['name']}) has not moved")
            return not problems and not self.maral_note()

        try:
            h.wait_for(f"the pictures of layout {layout}", holds, PICTURE_HANG, poll=0.5)
        except TimeoutError as hang:
            raise h.StepFailed(shot, f"{hang}: " + "; ".join(problems) + self.maral_note())
        h.say(f"   {shot}: each cell shows a picture of kdsim (cell, camera, difference): " + ", ".join(scores))

    def expect_unit_still(self, layout, shown, pause, shot):
        """Pauses the streams of the kdsim unit of camera `pause` and waits
        until exactly the cells of that unit's cameras stand still while the
        others keep moving: which camera each cell shows, told by its unit
        (kdsim serves one picture loop to every input)."""
        unit = (pause["kdsim"], pause["unit"])
        cells = CELLS[layout][:len(shown)]
        held = [n for n, c in enumerate(shown) if (c["kdsim"], c["unit"]) == unit]
        answer = self.kdsim_say(pause["kdsim"], f"fault {pause['unit']} silence {PAUSE_MS}")
        if not answer.startswith("ok"):
            raise h.StepFailed(shot, f"kdsim refused to pause unit {pause['unit']}: {answer}")
        paused = time.monotonic()
        previous, changed = None, {}   # the last look's cells; the last time each cell changed
        problems = []
        try:
            # Pictures on their way may still arrive: the paused cells must
            # stay the same for STILL_SPAN seconds, and every other cell must
            # change at least once while they do.
            while time.monotonic() - paused < PAUSE_MS / 1000 - 1:
                pixels = self.look(shot)
                now = time.monotonic()
                views = [self.cell(pixels, r) for r in cells]
                for n, view in enumerate(views):
                    # A cell that stands still is drawn the same to the pixel.
                    if previous is None or h.difference(previous[n], view) > 0.05:
                        changed[n] = now
                previous = views
                still_since = max([changed[n] for n in held] + [paused])
                problems = [f"cell {n + 1} ({shown[n]['name']}) stood still" for n in range(len(cells))
                            if n not in held and changed[n] <= still_since]
                if now - still_since >= STILL_SPAN and not problems:
                    h.say(f"   {shot}: cell(s) {', '.join(str(n + 1) for n in held)} stand still while kdsim's unit"
                          f" {pause['unit']} of {pause['service']} pauses, the others move")
                    return
                if now - still_since < STILL_SPAN:
                    problems = [f"cell(s) {', '.join(str(n + 1) for n in held)} kept changing"]
                # Ten looks a second see every picture of a camera (two a second at least) without
                # keeping a core busy with looks at a screen that has not changed.
                time.sleep(STILL_LOOK_PACE)
        finally:
            self.kdsim_say(pause["kdsim"], f"fault {pause['unit']} silence 0")
        raise h.StepFailed(shot, f"with the streams of {pause['name']}'s unit paused, the cells do not show the"
                                 f" cameras they should: " + "; ".join(problems))

    # --- kdsim's control channel ------------------------------------------

    @staticmethod
    def kdsim_say(port, command):
        """One command on a kdsim's control channel; its answer line."""
        with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
            s.sendall((command + "\n").encode())
            answer = b""
            while not answer.endswith(b"\n"):
                chunk = s.recv(4096)
                if not chunk:
                    break
                answer += chunk
        return answer.decode().strip()

    # --- the steps ---------------------------------------------------------

    def step1_start(self):
        """The main job, the display and Maral as a program: the login dialog."""
        self.job.start()
        self.display.start()
        h.say(f"   display {self.display.name}")
        self.job.wait_running()
        self.login = self.site.login(self.job.output())
        self.maral = h.Program(os.path.join(BUILD, "viewer/Maral"), self.display, self.root, "maral.out")
        self.maral.start()
        self.login_at = self.wait_window(LOGIN_SIZE, "01-login-dialog", "the login dialog")[:2]
        self.login_labels = self.login_labels_now("01-login-dialog")
        if self.login_at != (1024 // 2 - 290, 768 // 2 - 225):
            raise h.StepFailed("01-login-dialog", f"the login dialog is at {self.login_at}, not centred")

    def step2_login(self):
        """A wrong password by the keypad is refused with a message; the right
        one typed logs in."""
        name, password = self.login
        at = self.login_at
        wrong = "9" * len(password) if password != "9" * len(password) else "1" * len(password)
        self.display.click(*centre(at, (502, 270, 74, 30)))   # input button: the keypad
        pad = self.wait_window(KEYPAD_SIZE, "02-keypad", "the on-screen keypad")[:2]
        digits = {str(d): (90 + 93 * ((d - 1) % 3), 176 + 49 * ((d - 1) // 3), 74, 42) for d in range(1, 10)}
        digits["0"] = (90, 323, 74, 42)
        for digit in wrong:
            self.display.click(*centre(pad, digits[digit]))
        self.shot("02-keypad")
        self.display.click(*centre(pad, (104, 386, 148, 42)))   # OK
        self.wait_gone(KEYPAD_SIZE, "02-keypad", "the keypad's close")
        self.display.click(*centre(at, (125, 340, 150, 42)))    # OK of the login
        box = self.wait_window(MESSAGE_SIZE, "02-login-refused", "the refusal message")[:2]
        self.expect_text("02-login-refused", (box[0] + 25, box[1] + 25, box[0] + 375, box[1] + 242),
                         "the refusal message's text")
        self.display.click(*centre(box, (163, 250, 74, 42)))    # its OK
        self.wait_gone(MESSAGE_SIZE, "02-login-refused", "the refusal message's close")
        if self.window_of(LOGIN_SIZE) is None:
            raise h.StepFailed("02-login-refused", "the login dialog closed after a refused password")
        # A wrong password typed at the keyboard is refused as well.
        self.type_password(wrong[:-1] + "0")
        self.display.key("Return")
        box = self.wait_window(MESSAGE_SIZE, "02-typed-refused", "the refusal of the typed password")[:2]
        self.shot("02-typed-refused")
        self.display.click(*centre(box, (163, 250, 74, 42)))    # its OK
        self.wait_gone(MESSAGE_SIZE, "02-typed-refused", "the refusal message's close")
        self.type_password(password)
        self.shot("02-password-typed")
        self.display.key("Return")
        self.expect_logged_in("02-logged-in", f"the typed password of {name} ({len(password)} characters)")
        # The start shows the first page of four cells: how the page panel reads then.
        self.expect_cells(2, self.site.cameras[:4], "02-logged-in", moving=False)
        self.first_page = self.look("02-logged-in").crop(PAGE_TEXT)

    def type_password(self, text):
        """The login dialog's password field emptied and text typed into it."""
        self.display.click(*centre(self.login_at, (344, 286, 150, 22)))    # the password field
        self.display.key("End", *["BackSpace"] * 8)   # the field takes 8 characters
        self.display.type(text)

    def login_labels_now(self, shot):
        """The login dialog's labels as they are drawn now (shot left)."""
        left, top = self.login_at
        x0, y0, x1, y1 = LOGIN_LABELS
        return self.look(shot).crop((left + x0, top + y0, left + x1, top + y1))

    def step3_live(self):
        """Each live cell of the start layout (four cells) shows its camera's
        picture, and the pictures move."""
        cams = self.site.cameras
        self.expect_cells(2, cams[:4], "03-live-four")

    def press_layout(self, layout):
        self.display.click(*centre(LAYOUT_PANEL, LAYOUT_BUTTONS[layout]))

    def press_page(self, button):
        self.display.click(*centre(PAGE_PANEL, PAGE_BUTTONS[button]))

    def step4_layouts_pages(self):
        """Layouts and pages: each cell shows the camera it should."""
        cams = self.site.cameras
        self.press_layout(1)
        self.expect_cells(1, cams[:1], "04-layout-1-page-1")
        # With one cell a page is a camera: the page keys select it.
        self.press_page("next")
        self.expect_cells(1, cams[1:2], "04-layout-1-page-2")
        self.expect_selected(cams[1], "04-layout-1-page-2-selected")
        self.press_page("last")
        self.expect_cells(1, cams[-1:], "04-layout-1-last-page")
        self.expect_unit_still(1, cams[-1:], cams[-1], "04-layout-1-last-page-paused")
        self.press_page("prev")
        self.expect_cells(1, cams[-2:-1], "04-layout-1-before-last")
        self.expect_selected(cams[-2], "04-layout-1-before-last-selected")
        self.press_page("top")
        self.expect_cells(1, cams[:1], "04-layout-1-top")
        self.press_layout(3)
        self.expect_cells(3, cams[:9], "04-layout-9")
        self.press_layout(4)
        self.expect_cells(4, cams[:16], "04-layout-16")
        # One unit's cameras stand still: the cameras of the cells, told by unit.
        units = {}
        for camera in cams[:16]:
            units.setdefault((camera["kdsim"], camera["unit"]), []).append(camera)
        several = max(units.values(), key=len)[0]
        self.expect_unit_still(4, cams[:16], several, "04-layout-16-one-unit-paused")
        self.expect_cells(4, cams[:16], "04-layout-16-back")   # the paused unit's pictures come back
        self.expect_unit_still(4, cams[:16], cams[min(15, len(cams) - 1)], "04-layout-16-last-unit-paused")
        self.press_layout(2)
        self.expect_cells(2, cams[:4], "04-layout-4")

    def expect_selected(self, camera, shot):
        """The selected camera is the one camera-control mode shows: there and back to the live layout of one
        cell."""
        self.display.click(*centre(TITLE_BAR, TITLE_BUTTONS["camera"]))
        self.expect_cells(0, [camera], shot, moving=False)
        self.back_to_live(shot + "-back")
        self.expect_cells(1, [camera], shot + "-back", moving=False)

    def kdsim_state(self, camera):
        """kdsim's state words of the camera's unit (pan=…, tilt=…, zoom=…)."""
        answer = self.kdsim_say(camera["kdsim"], f"state {camera['unit']}")
        if not answer.startswith("ok"):
            raise RuntimeError(f"kdsim state {camera['unit']}: {answer}")
        return dict(w.split("=", 1) for w in answer.split()[1:] if "=" in w)

    def hold_until(self, point, shot, what, changed):
        """Presses at point and keeps the button down until changed() holds
        (kdsim's camera moved), then lets go."""
        self.display.xdotool("mousemove", *point, "mousedown", 1)
        try:
            h.wait_for(what, changed, WINDOW_HANG)
        except TimeoutError as hang:
            self.shot(shot)
            raise h.StepFailed(shot, str(hang) + self.maral_note())
        finally:
            self.display.xdotool("mouseup", 1)
        self.shot(shot)

    def control_camera(self, shot):
        """The camera that camera control steers: its kdsim unit itself (not one on its serial port), with presets,
        among the first nine."""
        cams = self.site.cameras
        target = next((n for n, c in enumerate(cams[:9])
                       if c["positions"] and c["control"] == self.kdsim_state(c).get("model")), None)
        if target is None:
            raise h.StepFailed(shot, "no camera among the first nine is a kdsim unit with presets")
        return target

    def enter_camera_control(self, target, shot):
        cams = self.site.cameras
        self.press_layout(3)
        self.expect_cells(3, cams[:9], shot, moving=False)
        self.display.click(*centre(VIEW_AREA, to_box(CELLS[3][target])))   # select the camera's cell
        self.display.click(*centre(TITLE_BAR, TITLE_BUTTONS["camera"]))
        self.expect_cells(0, [cams[target]], shot, moving=False)

    def step5_camera_control(self):
        """Camera control: a direction, a zoom and a preset move kdsim's camera."""
        target = self.control_camera("05-camera-mode")
        camera = self.site.cameras[target]
        self.enter_camera_control(target, "05-camera-mode")
        before = self.kdsim_state(camera)
        h.say(f"   kdsim's {camera['name']} before: pan={before.get('pan')} tilt={before.get('tilt')} zoom={before.get('zoom')}")
        view = on_screen(CELLS[0][0])
        cw, ch = (view[2] - view[0]) // 16, (view[3] - view[1]) // 12
        # Touch control with arrows: pan right at columns 12-14, rows 5-7; zoom in at 14-16, 0-2.
        self.hold_until((view[0] + 13 * cw, view[1] + 6 * ch), "05-pan-right", f"{camera['name']}'s pan",
                        lambda: self.kdsim_state(camera)["pan"] != before["pan"])
        self.hold_until((view[0] + 15 * cw, view[1] + 1 * ch), "05-zoom-in", f"{camera['name']}'s zoom",
                        lambda: self.kdsim_state(camera)["zoom"] != before["zoom"])
        moved = self.kdsim_state(camera)
        h.say(f"   kdsim's {camera['name']} after the touches: pan={moved['pan']} tilt={moved['tilt']} zoom={moved['zoom']}")
        preset = camera["positions"][0]
        self.display.click(*centre(CAMERA_PANEL, CAMERA_POSITION_BUTTONS[preset["id"]]))

        def at_preset():
            # Pan and tilt are the preset's numbers on the device too; its zoom
            # has a scale of its own (the device service converts), so it only
            # has to leave the value the touch gave it.
            state = self.kdsim_state(camera)
            return (int(state["pan"]), int(state["tilt"])) == (preset["pan"], preset["tilt"]) and \
                state["zoom"] != moved["zoom"] and state.get("moving") == "0"
        try:
            h.wait_for(f"the move to preset {preset['id']} ({preset['name']})", at_preset, WINDOW_HANG)
        except TimeoutError as hang:
            self.shot("05-preset")
            raise h.StepFailed("05-preset", f"{hang}: kdsim's camera is at {self.kdsim_state(camera)}, the preset "
                                            f"says {preset}")
        self.shot("05-preset")
        self.back_to_live("05-live")

    def kdsim_index(self, payload):
        """Which of kdsim's 320 x 240 pictures a recorded frame is (its body
        after kdsim's head), or None."""
        if not hasattr(self, "bodies"):
            self.bodies = {}
            folder = os.path.join(KDSIM_MEDIA, "320x240")
            for n, name in enumerate(sorted(f for f in os.listdir(folder) if f.endswith(".jpg"))):
                jpeg = open(os.path.join(folder, name), "rb").read()
                self.bodies[jpeg[4 + int.from_bytes(jpeg[4:6], "big"):]] = n
        if payload[20:22] != b"\xff\xfe":
            return None
        return self.bodies.get(payload[22 + int.from_bytes(payload[22:24], "big"):])

    @staticmethod
    def seconds(stamp):
        """A 17-digit local time text as seconds since the epoch."""
        return time.mktime(time.strptime(stamp[:14], "%Y%m%d%H%M%S")) + int(stamp[14:17]) / 1000

    def recorded(self, camera):
        """[(time in seconds, kdsim picture index)] of the camera's recorded video frames in complete
        files, in time order."""
        frames = []
        for path in self.rec_files(camera):
            try:
                read = rec_support.read_frames(path)
            except (AttributeError, ValueError, IndexError):
                continue   # the file being written: not complete yet
            frames += [(self.seconds(stamp), self.kdsim_index(payload))
                       for node, stamp, _, payload in read if node == camera["node"]]
        return sorted(frames)

    @staticmethod
    def recorded_frame_of(frames, picture, near):
        """The place in `frames` of the recorded frame nearest in time to
        `near` whose picture is `picture` (to within one), or None."""
        places = [i for i, (t, k) in enumerate(frames) if k is not None and abs(t - near) <= 5
                  and abs((k - picture + LOOP // 2) % LOOP - LOOP // 2) <= 1]
        return min(places, key=lambda i: abs(frames[i][0] - near)) if places else None

    def shown_index(self, pixels=None):
        """Which of kdsim's 320 x 240 pictures the playback cell shows (index,
        difference): in pixels of a shot, or (None) in the cell as it is now."""
        rect = CELLS[0][0]
        cell = self.cell(pixels, rect) if pixels else self.display.grab(h.shrink(on_screen(rect), CELL_MARGIN))
        size = (rect[2] - rect[0], rect[3] - rect[1])
        return h.nearest(cell, self.reference(size)[:LOOP])

    def select_first_camera(self, shot):
        """Four cells, the first page, the first cell clicked: the first camera is the selected one.
        (With one cell the page does not choose the camera: the one selected before stays.)"""
        self.press_layout(2)
        self.expect_cells(2, self.site.cameras[:4], shot, moving=False)
        self.press_page("top")
        try:
            h.wait_for("the first page", lambda: h.difference(self.look(shot).crop(PAGE_TEXT), self.first_page) <= 1,
                       WINDOW_HANG)
        except TimeoutError as hang:
            raise h.StepFailed(shot, f"{hang}: the page panel does not read as at the start")
        self.display.click(*centre(VIEW_AREA, to_box(CELLS[2][0])))

    def change_mode(self, button, area, shot, what):
        """A mode from the title bar: waits until its own panel shows in area of the screen. A person looks
        before the next press; one that came earlier would reach the panel going away."""
        before = self.look(shot).crop(area)
        self.display.click(*centre(TITLE_BAR, TITLE_BUTTONS[button]))
        try:
            h.wait_for(what, lambda: h.difference(self.look(shot).crop(area), before) > 10, WINDOW_HANG)
        except TimeoutError as hang:
            raise h.StepFailed(shot, str(hang) + self.maral_note())

    def enter_playback(self, shot):
        self.change_mode("play", on_screen(to_rect(PLAY_BUTTONS["now"]), PLAY_PANEL), shot, "the playback panel")

    def back_to_live(self, shot):
        """The layout panel takes the place of the mode's own panel at the bottom."""
        self.change_mode("live", on_screen(to_rect((9, 5, 640, 35)), LAYOUT_PANEL), shot, "the layout panel")

    def step6_playback(self):
        """Playback: opened at a time the picture is the frame recorded then; 2x and -2x move it the right way; pause and step."""
        cams = self.site.cameras
        camera = cams[0]
        self.select_first_camera("06-live")
        self.enter_playback("06-playback-mode")
        # The time asked for must lie in the recording (the camera records from the main job's start on),
        # with room behind it for the replay at -2x: at the recording's start the cell shows NO DATA.
        try:
            h.wait_for(f"{camera['name']}'s recording of {NOW_OFFSET + REPLAY_ROOM} s",
                       lambda: (self.recorded(camera) or [(time.time(), 0)])[0][0]
                       < time.time() - NOW_OFFSET - REPLAY_ROOM,
                       REC_HANG + NOW_OFFSET + REPLAY_ROOM, poll=1)
        except TimeoutError as hang:
            raise h.StepFailed("06-playback-mode", str(hang))
        self.display.click(*centre(PLAY_PANEL, PLAY_BUTTONS["at time"]))
        pad = self.wait_window(KEYPAD_SIZE, "06-keypad-time", "the keypad for the time")[:2]
        before = time.time()
        self.display.click(*centre(pad, (28, 19, 74, 35)))      # now: date and time (40 s back)
        after = time.time()
        self.shot("06-keypad-time")
        ok_at = time.time()   # playback starts after this press
        self.display.click(*centre(pad, (104, 386, 148, 42)))   # OK
        self.wait_gone(KEYPAD_SIZE, "06-opened", "the keypad's close")
        # Opened at T, playback first shows the latest picture recorded from 15 ms before T to 100 ms after it,
        # then plays on at x1 from T: a look sees a picture recorded no earlier than T - 15 ms and no later
        # than T + 100 ms plus the time playback has run by then, at most the time since the OK press (a
        # recording thinned on a busy machine may hold no picture near T, and the first one comes later).
        first, seen = None, None

        def opened():
            nonlocal first, seen
            at = time.time()
            first = self.shown_index(self.look("06-opened"))
            if first[1] > SAME_PICTURE:
                return False
            seen = at
            return True
        try:
            h.wait_for("a recorded picture", opened, PICTURE_HANG, 0.1)
        except TimeoutError as hang:
            raise h.StepFailed("06-opened", f"{hang}: the playback cell shows none of kdsim's pictures (nearest"
                                            f" difference {first[1]:.1f})")
        self.display.click(*centre(PLAY_PANEL, PLAY_BUTTONS["pause"]))
        paused_after = time.time() - ok_at   # about how far playback ran from the time asked for
        frames = self.recorded(camera)
        # The time asked for: the keypad's present less 40 s, a whole second, while its button was pressed.
        asked = (int(before - NOW_OFFSET), int(after + 0.5 - NOW_OFFSET))
        earliest, latest = asked[0] - PLAY_BEHIND, asked[1] + PLAY_AHEAD + max(0.0, seen - ok_at)
        expected = {k for t, k in frames if earliest <= t <= latest and k is not None}
        window = (f"recorded from {time.strftime('%H:%M:%S', time.localtime(asked[0]))} less {PLAY_BEHIND} s to"
                  f" {latest - asked[0]:.2f} s later")
        if first[0] not in expected:
            raise h.StepFailed("06-opened", f"the picture is kdsim's picture {first[0]} (difference {first[1]:.1f}),"
                                            f" the frames {window} are {sorted(expected)}")
        h.say(f"   06-opened: kdsim's picture {first[0]}, one of {sorted(expected)} {window}")
        last = None

        def steady():
            nonlocal last
            now = self.shown_index(self.look("06-paused"))
            same = last is not None and now[0] == last[0]
            last = now
            return same
        try:
            h.wait_for("a still picture after the pause", steady, WINDOW_HANG, poll=0.5)
        except TimeoutError as hang:
            raise h.StepFailed("06-paused", f"{hang}: the pictures keep changing")
        # Steps: five forward, then five back, one press at a time (presses
        # in quick succession would be a double click). Each press moves one
        # recorded frame, which is as many of kdsim's pictures only while the
        # camera records every one (it records fewer once no one watches it
        # live): the frames' own pictures say where the presses lead (the
        # shown picture is told to within one either way). kdsim starts its
        # pictures again when a stream starts, so a picture can stand twice
        # in the recording, even twice in a row: a press that shows no new
        # picture within 10 s is pressed again (a few times at most, each
        # said), and every place of the paused picture near the time asked
        # for is a place the steps may start from.
        at = last[0]
        near = asked[0] + paused_after
        places = [i for i, (t, k) in enumerate(frames) if k == at and abs(t - near) <= 5] or \
            [p for p in [self.recorded_frame_of(frames, at, near)] if p is not None]
        again, pressed = 0, 0
        for button, sign in (("step", 1), ("restep", -1)):
            shot = "06-stepped" if sign > 0 else "06-stepped-back"
            before = pressed
            for n in range(5):
                shown = self.cell(self.look(shot), CELLS[0][0])
                while True:
                    self.display.click(*centre(PLAY_PANEL, PLAY_BUTTONS[button]))
                    pressed += sign
                    try:
                        h.wait_for(f"a new picture after {button} {n + 1}",
                                   lambda: h.difference(self.cell(self.look(shot), CELLS[0][0]), shown) > 0.05,
                                   STEP_SHOWS, 0.2)
                        break
                    except TimeoutError as hang:
                        again += 1
                        if again > STEP_PRESSES_AGAIN:
                            raise h.StepFailed(shot, f"{hang}: the picture stays, {again - 1} presses again")
                        h.say(f"   {shot}: {button} {n + 1} showed no new picture within {STEP_SHOWS} s: pressed again")
            now = self.shown_index(self.look(shot))[0]
            moved = (now - at + LOOP // 2) % LOOP - LOOP // 2
            wants = {i: (frames[i + pressed][1] - at + LOOP // 2) % LOOP - LOOP // 2
                     for i in places if 0 <= i + pressed < len(frames) and frames[i + pressed][1] is not None}
            if wants:
                within = 1
            else:
                wants, within = {None: pressed - before}, 2   # the recording's frames not found: one picture a press
            fits = [i for i, want in wants.items() if abs(moved - want) <= within]
            if not fits:
                raise h.StepFailed(shot, f"{button}s moved the picture by {moved} through kdsim's loop, not one of"
                                         f" {sorted(set(wants.values()))}")
            h.say(f"   {shot}: {button}s moved the picture by {moved} through kdsim's loop (expected"
                  f" {sorted(set(wants[i] for i in fits))})")
            places = [i for i in fits if i is not None] or places
            at = now
        # 2x forward and reverse: the pictures run the right way through kdsim's loop.
        self.drag(on_screen(self.speed_point(3), PLAY_PANEL)[:2], on_screen(self.speed_point(4), PLAY_PANEL)[:2])
        for button, shot, sign in (("play", "06-play-2x", 1), ("replay", "06-replay-2x", -1)):
            self.display.click(*centre(PLAY_PANEL, PLAY_BUTTONS[button]))
            self.expect_direction(shot, sign)
        # The slider back to x1 and to 1/2 while it replays: on at each speed
        # (x4 and x8 run through kdsim's loop faster than looks can tell the way).
        self.drag(on_screen(self.speed_point(4), PLAY_PANEL)[:2], on_screen(self.speed_point(3), PLAY_PANEL)[:2])
        self.display.click(*centre(PLAY_PANEL, PLAY_BUTTONS["play"]))
        self.expect_direction("06-play-1x", 1)
        self.drag(on_screen(self.speed_point(3), PLAY_PANEL)[:2], on_screen(self.speed_point(2), PLAY_PANEL)[:2])
        self.display.click(*centre(PLAY_PANEL, PLAY_BUTTONS["replay"]))
        self.expect_direction("06-replay-half", -1)
        self.display.click(*centre(PLAY_PANEL, PLAY_BUTTONS["pause"]))
        self.back_to_live("06-live-again")

    @staticmethod
    def speed_point(position):
        """The speed slider's thumb at position (0 … 6): its 12 pixels travel the slider's width less their own."""
        x, y, w, hgt = PLAY_SPEED_SLIDER
        return x + 6 + (w - 12) * position // 6, y + hgt // 2, 0, 0

    def drag(self, start, end):
        self.display.xdotool("mousemove", *start, "mousedown", 1, "mousemove", *end, "mouseup", 1)

    def expect_direction(self, shot, sign):
        """Waits until the shown picture has changed several times in a row in
        the direction sign through kdsim's loop, each change a few pictures.
        A look that finds the picture of the look before tells no direction:
        on a busy machine the viewer's load control asks the player for fewer
        pictures a second, so several looks may see one picture. A look that
        finds none of kdsim's pictures (NO DATA) tells none either. Nor does a
        change of about half the loop, which reads the same either way: the
        looks grab the cell alone to come close together, but a busy machine
        can still space them that far."""
        moves, looks, last = [], [], None

        def runs():
            nonlocal last
            index, difference = self.shown_index()
            looks.append(index if difference <= SAME_PICTURE else None)
            if difference > SAME_PICTURE:
                return False
            move = (index - last + LOOP // 2) % LOOP - LOOP // 2 if last is not None else 0
            last = index
            if move != 0 and abs(move) < LOOP // 2 - 1:
                moves.append(move)
            return len(moves) >= 4 and all(d * sign > 0 for d in moves[-4:])
        try:
            h.wait_for(f"playback in direction {sign}", runs, WINDOW_HANG, 0.1)
        except TimeoutError as hang:
            self.shot(shot)
            raise h.StepFailed(shot, f"{hang}: the picture changed by {moves[-8:]} through kdsim's loop (the last"
                                     f" looks saw pictures {looks[-8:]}, None for none of kdsim's)")
        self.shot(shot)
        h.say(f"   {shot}: the picture changed by {moves[-4:]} through kdsim's loop in {len(looks)} looks")

    def avi_files(self):
        folder = os.path.join(self.tree, "var/opt/tuvo/avi")
        return {os.path.join(folder, f) for f in os.listdir(folder) if f.lower().endswith(".avi")} \
            if os.path.isdir(folder) else set()

    @staticmethod
    def avi_frames(path):
        """The video frames ffprobe reads from an AVI file, once the file is
        complete (its header's frame count, written at the end, agrees)."""
        done = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                               "stream=nb_frames,nb_read_frames", "-of", "csv=p=0", path], capture_output=True,
                              text=True, timeout=120)
        words = done.stdout.strip().split("\n")[0].split(",") if done.returncode == 0 else []
        if len(words) < 2 or not all(w.isdigit() for w in words[:2]) or words[0] != words[1] or words[0] == "0":
            return None
        return int(words[1])

    def step7_export(self):
        """Export: IN and OUT points (the 10 s least span) and the AVI export; ffprobe counts the range's frames."""
        cams = self.site.cameras
        camera = cams[0]
        self.select_first_camera("07-live")
        self.enter_playback("07-playback-mode")
        self.display.click(*centre(PLAY_PANEL, PLAY_BUTTONS["now"]))   # the present time less 40 s
        try:
            h.wait_for("a recorded picture", lambda: self.shown_index(self.look("07-opened"))[1] <= SAME_PICTURE,
                       PICTURE_HANG, 0.2)
        except TimeoutError as hang:
            raise h.StepFailed("07-opened", f"{hang}: the playback cell shows none of kdsim's pictures")
        self.display.click(*centre(PLAY_PANEL, PLAY_BUTTONS["pause"]))
        # IN, then OUT at the same place: OUT becomes IN + 10 s, the least span. A point's field reads
        # "-----" until it is set: each must be seen to change.
        in_field, out_field = (on_screen(rect, PLAY_PANEL) for rect in ((29, 512, 179, 527), (184, 512, 334, 527)))
        unset = self.look("07-points")
        self.display.click(*centre(PLAY_PANEL, PLAY_BUTTONS["in"]))
        self.expect_new_text("07-points", in_field, unset.crop(in_field), "the IN point")
        self.display.click(*centre(PLAY_PANEL, PLAY_BUTTONS["out"]))
        self.expect_new_text("07-points", out_field, unset.crop(out_field), "the OUT point")
        before = self.avi_files()
        progress = on_screen(to_rect(PLAY_PROGRESS), PLAY_PANEL)
        idle = self.look("07-points").crop(progress)
        self.display.click(*centre(PLAY_PANEL, PLAY_BUTTONS["avi"]))
        # As a person does: the panel follows the export (its progress bar and cancel button) until the
        # message that it has finished; after its OK the panel is ready for the next one.
        h.say(f"   {time.strftime('%T')} waiting for the export's end")
        try:
            box = h.wait_for("the message that the export has finished", lambda: self.window_of(MESSAGE_SIZE),
                             EXPORT_HANG, poll=0.5)[:2]
        except TimeoutError as hang:
            self.shot("07-exported")
            raise h.StepFailed("07-exported", f"{hang}: the panel still exports" + self.maral_note())
        self.shot("07-export-finished")
        self.expect_text("07-export-finished", (box[0] + 25, box[1] + 25, box[0] + 375, box[1] + 242),
                         "the finish message's text")
        self.display.click(*centre(box, (163, 250, 74, 42)))    # its OK
        self.wait_gone(MESSAGE_SIZE, "07-exported", "the finish message's close")
        try:
            h.wait_for("the progress bar's reset", lambda: h.difference(self.look("07-exported").crop(progress), idle)
                       <= 1, WINDOW_HANG)
        except TimeoutError as hang:
            raise h.StepFailed("07-exported", f"{hang}: the progress bar does not read as before the export")
        new = self.avi_files() - before
        if not new or not all(self.avi_frames(p) for p in new):
            raise h.StepFailed("07-exported", f"the export has finished, and the new AVI files {sorted(new)} are not"
                                              " all complete")
        if len(new) != 1:
            raise h.StepFailed("07-exported", f"the export left {len(new)} AVI files: {sorted(new)}")
        path = new.pop()
        count = self.avi_frames(path)
        # The file's name carries the range; the recording holds that many frames in it.
        span = re.search(r"(\d{17})_(\d{17})\.avi$", os.path.basename(path), re.I)
        if not span:
            raise h.StepFailed("07-exported", f"{os.path.basename(path)} names no time range")
        start, end = (self.seconds(t) for t in span.groups())
        times = [t for t, _ in self.recorded(camera)]
        recorded = sum(1 for t in times if start <= t <= end)
        # The range holds every frame recorded from IN to OUT, 10 s apart: the recording's frames just outside
        # it lie more than 10 s apart. Its own first and last frames may span less, as a busy machine thins the
        # recording (one picture in 2 s). Nor is the range much more than the least span.
        outside = (max((t for t in times if t < start), default=start), min((t for t in times if t > end), default=end))
        if outside[1] - outside[0] <= 10 or end - start > 13 or abs(count - recorded) > 1:
            raise h.StepFailed("07-exported", f"{os.path.basename(path)} holds {count} frames; the recording holds"
                                              f" {recorded} in its {end - start:.1f} s, and its frames around it"
                                              f" lie {outside[1] - outside[0]:.1f} s apart")
        h.say(f"   07-exported: {os.path.basename(path)} holds {count} frames, the recording {recorded} in its"
              f" {end - start:.1f} s")
        self.back_to_live("07-live-again")

    def alarm_of_site(self):
        """The first alarm of the sample on a kdsim input: (alarm name, its camera, kdsim port, unit, pin)."""
        text = read_xml(os.path.join(TOP, "services/camera/sample/setting/tuvo.camera.maral_setting.xml"))
        for name, node in re.findall(r'<alarm type="long" value="\d+"><name value="([^"]*)"/><targetNode value="([^"]*)"/>'
                                     r'<trigger value="make"/>', text):
            service = node.split("[", 1)[0]
            unit = int(re.search(r"/unit\[(\d+)\]", node).group(1))
            pin = int(re.search(r"/ch\[(\d+)\]", node).group(1)) + 1
            camera = re.search(r'<alarmEvent type="long" value="\d+"><alarmName value="%s"/><cameraName value="([^"]+)"/>'
                               % re.escape(name), text)
            port = Site.kdsim_ports(self.job).get(service)
            if camera and port:
                return name, camera.group(1), port, unit, pin
        raise h.StepFailed("08-alarm", "the sample has no alarm on a kdsim input with a camera")

    def marked_rows(self, pixels, rect):
        """How many rows of a cell none of kdsim's pictures has: a text drawn
        over the picture (the alarm's name) shows as a band of them, while
        scaling alone leaves every row near its picture."""
        cell = self.cell(pixels, rect)
        size = (rect[2] - rect[0], rect[3] - rect[1])
        frames = self.reference(size)
        frame = frames[h.nearest(cell, frames)[0]]
        row = (size[0] - 2 * CELL_MARGIN) * 3
        return sum(1 for y in range(0, len(cell), row) if h.difference(cell[y:y + row], frame[y:y + row]) > MARK_ROW)

    def alarm_ids(self):
        """The ids of the rows in the alarm database's table (read-only)."""
        path = os.path.join(self.tree, "var/opt/tuvo/db/Sorn_alarm.db")
        if not os.path.exists(path):
            return set()
        with contextlib.closing(sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=30)) as db:
            return {str(row[0]) for row in db.execute("SELECT id FROM alarm")}

    def alarm_rows_found(self, since):
        """The rows of the alarm database's last search result
        (select_ackHeader.export in its folder, written by every select), once
        a select newer than since has written it; None before."""
        path = os.path.join(self.tree, "var/opt/tuvo/db/select_ackHeader.export")
        try:
            if os.stat(path).st_mtime < since:
                return None
            with open(path, "rb") as f:
                text = f.read().decode("cp932")
        except (OSError, UnicodeDecodeError):
            return None
        return [dict(re.findall(r'<(\w+) value="([^"]*)"/>', row))
                for row in re.findall(r'<row\b[^>]*>(.*?)</row>', text, re.S)]

    def close_message(self, shot):
        """Confirms a message left open on the screen (the export's "saved"
        note comes when the export ends), as an operator does before going on."""
        box = self.window_of(MESSAGE_SIZE)
        if box is None:
            return
        self.shot(shot)
        h.say(f"   {shot}: a message was open; its OK pressed")
        self.display.click(*centre(box[:2], MESSAGE_OK))
        self.wait_gone(MESSAGE_SIZE, shot, "the message's close")

    def step8_alarm(self):
        """An alarm pin raised at kdsim: the title bar, the cell and the event list show it; the alarm search finds it."""
        name, camera, port, unit, pin = self.alarm_of_site()
        cams = self.site.cameras
        at = next((n for n, c in enumerate(cams[:4]) if c["name"] == camera), None)
        if at is None:
            raise h.StepFailed("08-before-alarm", f"alarm {name}'s camera {camera} is not on the first page")
        # The alarm's camera selected: the event list and the search are about it.
        self.close_message("08-message-before")
        self.select_first_camera("08-before-alarm")
        # A click on the cell of the camera selected already (by a step
        # before) shows that camera alone; the four-cell layout again brings
        # the first page back with the camera still selected.
        self.press_layout(2)
        self.expect_cells(2, cams[:4], "08-before-alarm", moving=False)
        title = on_screen(to_rect(TITLE_BUTTONS["alarm"]), TITLE_BAR)
        before = self.look("08-before-alarm")
        quiet = before.crop(title)
        # The camera's name is drawn over its picture already: the alarm's
        # mark is the band of rows it adds.
        named = self.marked_rows(before, CELLS[2][at])
        earlier = self.alarm_ids()
        answer = self.kdsim_say(port, f"pin {unit} {pin} make")
        if not answer.startswith("ok"):
            raise h.StepFailed("08-alarm", f"kdsim refused the pin: {answer}")
        raised = time.time()
        shown = {}

        def shows():
            pixels = self.look("08-alarm")
            if "title bar" not in shown and h.difference(pixels.crop(title), quiet) > 2:
                shown["title bar"] = time.time() - raised
            rows = self.marked_rows(pixels, CELLS[2][at]) - named
            if "cell" not in shown and rows >= MARKED:
                shown["cell"] = time.time() - raised
                shown["rows"] = rows
            return "title bar" in shown and "cell" in shown
        try:
            h.wait_for("the alarm in the title bar and on the camera's cell", shows, ALARM_HANG)
        except TimeoutError as hang:
            missing = [w for w in ("title bar", "cell") if w not in shown]
            raise h.StepFailed("08-alarm", f"{hang}: nothing of the alarm shows on the {' and the '.join(missing)}"
                                           f" (the title bar's alarm button shows the system name; the cell has no"
                                           f" band of marked rows)" + self.maral_note())
        finally:
            self.kdsim_say(port, f"pin {unit} {pin} break")
        h.say(f"   08-alarm: alarm {name} ({camera}) in the title bar {shown['title bar']:.1f} s and on cell {at + 1}"
              f" ({shown['rows']} marked rows) {shown['cell']:.1f} s after the pin")
        # The event list shows the alarm in camera-control mode, its alarm list first.
        # (The cell is not compared with kdsim's pictures here: the mark and
        # the touch arrows are drawn over it.)
        button = on_screen(to_rect(TITLE_BUTTONS["camera"]), TITLE_BAR)
        unlit = self.look("08-event-list").crop(button)
        self.display.click(*centre(TITLE_BAR, TITLE_BUTTONS["camera"]))
        try:
            h.wait_for("camera-control mode", lambda: h.difference(self.look("08-event-list").crop(button), unlit) > 10,
                       WINDOW_HANG)
        except TimeoutError as hang:
            raise h.StepFailed("08-event-list", f"{hang}: the title bar's camera button stays as it was" + self.maral_note())
        self.display.click(*centre(EVENT_PANEL, EVENT_BUTTONS["list"]))
        # The alarm column of the list's first row: empty in the camera list,
        # the alarm's name in the alarm list (newest first) and the search result.
        alarm_cell = on_screen(EVENT_ALARM_CELL, EVENT_PANEL)
        self.expect_text("08-event-list", alarm_cell, "the alarm list's row of the alarm")
        # Back to the camera list, as the operator found the panel (the
        # panel keeps its list across modes).
        self.display.click(*centre(EVENT_PANEL, EVENT_BUTTONS["list"]))
        # The alarm search (playback mode's event panel) with the dialog's own
        # condition, alarms of the selected camera up to now, asks the alarm
        # database, which finds it.
        self.enter_playback("08-playback-mode")
        self.display.click(*centre(EVENT_PANEL, EVENT_BUTTONS["list"]))   # the search-result list: the search buttons
        self.display.click(*centre(EVENT_PANEL, EVENT_BUTTONS["condition"]))
        box = self.wait_window(SEARCH_SIZE, "08-search-dialog", "the event search dialog")[:2]
        self.shot("08-search-dialog")
        asked = time.time()
        self.display.click(*centre(box, SEARCH_BUTTON))
        self.wait_gone(SEARCH_SIZE, "08-search-dialog", "the search dialog's close")
        found = []

        def searched():
            rows = self.alarm_rows_found(asked - 1)
            if rows is None:
                return False
            found[:] = rows
            return True
        try:
            h.wait_for("the alarm database's search result", searched, ALARM_HANG)
        except TimeoutError as hang:
            self.shot("08-search-result")
            raise h.StepFailed("08-search-result", f"{hang}: tuvo.database.sorn wrote no search result" + self.maral_note())
        ours = [r for r in found if r.get("AlarmString") == name and r.get("LiveNode") == cams[at]["node"]
                and r.get("id") not in earlier]
        self.expect_text("08-search-result", alarm_cell, "the search result's row of the alarm")
        if not ours:
            raise h.StepFailed("08-search-result", f"the search found {len(found)} alarms, none of them {name} at"
                                                   f" {camera} newer than the pin: {found}")
        h.say(f"   08-search-result: tuvo.database.sorn found {len(found)} alarm(s) of {camera}, {name} at"
              f" {ours[0]['LocalTime']} among them")
        self.back_to_live("08-live-again")

    def rec_files(self, camera):
        """The recording files (.ssa) whose frames come from the camera's video node."""
        found = []
        # The day and hour folders only: the recorder's own pending spans are no recordings.
        for path in rec_support.ssa_files(os.path.join(self.tree, "var/opt/tuvo/rec")):
            dump = subprocess.run([os.path.join(BUILD, "tools/tuvo-ssa/tuvo-ssa"), "dump", path],
                                  capture_output=True, text=True, timeout=60).stdout
            if camera["node"] in dump:
                found.append(path)
        return found

    def step9_emergency_recording(self):
        """Emergency recording of the two cameras of the last page: both are recorded, the countdown ends."""
        cams = self.site.cameras
        self.close_message("09-message-before")
        self.press_layout(2)
        self.press_page("last")
        shown = cams[4 * ((len(cams) - 1) // 4):]
        self.expect_cells(2, shown, "09-last-page", moving=False)
        if len(shown) != 2:
            raise h.StepFailed("09-last-page", f"the last page of four shows {len(shown)} cameras, not two")
        # The panel counts down the selected camera's time.
        self.display.click(*centre(VIEW_AREA, to_box(CELLS[2][0])))
        countdown = on_screen(to_rect(REC_PANEL_LIVE["time"]), REC_PANEL)
        idle = self.look("09-last-page").crop(countdown)
        before = {c["name"]: set(self.rec_files(c)) for c in shown}
        self.display.click(*centre(REC_PANEL, REC_PANEL_LIVE["record"]))
        # The time left shows in place of the idle text and then changes: it counts.
        first = []

        def counts():
            now = self.look("09-recording").crop(countdown)
            if h.difference(now, idle) <= DRAWN_SAME:
                return False
            if not first:
                first.append(now)
            return h.difference(now, first[0]) > DRAWN_SAME
        try:
            h.wait_for("the countdown", counts, WINDOW_HANG)
        except TimeoutError as hang:
            state = "shows a time that does not count" if first else "stays as before the record press"
            raise h.StepFailed("09-recording", f"{hang}: the panel's time left {state}" + self.maral_note())
        for camera in shown:
            try:
                h.wait_for(f"{camera['name']}'s recording file",
                           lambda: set(self.rec_files(camera)) - before[camera["name"]], REC_HANG, poll=1)
            except TimeoutError as hang:
                raise h.StepFailed("09-recording", f"{hang}: no new .ssa file holds {camera['node']}")
        self.shot("09-recording")
        self.display.click(*centre(REC_PANEL, REC_PANEL_LIVE["stop"]))
        box = self.wait_window(MESSAGE_SIZE, "09-stop-confirm", "the stop confirmation")[:2]
        self.shot("09-stop-confirm")
        self.display.click(*centre(box, (50, 250, 74, 42)))    # OK of the two buttons
        try:
            h.wait_for("the countdown's end",
                       lambda: h.difference(self.look("09-stopped").crop(countdown), idle) <= DRAWN_SAME, WINDOW_HANG)
        except TimeoutError as hang:
            raise h.StepFailed("09-stopped", f"{hang}: the panel's time left still shows a time")
        for camera in shown:
            for path in set(self.rec_files(camera)) - before[camera["name"]]:
                check = subprocess.run([os.path.join(BUILD, "tools/tuvo-ssa/tuvo-ssa"), "check", path],
                                       capture_output=True, text=True, timeout=60)
                if check.returncode != 0:
                    raise h.StepFailed("09-stopped", f"{path} breaks the format: {check.stdout}{check.stderr}")
        h.say("   09-stopped: " + ", ".join(f"{c['name']} in {len(set(self.rec_files(c)) - before[c['name']])} new"
                                            f" .ssa file(s)" for c in shown))
        self.press_page("top")

    # --- running -----------------------------------------------------------

    def stop(self):
        if self.maral:
            self.maral.stop()
        code = self.job.stop()
        self.display.stop()
        return code
