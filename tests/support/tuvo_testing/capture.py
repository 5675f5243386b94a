"""Whether tshark can capture on the loopback interface here: as root, or
as a user dumpcap lets capture (Debian's wireshark group). A user without
that right gets a refusal only after tshark has said it is capturing, so
the tests ask first and skip saying why."""
import shutil
import subprocess


def capture_refusal():
    """None when a capture on lo works here, else why not (a skip message)."""
    if shutil.which("tshark") is None or shutil.which("dumpcap") is None:
        return "tshark is not installed (Debian package tshark)"
    probe = subprocess.run(["dumpcap", "-i", "lo", "-L"], capture_output=True, text=True, timeout=60)
    if probe.returncode == 0:
        return None
    said = (probe.stderr.strip().splitlines() or ["no reason given"])[0]
    return ("tshark cannot capture on lo as this user (root can, or a member of the group wireshark after "
            "`sudo dpkg-reconfigure wireshark-common`): " + said)
