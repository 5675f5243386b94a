"""Every text key the setup program's sources look up ("RES_...",
"CMN_APP_NAME", collected from the sources now, not from a list) has a
non-empty text in the shipped text table, so no caption, list header or
message box of the program is empty or shows a raw key. Keys the code
builds by appending a number ("RES_VIDEO_CH" + "1") are found as their
stem. Also checks the table's own form: section [STRING], one entry a
line, no key twice, and the one text the program compares (the about
item's, which decides whether the KD-115 is offered).

usage: lng_keys_test.py SETUP_SOURCE_FOLDER"""
import pathlib
import re
import sys

SOURCE = pathlib.Path(sys.argv[1])
TABLE = SOURCE / "sample/MaralSetup.lng"
KEY = re.compile(r'"((?:RES_[A-Za-z0-9_-]+)|CMN_APP_NAME)"')


def used_keys():
    keys = {}
    for path in sorted(SOURCE.rglob("*")):
        if path.suffix not in (".cpp", ".h") or "tests" in path.parts or "fuzz" in path.parts:
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            for key in KEY.findall(line):
                keys.setdefault(key, f"{path.relative_to(SOURCE)}:{number}")
    return keys


def table():
    texts, problems, section = {}, [], None
    for number, line in enumerate(TABLE.read_text(encoding="utf-8").splitlines(), 1):
        line = line.strip()
        if not line or line.startswith(";"):
            continue
        if line.startswith("["):
            section = line.strip("[]").strip()
            continue
        if section != "STRING":
            problems.append(f"line {number} stands outside [STRING]: {line}")
            continue
        key, _, text = line.partition("=")
        if key in texts:
            problems.append(f"line {number}: {key} twice")
        texts[key] = text
    return texts, problems


def main():
    keys = used_keys()
    texts, problems = table()
    if len(keys) < 100:
        problems.append(f"only {len(keys)} keys found in {SOURCE}: is it the setup's source folder?")
    for key, where in sorted(keys.items()):
        if key not in texts:
            problems.append(f"{key} ({where}) is not in {TABLE.name}")
        elif not texts[key].strip():
            problems.append(f"{key} ({where}) has an empty text")
    # The device registration offers the KD-115 only when the about item's
    # text is exactly this one.
    if texts.get("RES_APP_VERINFO") != "Maral Setup のバージョン情報...":
        problems.append(f"RES_APP_VERINFO is {texts.get('RES_APP_VERINFO')!r}: the KD-115 could not be registered")
    for problem in problems:
        print(problem)
    print(f"{len(keys)} keys used, {len(texts)} texts in the table, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
