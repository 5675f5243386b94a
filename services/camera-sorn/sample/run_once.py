#!/usr/bin/python3
"""The group camera service's check in `scripts/run once`: it serves the
cached camera list (tuvo-ssp reads Gate's preset names from it) and its
cache file passes xmllint. TUVO_BUILD and TUVO_ROOT come from the runner."""
import os
import subprocess
import sys

HANG = 90  # seconds; only catches hangs


def main():
    tool = os.path.join(os.environ["TUVO_BUILD"], "tools/tuvo-ssp/tuvo-ssp")
    result = subprocess.run([tool, "property", "tuvo.camera.sorn", "getall"], capture_output=True, text=True,
                            timeout=HANG)
    if result.returncode != 0 or "Gate view" not in result.stdout:
        sys.exit("tuvo.camera.sorn getall: tuvo-ssp exit %d: %s" % (result.returncode,
                                                                   (result.stdout + result.stderr).strip()[:400]))
    cache = os.path.join(os.environ["TUVO_ROOT"], "var/opt/tuvo/conf/tuvo.camera.sorn_cache.xml")
    lint = subprocess.run(["xmllint", "--noout", "--nonet", cache], capture_output=True, text=True, timeout=HANG)
    if lint.returncode != 0:
        sys.exit("xmllint %s: %s" % (cache, lint.stderr.strip()))
    print("   tuvo.camera.sorn serves the cached camera list; its cache file passes xmllint", flush=True)


if __name__ == "__main__":
    main()
