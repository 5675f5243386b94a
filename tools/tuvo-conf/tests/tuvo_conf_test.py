#!/usr/bin/python3
"""Black-box checks of tuvo-conf in a private TUVO_ROOT."""
import os
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]
XML = ('<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n'
       '\t<name value="カメラ &amp; 録画"/>\r\n\t<port type="long" value="8000"/>\r\n</values>\r\n').encode("cp932")


def run(root, *args):
    env = dict(os.environ, TUVO_ROOT=root)
    return subprocess.run([TOOL, *args], env=env, capture_output=True, timeout=60)


def set_system_name(root, name):
    reg = os.path.join(os.path.dirname(TOOL), "..", "..", "tools", "tuvo-reg", "tuvo-reg")
    if not os.path.exists(reg):
        return False
    env = dict(os.environ, TUVO_ROOT=root)
    done = subprocess.run([reg, "set", "SOFTWARE\\Orvane\\Tuvo", "systemName", "string", name], env=env,
                          capture_output=True, timeout=60)
    return done.returncode == 0


def main():
    failures = []

    def check(label, ok):
        if not ok:
            failures.append(label)

    with tempfile.TemporaryDirectory() as root:
        plain = os.path.join(root, "a.xml")
        with open(plain, "wb") as f:
            f.write(XML)
        done = run(root, "encrypt", plain)
        check("encrypt exits 0", done.returncode == 0)
        cfg = os.path.join(root, "a.cfg")
        check("cfg written", os.path.exists(cfg))
        done = run(root, "decrypt", cfg)
        check("decrypt gives the XML back", done.returncode == 0 and done.stdout == XML)

        for label, args in (("missing file", ["decrypt", os.path.join(root, "nope.cfg")]),
                            ("plain file as cfg", ["decrypt", plain]),
                            ("broken xml", ["encrypt", cfg]),
                            ("unknown service", ["show", "tuvo.rec"]),
                            ("path as service", ["show", "../x"])):
            done = run(root, *args)
            check(label + ": non-zero", done.returncode != 0)
            check(label + ": message", done.stderr.startswith(b"tuvo-conf: "))

        check("system name set with tuvo-reg", set_system_name(root, "other"))
        done = run(root, "decrypt", cfg)
        check("other system name cannot decipher", done.returncode != 0)
        check("system name reset", set_system_name(root, "qv5hw"))

        conf = os.path.join(root, "opt", "tuvo", "conf")
        data = os.path.join(root, "var", "opt", "tuvo", "conf")
        os.makedirs(conf)
        os.makedirs(data, exist_ok=True)
        doc = '<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n%s</values>\r\n'
        with open(os.path.join(conf, "tuvo_config.xml"), "wb") as f:
            f.write((doc % '\t<a value="common"/>\r\n\t<b value="common"/>\r\n\t<c value="common"/>\r\n').encode("cp932"))
        with open(os.path.join(conf, "tuvo.rec_config.xml"), "wb") as f:
            f.write((doc % '\t<b value="config"/>\r\n\t<c value="config"/>\r\n').encode("cp932"))
        with open(os.path.join(data, "tuvo.rec_setting.xml"), "wb") as f:
            f.write((doc % '\t<c value="設定"/>\r\n').encode("cp932"))
        subprocess.run([TOOL, "encrypt", os.path.join(data, "tuvo.rec_setting.xml")],
                       env=dict(os.environ, TUVO_ROOT=root), check=True, timeout=60)
        os.remove(os.path.join(data, "tuvo.rec_setting.xml"))
        with open(os.path.join(data, "tuvo.rec_patch.xml"), "wb") as f:
            f.write((doc % '\t<d value="patch"/>\r\n').encode("cp932"))
        done = run(root, "show", "tuvo.rec")
        check("show exits 0", done.returncode == 0)
        text = done.stdout.decode("cp932", errors="replace")
        for line in ('<a value="common"/>', '<b value="config"/>', '<c value="設定"/>', '<d value="patch"/>'):
            check("show holds " + line, line in text)

    for label in failures:
        print("FAIL:", label)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
