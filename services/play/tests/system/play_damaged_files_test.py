#!/usr/bin/python3
"""tuvo.play over a recording some of whose files are damaged, as a failing
disk or a copy cut short leaves them: one truncated, one with bits flipped
in its header and index, one whose index names sizes and a count far
beyond the file. Played through from the start, the pictures of the sound
files come as recorded, the play goes on past the damaged ones, and the
service answers and ends in order afterwards (a sanitizer build finds
nothing). Same recording and helpers as play_sequencer_test.py.

usage: play_damaged_files_test.py TUVO_PLAY FIXTURE_WRITER TUVO_SSP TUVO_REG"""
import glob
import os
import random
import sys
import unittest

import play_sequencer_test as base  # noqa: E402  (takes the program arguments)

T0 = base.T0
INDEX_AT = 4096  # the index follows the file's first 4 KiB block


def file_at(rec_dir, offset_s):
    """The recording file that starts `offset_s` seconds after T0."""
    name = base.text(T0 + offset_s * 1000) + ".ssa"
    found = glob.glob(os.path.join(rec_dir, "*", "*", name))
    assert len(found) == 1, (name, found)
    return found[0]


def truncate(path):
    with open(path, "r+b") as f:
        f.truncate(os.path.getsize(path) * 3 // 5)


def flip_bits(path):
    data = bytearray(open(path, "rb").read())
    start = int(data[:INDEX_AT].split(b"\0", 1)[0].split(b",")[2])
    chooser = random.Random(7)  # the same damage every run
    for _ in range(40):
        at = chooser.randrange(0, start)
        data[at] ^= 1 << chooser.randrange(8)
    open(path, "wb").write(bytes(data))


def oversize(path):
    """Count and every record's size far beyond the file."""
    data = open(path, "rb").read()
    fields = data[:INDEX_AT].split(b"\0", 1)[0].split(b",")
    count, start = int(fields[1]), int(fields[2])
    fields[1] = b"999999999"
    header = b",".join(fields)
    records = data[INDEX_AT:start].split(b" ")
    for i in range(min(count, len(records))):
        parts = records[i].split(b",")
        if len(parts) == 4:
            parts[2] = b"4294967295"
            records[i] = b",".join(parts)
    index = b" ".join(records)
    index = index[:start - INDEX_AT].ljust(start - INDEX_AT, b" ")
    open(path, "wb").write(header.ljust(INDEX_AT, b"\0")[:INDEX_AT] + index + data[start:])


# (seconds after T0 of the file, damage): all within the recorded span
# after the gap, with sound files between and after them.
DAMAGED = ((30, truncate), (40, flip_bits), (50, oversize))


class PlayDamagedFilesTest(unittest.TestCase):
    connect = base.PlaySequencerTest.connect
    ask = base.PlaySequencerTest.ask
    sequencer = base.PlaySequencerTest.sequencer
    stream = base.PlaySequencerTest.stream
    set = base.PlaySequencerTest.set

    @classmethod
    def setUpClass(cls):
        original = base.ServiceInstance

        def damage_first(program, files, **kwargs):
            for offset, damage in DAMAGED:
                damage(file_at(cls.rec_dir, offset))
            return original(program, files, **kwargs)

        base.ServiceInstance = damage_first
        try:
            base.PlaySequencerTest.setUpClass.__func__(cls)
        finally:
            base.ServiceInstance = original

    @classmethod
    def tearDownClass(cls):
        base.PlaySequencerTest.tearDownClass.__func__(cls)

    def test_damaged_files_are_passed_over(self):
        control, seq = self.sequencer()
        video = self.stream(seq, base.CAM1, rate=30)
        self.assertEqual(self.set(control, command="play", time=base.text(T0 + 24500), speed=8), "OK.SET")
        damaged = [(T0 + offset * 1000, T0 + (offset + 5) * 1000) for offset, _ in DAMAGED]
        seen = []
        while not seen or seen[-1] < T0 + 57000:
            header, payload = video[1].message()
            if header["command"] != "DATA":
                continue
            at = base.ms(header["time"])
            seen.append(at)
            if not any(first <= at < end for first, end in damaged):
                self.assertEqual(payload, base.payload_of(base.CAM1, at), header)
        sound = [at for at in seen if not any(first <= at < end for first, end in damaged)]
        for first, end in ((T0 + 35000, T0 + 40000), (T0 + 45000, T0 + 50000), (T0 + 55000, T0 + 57000)):
            self.assertTrue(any(first <= at < end for at in sound), ("pictures of a sound file", first, seen))
        # The service is still there, and the position can be asked.
        self.assertEqual(self.ask(control, "GET", "control.play", name="time")["command"], "OK.GET")
        self.assertEqual(self.ask(control, "STOP", "control.play")["command"], "OK.STOP")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
