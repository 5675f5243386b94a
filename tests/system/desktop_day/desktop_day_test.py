"""An operator's and an installer's day on a real X server: the main job
(scripts/run's runner, a root and a network namespace of the test's own),
Xvfb, and Maral (later MaralSetup) run as programs and driven only as a
person does, with xdotool clicks and keys at the places the screen layout
gives. Every step leaves a screenshot in build/screenshots/desktop/ and fails
with its name and what differed.

usage: desktop_day_test.py TOP BUILD
TUVO_DESKTOP_DAY_STEPS=all (or "1,2,5") runs other steps than the ones the
test runs by default (STEPS_ON below)."""
import os
import re
import shutil
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_harness as h  # noqa: E402
import viewer_standin  # noqa: E402

# The steps that run by default (and so in CI). A step joins this list once
# it passes for what it checks, never by accident.
STEPS_ON = (1, 2, 3, 4)

TOP, BUILD = (os.path.abspath(a) for a in sys.argv[1:3])
SHOTS = os.path.join(BUILD, "screenshots/desktop")
PICTURE_HANG = 60     # live pictures after a login or a layout change, on a loaded machine
WINDOW_HANG = 60
SAME_PICTURE = 8      # mean difference (of 255) under which a cell shows a reference picture
MOVED = 3             # mean difference over which two views of a cell differ
KDSIM_MEDIA = os.path.join(BUILD, "tools/kdsim/media")
FRAME_SIZES = {"qqvga": "160x120", "qvga": "320x240", "vga": "640x480"}

# Screen layout of the 1024 x 768 screen: the view area and the panels.
VIEW_AREA = (0, 49)
LAYOUT_PANEL = (0, 721)
PAGE_PANEL = (903, 49)
LOGIN_SIZE, KEYPAD_SIZE, MESSAGE_SIZE = (580, 450), (440, 454), (400, 300)


def grid(columns, rows, width, height, lefts, tops):
    return [(x, y, x + width, y + height) for y in tops[:rows] for x in lefts[:columns]]


# Cells of the live layouts (1 one cell, 2 four, 3 nine, 4 sixteen) in the
# view area, item 1 first.
CELLS = {
    1: [(5, 5, 885, 665)],
    2: grid(2, 2, 432, 324, (10, 448), (8, 338)),
    3: grid(3, 3, 288, 216, (7, 301, 595), (5, 227, 449)),
    4: grid(4, 4, 208, 156, (20, 234, 448, 662), (14, 176, 338, 500)),
}
# Buttons of the layout panel (x, y, width, height in the panel), by layout.
LAYOUT_BUTTONS = {1: (9, 5, 100, 35), 2: (117, 5, 100, 35), 3: (225, 5, 100, 35), 4: (333, 5, 100, 35),
                  5: (441, 5, 100, 35), 6: (549, 5, 100, 35)}
PAGE_BUTTONS = {"top": (10, 168, 100, 42), "prev": (10, 216, 100, 42), "next": (10, 264, 100, 42),
                "last": (10, 313, 100, 42), "auto": (10, 379, 100, 42)}
LAYOUT_OF_COUNT = {1: 1, 4: 2, 9: 3, 16: 4, 5: 5, 12: 6}


def centre(origin, box):
    x, y, w, h = box
    return origin[0] + x + w // 2, origin[1] + y + h // 2


def on_screen(rect, origin=VIEW_AREA):
    return rect[0] + origin[0], rect[1] + origin[1], rect[2] + origin[0], rect[3] + origin[1]


def read_xml(path):
    with open(path, "rb") as f:
        return f.read().decode("cp932")


class Site:
    """What the sample installation says: cameras (in the viewer's order) and
    the login."""

    def __init__(self):
        text = read_xml(os.path.join(TOP, "services/camera/sample/setting/tuvo.camera.maral_setting.xml"))
        self.cameras = []
        for camera in re.findall(r"<camera type=\"long\" value=\"\d+\">(.*?)</camera>", text, re.S):
            name = re.search(r'<name value="([^"]*)"', camera).group(1)
            video = re.search(r"<video>(.*?)</video>", camera, re.S).group(1)
            node = re.search(r'<targetNode value="([^"]*)"', video).group(1)
            size = re.search(r'<framesize value="([^"]*)"', video)
            unit = int(re.search(r"/unit\[(\d+)\]", node).group(1))
            self.cameras.append({"name": name, "unit": unit, "framesize": size.group(1) if size else "qvga"})
        self.standin = not viewer_standin.shipped(TOP)
        self.login = viewer_standin.LOGIN if self.standin else self.sample_login()

    @staticmethod
    def sample_login():
        raise SystemExit("the shipped viewer sample is there: the test must read its login (not yet written)")


class Day:
    def __init__(self):
        self.site = Site()
        base = os.environ.get("TUVO_ROOT") or os.path.join(BUILD, "test-tmp")
        self.root = os.path.join(base, "desktop-day")
        shutil.rmtree(self.root, ignore_errors=True)
        os.makedirs(self.root)
        shutil.rmtree(SHOTS, ignore_errors=True)
        os.makedirs(SHOTS)
        self.tree = os.path.join(self.root, "tree")
        self.job = h.MainJob(TOP, BUILD, self.root, self.table_edit)
        self.display = h.Display(SHOTS, self.root)
        self.maral = None
        self.references = {}
        self.kdsim = None

    @staticmethod
    def table_edit(table):
        # kdsim of the cameras with its control port: the test raises alarm
        # pins and reads camera positions through it.
        lines = table.split("\n")
        for i, line in enumerate(lines):
            if line.split()[:1] == ["kdsim"] and "--control-port" not in line:
                lines[i] = line + " --control-port 0"
        return "\n".join(lines)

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

    def maral_note(self):
        if self.maral and not self.maral.running():
            return f"; Maral ended with {self.maral.proc.returncode}: {self.maral.output()[-600:]}"
        return ""

    def expect_text(self, shot, rect, what):
        """Waits until rect of the screen holds something drawn on its ground."""
        try:
            h.wait_for(what, lambda: h.ink(h.crop(self.shot(shot), rect)) > 0.002, WINDOW_HANG)
        except TimeoutError:
            raise h.StepFailed(shot, f"{what} is empty (nothing drawn in {rect})")

    # --- pictures ----------------------------------------------------------

    def reference(self, camera, size):
        """kdsim's pictures of that camera, decoded by ffmpeg at a cell's size."""
        key = (camera["framesize"], size)
        if key not in self.references:
            folder = os.path.join(KDSIM_MEDIA, FRAME_SIZES[camera["framesize"]])
            self.references[key] = h.decode_frames(os.path.join(folder, "f%03d.jpg"), size)
        return self.references[key]

    def cell_picture(self, png, rect):
        inner = h.shrink(on_screen(rect), 6)
        return inner, h.crop(png, inner)

    def match(self, pixels, inner, camera):
        """(best mean difference, index) of the cell against kdsim's pictures.
        The reference is scaled to the whole cell and cropped like the cell."""
        width, height = inner[2] - inner[0] + 12, inner[3] - inner[1] + 12
        best = None
        for index, frame in enumerate(self.reference(camera, (width, height))):
            rows = [frame[(y * width + 6) * 3:(y * width + width - 6) * 3] for y in range(6, height - 6)]
            score = h.difference(pixels, b"".join(rows))
            if best is None or score < best[0]:
                best = (score, index)
        return best

    def expect_cells(self, layout, shown, shot, moving=True):
        """Waits until cell n of the layout shows kdsim's picture of shown[n]
        (None: no picture) and, with moving, until each picture has changed
        since it first matched. The last screenshot is left as shot."""
        cells = CELLS[layout]
        first = {}
        problems = []

        scores = []

        def holds():
            png = self.shot(shot)
            problems.clear()
            scores.clear()
            for n, rect in enumerate(cells):
                camera = shown[n] if n < len(shown) else None
                inner, pixels = self.cell_picture(png, rect)
                if camera is None:
                    if h.spread(pixels) > 12:
                        problems.append(f"cell {n + 1} shows a picture where none belongs (spread {h.spread(pixels):.0f})")
                    continue
                score, index = self.match(pixels, inner, camera)
                scores.append(f"{n + 1} {camera['name']} {score:.1f}")
                if score > SAME_PICTURE:
                    problems.append(f"cell {n + 1} is not {camera['name']}'s picture (difference {score:.1f}"
                                    f" > {SAME_PICTURE} from the nearest of kdsim's pictures)")
                    continue
                if n not in first:
                    first[n] = pixels
                if moving and h.difference(first[n], pixels) <= MOVED:
                    problems.append(f"cell {n + 1} ({camera['name']}) has not moved")
            return not problems and not self.maral_note()

        try:
            h.wait_for(f"the pictures of layout {layout}", holds, PICTURE_HANG, poll=0.5)
            h.say(f"   {shot}: cells match kdsim's pictures (cell, camera, difference): " + ", ".join(scores))
        except TimeoutError as hang:
            raise h.StepFailed(shot, f"{hang}: " + "; ".join(problems) + self.maral_note())

    # --- kdsim's control channel ------------------------------------------

    def kdsim_say(self, command):
        import socket
        with socket.create_connection(("127.0.0.1", self.kdsim), timeout=10) as s:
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
        if self.site.standin:
            h.say("   note: no viewer sample is shipped (viewer/sample/): a stand-in configuration and login "
                  "are written into the test's root")
            viewer_standin.write(self.tree)
        self.job.install_program_folder()
        self.job.start()
        self.display.start()
        h.say(f"   display {self.display.name}")
        self.job.wait_running()
        self.kdsim = self.job.kdsim_control_port()
        if self.kdsim is None:
            raise h.StepFailed("01-login-dialog", "kdsim printed no control port")
        self.maral = h.Program(os.path.join(BUILD, "viewer/Maral"), self.display, self.root, "maral.out")
        self.maral.start()
        self.login_at = self.wait_window(LOGIN_SIZE, "01-login-dialog", "the login dialog")[:2]
        self.shot("01-login-dialog")
        if self.login_at != (1024 // 2 - 290, 768 // 2 - 225):
            raise h.StepFailed("01-login-dialog", f"the login dialog is at {self.login_at}, not centred")

    def step2_login(self):
        """A wrong password by the keypad is refused with a message; the right
        one typed logs in."""
        name, password = self.site.login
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
        self.display.click(*centre(at, (344, 286, 150, 22)))    # the password field
        self.display.key("End", *["BackSpace"] * 8)   # the field takes 8 characters
        self.display.type(password)
        self.shot("02-password-typed")
        self.display.key("Return")
        self.wait_gone(LOGIN_SIZE, "02-logged-in", "the login dialog's close after the right password")
        self.wait_window(h.SCREEN, "02-logged-in", "the main window")
        self.shot("02-logged-in")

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
        """Layouts and pages: which camera each cell shows. kdsim serves one
        picture loop to every input, so cameras are told apart by their unit:
        a unit whose streams pause holds its cameras' pictures still."""
        cams = self.site.cameras
        self.press_layout(1)
        self.expect_cells(1, cams[:1], "04-layout-1-page-1")
        self.press_page("next")
        self.expect_cells(1, cams[1:2], "04-layout-1-page-2")
        self.press_page("last")
        self.expect_cells(1, cams[-1:], "04-layout-1-last-page")
        # The last camera's unit pauses: its cell stands still while another unit's moves.
        others = [c for c in cams if c["unit"] != cams[-1]["unit"]]
        self.still_while_paused(cams[-1], "04-layout-1-last-page-paused")
        self.press_page("top")
        self.expect_cells(1, cams[:1], "04-layout-1-top")
        self.press_layout(3)
        self.expect_cells(3, cams[:9], "04-layout-9")
        self.press_layout(4)
        self.expect_cells(4, cams[:16], "04-layout-16")
        self.press_layout(2)
        self.expect_cells(2, cams[:4], "04-layout-4")
        if others:
            self.still_while_paused(cams[-1], "04-layout-4-paused", layout=2, index=len(cams[:4]) - 1)

    def still_while_paused(self, camera, shot, layout=1, index=0):
        pause_ms = 20000
        answer = self.kdsim_say(f"fault {camera['unit']} silence {pause_ms}")
        if not answer.startswith("ok"):
            raise h.StepFailed(shot, f"kdsim refused the pause: {answer}")
        paused_at = time.monotonic()
        rect = CELLS[layout][index]
        # The cell may still show a picture that was on its way: wait until two
        # views a poll apart are the same, within the pause.
        previous = None
        while time.monotonic() - paused_at < pause_ms / 1000 - 2:
            png = self.shot(shot)
            _, pixels = self.cell_picture(png, rect)
            if previous is not None and h.difference(previous, pixels) <= 1:
                return
            previous = pixels
            time.sleep(1.0)   # a poll interval (pictures come at 5 a second), not a wait for an event
        raise h.StepFailed(shot, f"cell {index + 1} kept moving while {camera['name']}'s unit "
                                 f"{camera['unit']} sent nothing: it does not show {camera['name']}")

    # --- running -----------------------------------------------------------

    STEPS = [(1, step1_start), (2, step2_login), (3, step3_live), (4, step4_layouts_pages)]

    def stop(self):
        if self.maral:
            self.maral.stop()
        code = self.job.stop()
        self.display.stop()
        return code


def chosen_steps():
    text = os.environ.get("TUVO_DESKTOP_DAY_STEPS", "")
    if text == "all":
        return None
    return set(int(s) for s in text.split(",")) if text else set(STEPS_ON)


def main():
    h.enter_own_network()
    steps = chosen_steps()
    day = Day()
    results = []
    status = 0
    try:
        for number, step in Day.STEPS:
            if steps is not None and number not in steps:
                results.append((number, "not run"))
                continue
            h.say(f"== step {number}: {step.__doc__.splitlines()[0]}")
            started = time.monotonic()
            try:
                step(day)
            except h.StepFailed as failure:
                h.say(f"FAILED step {number}: {failure.shot}.png: {failure.what}")
                results.append((number, "FAILED"))
                status = 1
                break
            results.append((number, f"passed ({time.monotonic() - started:.0f} s)"))
    except BaseException:
        traceback.print_exc()
        status = 1
    finally:
        code = day.stop()
        if code not in (0, None):
            h.say(f"the main job stopped with {code}: {day.job.output()[-2000:]}")
            status = status or 1
    for number, result in results:
        h.say(f"   step {number}: {result}")
    h.say("screenshots:\n" + "\n".join(f"   {os.path.join(SHOTS, n)}.png" for n in day.display.taken))
    return status


if __name__ == "__main__":
    sys.exit(main())
