"""The camera control's reply time-out under round-trip steps made with tc
netem, in a network namespace this test makes (unshare -rn: only a loopback
interface, the cameras on 198.18.0.0/15 addresses). A slow step times the
first attempt out; its late answer still completes the request, a fast step
after it is answered at once. Skipped (exit 77) where the kernel makes no
namespace or has no netem.
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

import brevlinks_control_support as bc  # noqa: E402

SKIP = 77
CAMERA = (1, "KD-107", "198.18.0.11", "")
NODE = "tuvo.com.kd-107[0]/unit[1]/ch[0]"
FRESH_S = 5.2  # the service answers from what it knows for 5 s


def run(*args):
    return subprocess.run(args, capture_output=True, text=True)


def netem(delay_ms, verb="change"):
    r = run("tc", "qdisc", verb, "dev", "lo", "root", "netem", "delay", f"{delay_ms}ms")
    if r.returncode != 0:
        raise AssertionError("tc: " + r.stderr.strip())


def outside():
    if shutil.which("unshare") is None or shutil.which("tc") is None or shutil.which("ip") is None:
        print("skipped: unshare, ip or tc is not installed")
        return SKIP
    probe = run("unshare", "-rn", "sh", "-c", "ip link set lo up && tc qdisc add dev lo root netem delay 1ms")
    if probe.returncode != 0:
        print("skipped: no network namespace with netem here: " + (probe.stderr.strip() or "unshare failed"))
        return SKIP
    env = dict(os.environ, BREVLINKS_NETEM_INSIDE="1")
    return subprocess.run(["unshare", "-rn", sys.executable, __file__], env=env).returncode


def inside():
    for command in (("ip", "link", "set", "lo", "up"), ("ip", "addr", "add", "198.18.0.11/32", "dev", "lo")):
        r = run(*command)
        if r.returncode != 0:
            raise AssertionError(" ".join(command) + ": " + r.stderr.strip())
    netem(5, "add")
    work = pathlib.Path(tempfile.mkdtemp(prefix="brevlinks-netem-"))
    sim = bc.start_kdsim(work, [CAMERA])
    service = None
    try:
        port = bc.free_port()
        bc.install_config(work / "root", [CAMERA], sim, port)
        service = bc.Service(work / "root", port)
        camera = bc.Control(port, "control.camera", NODE)
        bc.wait_for("the detection", lambda: bc.requests(sim, 1, 512), timeout=bc.HANG)
        # Round trip 10 ms: the base is now about 2 * 10 + 200 ms. A step to 1 s:
        netem(500)
        time.sleep(FRESH_S)
        before = len(bc.requests(sim, 1, 512))
        answer = camera.ask("GET", name="zoom_abs")
        assert answer["command"] == "OK.GET", answer
        sent = len(bc.requests(sim, 1, 512)) - before
        assert sent >= 2, f"the slow step was asked {sent} times"
        # Back to 10 ms: answered by the first attempt.
        netem(5)
        time.sleep(FRESH_S)
        before = len(bc.requests(sim, 1, 512))
        answer = camera.ask("GET", name="zoom_abs")
        assert answer["command"] == "OK.GET", answer
        assert len(bc.requests(sim, 1, 512)) - before == 1
        camera.close()
        print("ok: a 1 s round trip was answered after its repeat, a 10 ms one at once")
        return 0
    finally:
        if service is not None:
            service.stop()
        sim.stop()
        shutil.rmtree(work, True)


if __name__ == "__main__":
    sys.exit(inside() if os.environ.get("BREVLINKS_NETEM_INSIDE") == "1" else outside())
