#!/usr/bin/env python3
"""Refuses a test tree in which a test runs without a root of its own.

Reads `ctest --show-only=json-v1` of a build folder: every test must set
TUVO_ROOT (ENVIRONMENT or ENVIRONMENT_MODIFICATION) unless it carries the
label "real-folders". A test without one writes the machine's real folders
as soon as anything in it starts the framework, and only a machine where
those folders do not exist yet would notice.
"""
import json
import subprocess
import sys


def tests_without_root(listing):
    missing = []
    for test in listing.get("tests", []):
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        labels = props.get("LABELS", [])
        if "real-folders" in labels:
            continue
        env = list(props.get("ENVIRONMENT", [])) + list(props.get("ENVIRONMENT_MODIFICATION", []))
        if not any(e.startswith("TUVO_ROOT=") for e in env):
            missing.append(test["name"])
    return missing


def main():
    if len(sys.argv) != 2:
        print("usage: check_test_roots.py BUILD_DIR", file=sys.stderr)
        return 2
    out = subprocess.run(["ctest", "--test-dir", sys.argv[1], "--show-only=json-v1"],
                         check=True, capture_output=True, text=True).stdout
    missing = tests_without_root(json.loads(out))
    if missing:
        print("tests without a TUVO_ROOT of their own (register them through cmake/tuvo.cmake,"
              " or label them real-folders):", file=sys.stderr)
        for name in missing:
            print("  " + name, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
