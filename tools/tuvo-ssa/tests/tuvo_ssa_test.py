#!/usr/bin/python3
"""Runs tuvo-ssa on recording files laid out here by hand (not by the writer)
and checks what an operator sees: the dump, the verdict of check with the
broken rule and its byte offset, and the exit status."""
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = sys.argv.pop(1) if len(sys.argv) > 1 else "tuvo-ssa"
NAMES = b"#version,dataNum,dataStartAddress,firstDataTime,lastDataTime#"
NODE = b"tuvo.com.kd-109[0]/unit[1]/ch[1]"


def frame(payload):
    return b"SSP/1.0 0 DATA stream.video.jpeg\n/data/length=%d\n" % len(payload) + payload


def layout(items, first, last):
    index, offset = b"", 0
    for node, time, data in items:
        index += b"%s,%s,%d,%d " % (node, time, len(data), offset)
        offset += len(data)
    head = b"version1.0,%d,%d,%s,%s,%s" % (len(items), 4096 + len(index), first, last, NAMES)
    return head + b"\0" * (4096 - len(head)) + index + b"".join(d for _, _, d in items)


FIRST = frame(b"\xff\xd8one\xff\xd9")
GOOD = layout([(NODE, b"20260417014025100", FIRST),
               (NODE, b"20260417014027600", frame(b"\xff\xd8two\xff\xd9"))],
              b"20260417014025100", b"20260417014027600")


class TuvoSsaTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="tuvo-ssa-")

    def tearDown(self):
        self.dir.cleanup()

    def write(self, name, data):
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def run_tool(self, *args):
        return subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=30)

    def test_check_passes_a_whole_file(self):
        path = self.write("20260417014025000.ssa", GOOD)
        result = self.run_tool("check", path)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(result.stdout, f"{path}: ok\n")

    def test_check_names_the_first_broken_rule_and_its_offset(self):
        cases = [
            ("20260417014025000.ssa", GOOD[:-4], f"file shorter than its frames at offset {len(GOOD) - 4}"),
            ("20260417014025000.ssa", GOOD[:4100], "index cut short at offset 4100"),
            ("20260417014030000.ssa", GOOD, "frameTime outside the file's span at offset 4096"),
            ("x.ssa", GOOD.replace(b"version1.0", b"version2.0", 1), 'version is not "version1.0" at offset 0'),
        ]
        for name, data, message in cases:
            path = self.write(name, data)
            result = self.run_tool("check", path)
            self.assertEqual(result.returncode, 1, message)
            self.assertEqual(result.stdout, f"{path}: {message}\n")

    def test_dump_shows_header_index_and_frame_headers(self):
        path = self.write("20260417014025000.ssa", GOOD)
        result = self.run_tool("dump", path)
        self.assertEqual(result.returncode, 0)
        lines = result.stdout.splitlines()
        self.assertEqual(lines[:5], ["version version1.0", "dataNum 2", f"dataStartAddress {4096 + GOOD[4096:].index(b'SSP')}",
                                     "firstDataTime 20260417014025100", "lastDataTime 20260417014027600"])
        self.assertEqual(lines[5], f"0 {NODE.decode()} 20260417014025100 size {len(FIRST)} offset 0")
        self.assertEqual(lines[6], "  SSP/1.0 0 DATA stream.video.jpeg\\n/data/length=7\\n")

    def test_help_goes_to_stdout_with_0(self):
        for option in ("--help", "-h"):
            result = self.run_tool(option)
            self.assertEqual((result.returncode, result.stderr), (0, ""))
            self.assertTrue(result.stdout.startswith("usage: tuvo-ssa"), result.stdout)

    def test_usage_and_unreadable_files_exit_2(self):
        self.assertEqual(self.run_tool().returncode, 2)
        self.assertEqual(self.run_tool("fix", "x").returncode, 2)
        self.assertEqual(self.run_tool("check", os.path.join(self.dir.name, "missing")).returncode, 2)


if __name__ == "__main__":
    unittest.main()
