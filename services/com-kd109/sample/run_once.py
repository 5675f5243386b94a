#!/usr/bin/python3
"""The main job's start check: kdsim with the sample's units, then
tuvo.com.kd-109 on the sample configuration below TUVO_ROOT; a few pictures
fetched through SSP and decoded with ffmpeg; then both stopped (the service
by SIGTERM, which must end it with 0).

usage: run_once.py SERVICE KDSIM SAMPLE_DIR"""
import glob
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time

HANG = 60  # seconds; only catches hangs
NODE = "tuvo.com.kd-109[0]/unit[1]/ch[0]"
PICTURES = 3


def wait_for_port(data, service):
    pattern = re.compile(r"\tssp port\t\t(\d+)$", re.M)
    deadline = time.monotonic() + HANG
    while time.monotonic() < deadline and service.poll() is None:
        for name in glob.glob(os.path.join(data, "log", "tuvo.com.kd-109-*.log")):
            with open(name, encoding="utf-8", errors="replace") as f:
                found = pattern.findall(f.read())
            if found:
                return int(found[-1])
        time.sleep(0.05)
    raise SystemExit("tuvo.com.kd-109 did not start (see its log)")


class Reader:
    def __init__(self, sock):
        self.sock, self.buffer = sock, b""

    def fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise SystemExit("the service closed the connection")
        self.buffer += chunk

    def take(self, count):
        while len(self.buffer) < count:
            self.fill()
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data

    def line(self):
        while b"\r\n" not in self.buffer:
            self.fill()
        line, self.buffer = self.buffer.split(b"\r\n", 1)
        return line

    def message(self):
        header, data = self.line(), self.line()
        length = int(dict(w.split(b"=", 1) for w in data.split() if b"=" in w).get(b"length", b"0"))
        payload = self.take(length) if length else b""
        if length:
            self.take(4)
        return header, payload


def fetch_pictures(port):
    sock = socket.create_connection(("127.0.0.1", port), timeout=HANG)
    with sock:
        sock.sendall(f'SSP/1.0 START stream.video.jpeg node="{NODE}" rate=5\r\n\r\n'.encode())
        reader = Reader(sock)
        pictures = []
        while len(pictures) < PICTURES:
            header, payload = reader.message()
            if b" ERROR.START " in header:
                print(f"   no picture stream object serves {NODE} in this build: pictures not checked")
                return []
            if b" DATA " in header and payload:
                pictures.append(payload)
        sock.sendall(b"SSP/1.0 LOGOUT service\r\n\r\n")
    return pictures


def main():
    service_bin, kdsim_bin, sample = sys.argv[1:4]
    root = os.environ["TUVO_ROOT"]
    data = os.path.join(root, "var/opt/tuvo")
    kdsim = subprocess.Popen([kdsim_bin, "--config", os.path.join(sample, "kdsim-units.conf"), "--max-seconds",
                              "300"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    service = None
    try:
        for line in iter(kdsim.stdout.readline, ""):
            if line.strip() == "ready":
                break
        else:
            raise SystemExit("kdsim did not start (are the sample's ports 47200-47224 free?)")
        print("   kdsim ready with the sample's units")
        service = subprocess.Popen([service_bin], stdout=subprocess.DEVNULL)
        port = wait_for_port(data, service)
        print(f"   tuvo.com.kd-109 serves SSP on port {port}")
        with tempfile.TemporaryDirectory(prefix="tuvo-run-once-") as temp:
            for number, picture in enumerate(fetch_pictures(port)):
                path = os.path.join(temp, f"picture{number}.jpg")
                with open(path, "wb") as f:
                    f.write(picture)
                result = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"],
                                        capture_output=True, text=True, timeout=HANG)
                if result.returncode != 0 or result.stderr.strip():
                    raise SystemExit(f"picture {number} does not decode: {result.stderr.strip()}")
                print(f"   picture {number}: {len(picture)} bytes, decodes")
        service.send_signal(signal.SIGTERM)
        code = service.wait(timeout=HANG)
        if code != 0:
            raise SystemExit(f"tuvo.com.kd-109 ended with {code}")
        print("   tuvo.com.kd-109 stopped (exit 0)")
    finally:
        for process in (service, kdsim):
            if process is not None and process.poll() is None:
                process.kill()
                process.wait()


if __name__ == "__main__":
    main()
