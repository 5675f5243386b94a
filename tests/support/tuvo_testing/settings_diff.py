"""Every service's settings as the service loads them (`tuvo-conf show`:
the merged, deciphered tree), flattened to one line per value (its path
with list positions, its text and its kind), and the differences of two
such copies, as the setup's export is checked against what it was given."""
import os
import pathlib
import re
import subprocess
import xml.etree.ElementTree as ET

HANG = 300  # only catches a tool that never ends


def flatten(xml_text):
    """{path: (text, kind)} of every value; list elements by position."""
    root = ET.fromstring(re.sub(r"^<\?xml[^>]*\?>", "", xml_text.strip()))
    out = {}

    def walk(node, path):
        seen = {}
        for child in node:
            if not isinstance(child.tag, str):
                continue
            n = seen[child.tag] = seen.get(child.tag, -1) + 1
            here = f"{path}/{child.tag}" + (f"[{n}]" if node.get("type") == "list" else "")
            out[here] = (child.get("value") or "", child.get("type") or "")
            walk(child, here)
    walk(root, "")
    return out


def settings(root, build):
    """{service: flattened settings} of every service with a configuration
    below the installation `root`."""
    root, build = pathlib.Path(root), pathlib.Path(build)
    conf = root / "opt/tuvo/conf"
    names = sorted(p.name[:-len("_config.xml")] for p in conf.glob("*_config.xml") if p.name != "tuvo_config.xml")
    shown = {}
    for name in names:
        run = subprocess.run([str(build / "tools/tuvo-conf/tuvo-conf"), "show", name], capture_output=True,
                             timeout=HANG, env=dict(os.environ, TUVO_ROOT=str(root)))
        if run.returncode != 0:
            raise AssertionError(f"tuvo-conf show {name} failed: {run.stderr.decode(errors='replace')}")
        shown[name] = flatten(run.stdout.decode("cp932"))  # as the files declare it
    return shown


def differences(before, after):
    """{service: {path: (before, after)}}: texts as they stand (None where
    the value is not there), a kind that changed as "text (kind)"."""
    found = {}
    for name in sorted(set(before) | set(after)):
        a, b = before.get(name, {}), after.get(name, {})
        changed = {}
        for path in sorted(set(a) | set(b)):
            if a.get(path) == b.get(path):
                continue
            old, new = a.get(path), b.get(path)
            if old is not None and new is not None and old[0] == new[0]:
                changed[path] = (f"{old[0]} ({old[1]})", f"{new[0]} ({new[1]})")
            else:
                changed[path] = (old and old[0], new and new[0])
        if changed:
            found[name] = changed
    return found


def unexpected(found, expected):
    """What `found` differs in from `expected` ({service: {path: (before,
    after)}}, where an `after` may be a compiled pattern), one line each."""
    lines = []
    for name in sorted(set(found) | set(expected)):
        got, want = found.get(name, {}), expected.get(name, {})
        for path in sorted(set(got) | set(want)):
            g, w = got.get(path), want.get(path)
            if g is not None and w is not None and w[0] == g[0] and \
                    (w[1] == g[1] or (isinstance(w[1], re.Pattern) and g[1] and w[1].match(g[1]))):
                continue
            if g is None:
                lines.append(f"{name} {path}: expected {w[0]!r} -> {w[1]!r}, but it did not change")
            elif w is None:
                lines.append(f"{name} {path}: {g[0]!r} -> {g[1]!r}, which no edit asked for")
            else:
                lines.append(f"{name} {path}: {g[0]!r} -> {g[1]!r}, not {w[0]!r} -> {w[1]!r}")
    return lines
