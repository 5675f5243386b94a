#!/usr/bin/python3
"""The short scripted scenario against one simulated KD-109 unit, speaking
the device service's forms: probe the model, read a parameter, move a serial
camera and read its position back, reserve audio (and send some), receive
video and audio for a while, flip an alarm pin and see the alarm block.

Use `run(sim, unit_id, seconds)` from a test, or run this file to start a
simulator of its own (KDSIM_BIN, KDSIM_MEDIA say where kdsim and its media
are). Raises AssertionError naming the step that failed.
"""
import argparse
import threading
import time

import kdsim


def step_probe(unit):
    with kdsim.connect(unit["http"]) as s:
        status, _, body = kdsim.api_request(s, unit, "param?system.model", accept=False)
    model = kdsim.value_after(body, "system.model=", "&")
    assert status.endswith("200 OK") and model.startswith("KD-109"), "probe: %s %r" % (status, body)
    return model


def step_parameter(unit):
    with kdsim.connect(unit["http"]) as s:
        _, _, body = kdsim.api_request(s, unit, "param?system.software.revision")
    revision = kdsim.value_after(body, "system.software.revision=", "&")
    assert revision, "parameter: %r" % body
    return revision


def step_serial(unit, pan=12345, tilt=500):
    """Reserve serial port 1, then pan/tilt a KP-205 style camera (pan p and
    tilt t + 1000 in its frames) and query the position back."""
    with kdsim.connect(unit["http"]) as http:
        local = http.getsockname()[0]
        _, head, body = kdsim.api_request(http, unit, kdsim.reserve_path(local, 1))
        assert "to=serial(1)" in kdsim.value_after(head, "x-kd109_response", "\r\n"), "serial reserve: " + head
        assert kdsim.reservation_status(body) == "200 OK", "serial reserve: " + body
    with kdsim.connect(unit["com1"]) as com:
        def exchange(frame):
            com.sendall(frame)
            return com.recv(100)
        assert exchange(kdsim.serial_frame(0x43, 0x04, kdsim.serial_groups(pan))) == b"\xa0", "pan refused"
        assert exchange(kdsim.serial_frame(0x43, 0x05, kdsim.serial_groups(tilt + 1000))) == b"\xa0", "tilt refused"
        reply = exchange(kdsim.serial_frame(0x03, 0x04))
        com.sendall(b"\xa0")  # the service acknowledges every query reply
        assert reply[:1] == b"\xa0" and reply[2:4] == b"\x43\x04", "pan query: %r" % reply
        value = 0
        for b in reply[4:4 + (reply[1] - 0x82)]:
            value = (value << 7) | b
        assert value == pan, "pan read back %d, set %d" % (value, pan)
    return value


def step_reserve_audio(sim, unit, unit_id, packets=8):
    with kdsim.connect(unit["http"]) as http:
        local = http.getsockname()[0]
        _, head, body = kdsim.api_request(http, unit, kdsim.reserve_path(local, "audio"))
    assert "to=audio" in kdsim.value_after(head, "x-kd109_response", "\r\n"), "audio reserve: " + head
    assert kdsim.reservation_status(body) == "200 OK", "audio reserve: " + body
    before = sim.counters(unit_id)["audio_in_packets"]
    with kdsim.connect(unit["audioin"]) as s:
        for i in range(packets):
            s.sendall(kdsim.audio_packet(512 * (i + 1), bytes([0xFF]) * 512))
        deadline = time.monotonic() + kdsim.HANG
        while sim.counters(unit_id)["audio_in_packets"] < before + packets and time.monotonic() < deadline:
            time.sleep(0.02)
    got = sim.counters(unit_id)["audio_in_packets"] - before
    assert got == packets, "audio in: device took %d of %d packets" % (got, packets)


def step_streams(unit, seconds, rate=15, framesize="320x240"):
    """Takes `seconds` worth of pictures and sound. A busy machine may deliver
    them late but never early: neither stream may run ahead of its rate."""
    pictures_wanted, packets_wanted = rate * seconds, seconds * 1000 // 64
    results = {}

    def video():
        with kdsim.connect(unit["jpeg"]) as s:
            start = time.monotonic()
            s.sendall(kdsim.video_request(unit, 1, rate, framesize).encode())
            data, pictures, bad = kdsim.read_pictures(s, pictures_wanted)
            results["video"] = (data, pictures, bad, time.monotonic() - start)

    def audio():
        with kdsim.connect(unit["audio"]) as s:
            start = time.monotonic()
            s.sendall(kdsim.audio_request(unit).encode())
            data = kdsim.read_until(s, lambda d: len(kdsim.audio_packets(d)) >= packets_wanted)
            results["audio"] = (data, time.monotonic() - start)

    threads = [threading.Thread(target=video), threading.Thread(target=audio)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert "video" in results and "audio" in results, "a stream ended early (see the thread's error)"
    v, pictures, bad, video_time = results["video"]
    a, audio_time = results["audio"]
    assert v.startswith(b"HTTP/1.1 200 OK") and a.startswith(b"HTTP/1.1 200 OK"), "stream replies"
    assert bad == 0, "video: %d pictures with a bad end" % bad
    shortest = (pictures_wanted - 1) / rate
    assert video_time >= 0.9 * shortest, "video: %d pictures in %.2f s, faster than %d/s" % (
        len(pictures), video_time, rate)
    for p in pictures:
        assert p[120:137].isdigit(), "timestamp field"
    packets = kdsim.audio_packets(a)
    shortest = (packets_wanted - 1) * 0.064
    assert audio_time >= 0.9 * shortest, "audio: %d packets in %.2f s, faster than real time" % (
        len(packets), audio_time)
    stamps = [s for s, _ in packets]
    assert all(b - a_ == 512 for a_, b in zip(stamps, stamps[1:])), "audio stamps"
    return len(pictures), len(packets)


def step_alarm(sim, unit, unit_id):
    with kdsim.connect(unit["alarm"]) as s:
        first = kdsim.read_alarm_blocks(s, 1)[0]
        assert "peripheral.input_pin.pin(1).status=break" in first, "alarm: " + first
        sim.command("pin %d 1 make" % unit_id)
        s.settimeout(kdsim.HANG)
        data = b""
        while b"pin(1).status=make" not in data:
            chunk = s.recv(4096)
            assert chunk, "alarm port closed"
            data += chunk
    sim.command("pin %d 1 break" % unit_id)
    return True


def run(sim, unit_id=0, seconds=5):
    unit = sim.units[unit_id]
    return {
        "model": step_probe(unit),
        "revision": step_parameter(unit),
        "serial_pan": step_serial(unit),
        "audio_in": step_reserve_audio(sim, unit, unit_id),
        "streams": step_streams(unit, seconds),
        "alarm": step_alarm(sim, unit, unit_id),
    }


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--seconds", type=int, default=5)
    args = ap.parse_args()
    with kdsim.Simulator(["model=KD-109 serial1=KP-205"]) as sim:
        result = run(sim, 0, args.seconds)
    print("scenario ok: %s" % result)


if __name__ == "__main__":
    main()
