"""tuvo-controls hosts a control by ProgID headless and writes a screenshot.

Usage: screenshot_test.py <tuvo-controls> <screenshot folder>
Prints the path of the screenshot for a person to look at.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib


def read_png(path):
    """(width, height, rows of (r, g, b)) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width, height, channels = 8, b"", 0, 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), (depth, colour)
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        prev = line
    return width, height, rows


def main():
    tool, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    shot = os.path.join(folder, "tuvo-controls-QelEvent.png")
    with tempfile.TemporaryDirectory() as root:
        env = dict(os.environ, TUVO_ROOT=root, QT_QPA_PLATFORM="offscreen", TMPDIR=root)
        run = lambda *args: subprocess.run([tool, *args], env=env, capture_output=True, text=True, timeout=120)

        listed = run("--list")
        assert listed.returncode == 0, listed
        for prog_id in ("QELEVENT.QelEventCtrl.1", "QELINFO.QelInfoCtrl.1", "QELCAMERACTRL.QelCameraCtrlCtrl.1"):
            assert prog_id in listed.stdout.split(), listed

        missing = run("--screenshot", os.path.join(root, "x.png"), "NOPE.Missing.1")
        assert missing.returncode == 1 and '"NOPE.Missing.1"' in missing.stderr, missing
        assert not os.path.exists(os.path.join(root, "x.png"))
        assert run().returncode == 2
        # --help is a request: the usage on stdout, exit 0; an unknown option is a mistake.
        asked = run("--help")
        assert asked.returncode == 0 and asked.stdout.startswith("usage:") and not asked.stderr, asked
        wrong = run("--no-such-option")
        assert wrong.returncode == 2 and wrong.stderr.startswith("usage:") and not wrong.stdout, wrong

        # The class id names the same control as its ProgID.
        hosted = run("--init", "--screenshot", shot, "qelevent.qeleventctrl.1", "{F28A9685-1E2D-4922-815B-2C16769FBB60}",
                     "QELINFO.QelInfoCtrl.1")
        assert hosted.returncode == 0, hosted
        assert hosted.stdout.count("InitializeOCX: 0") == 3, hosted.stdout
        # The control framework logged its start banner once for both.
        logs = os.path.join(root, "var/opt/tuvo/log")
        text = "".join(open(os.path.join(logs, name), encoding="utf-8", errors="replace").read()
                       for name in os.listdir(logs))
        assert text.count("Start Program Tuvo Lib ") == 1, text
        assert text.count("\tEnd Program\t") == 1, text

        # Calls by name reach the control named before them, numbers as longs
        # and quoted words as texts; a call that does not reach a method ends
        # the tool with what was wrong.
        called = run("--screenshot", os.path.join(root, "v.png"), "QELVIEW.QelViewCtrl.1", "--call", "InitializeOCX 0",
                     "--call", "InitializeOCX 1", "--call", 'JpgSetTextStringInit 1 "a text with blanks"')
        assert called.returncode == 0, called
        assert called.stdout.splitlines()[:3] == ["QELVIEW.QelViewCtrl.1 InitializeOCX: -9004",
                                                  "QELVIEW.QelViewCtrl.1 InitializeOCX: 0",
                                                  "QELVIEW.QelViewCtrl.1 JpgSetTextStringInit: 0"], called.stdout
        for words, why in (("NoSuchMethod 1", "no such method"), ("InitializeOCX", "wrong number of arguments"),
                           ('InitializeOCX "1"', "an argument of another type")):
            refused = run("QELVIEW.QelViewCtrl.1", "--call", words, "--screenshot", os.path.join(root, "r.png"))
            assert refused.returncode == 1 and why in refused.stderr, (words, refused)
        assert run("--call", "InitializeOCX 1", "QELVIEW.QelViewCtrl.1").returncode == 2  # no control before it

    width, height, rows = read_png(shot)
    assert (width, height) == (1024, 768), (width, height)
    assert rows[700][900] == (240, 240, 240), rows[700][900]  # the host's background
    # Each control: white, with dark text near its top-left corner.
    for top in (38, 188, 338):
        assert rows[top + 80][400] == (255, 255, 255), rows[top + 80][400]
        dark = sum(1 for y in range(top + 5, top + 22) for x in range(20, 300) if sum(rows[y][x]) < 300)
        assert dark > 50, dark
    print("screenshot:", shot)
    return 0


if __name__ == "__main__":
    sys.exit(main())
