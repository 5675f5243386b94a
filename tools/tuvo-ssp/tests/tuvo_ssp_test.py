"""tuvo-ssp decode, fed literal bytes on standard input and from a file, in a
private TUVO_ROOT."""
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = sys.argv.pop(1)
ROOT = tempfile.TemporaryDirectory()
ENV = dict(os.environ, TUVO_ROOT=ROOT.name)


def decode(data, *args):
    run = subprocess.run([TOOL, "decode", *args], input=data, capture_output=True, timeout=60, env=ENV)
    return run.returncode, run.stdout.decode("ascii")


class Decode(unittest.TestCase):
    def test_messages_with_values_and_payload(self):
        data = (b"SSP/1.0/12 KEEP service\r\n\r\n"
                b"SSP/1.0/12 DATA stream.video.jpeg time=\"2026 12\" n=5\r\n length=5\r\nab\r\nc\r\n\r\n")
        code, out = decode(data)
        self.assertEqual(code, 0, out)
        self.assertIn("message 1 at offset 0\n  command   \"KEEP\"\n  interface \"service\"\n"
                      "  version   \"1.0\"\n  session   \"12\"\n  payload   0 bytes\n", out)
        self.assertIn("message 2 at offset 27\n", out)
        self.assertIn("  param     \"time\" = \"2026 12\"\n  param     \"n\" = \"5\"\n"
                      "  data      \"length\" = \"5\"\n  payload   5 bytes\n", out)
        self.assertTrue(out.endswith("2 messages, %d bytes\n" % len(data)), out)

    def test_errors_carry_their_offset_and_wire_bytes_escaped(self):
        data = b"SSP/1.0 SET x v=" + b"a" * 2000 + b"\r\n\r\nSSP/1.0 KEEP service\r\n\r\n"
        code, out = decode(data)
        self.assertEqual(code, 0, out)
        self.assertIn("error at offset 1014: GetToken loop error \"=\"\n", out)
        self.assertIn("message 1 at offset 2020\n  command   \"KEEP\"", out)
        code, out = decode(b"SSP/1.0 DATA x\r\n length=1\r\nz\r\x01", "--dialect", "framing")
        self.assertIn("error at offset 29: data end error1 token= \"\\r\\x01\"\n", out)

    def test_stream_ending_inside_a_message_fails(self):
        code, out = decode(b"junk SSP/1.0 DATA x\r\n length=100\r\nonly part")
        self.assertEqual(code, 1, out)
        self.assertIn("ends inside a message", out)
        code, out = decode(b"")
        self.assertEqual((code, out), (0, "0 messages, 0 bytes\n"))

    def test_dialect_decides_how_0x03_is_read(self):
        data = b"SSP/1.0 SET x a=1\x03SSP/1.0 KEEP service\r\n\r\n"
        _, out = decode(data, "--dialect", "tcp-ssp")
        self.assertIn("command   \"KEEP\"", out)
        _, out = decode(data, "--dialect", "framing")
        self.assertIn("command   \"SET\"", out)
        self.assertIn("param     \"a\" = \"Ctrl_C\"", out)

    def test_a_message_on_a_pipe_is_printed_before_the_pipe_closes(self):
        decoder = subprocess.Popen([TOOL, "decode"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=ENV)
        try:
            for n, data in enumerate((b"SSP/1.0/4 OK.GET control.x name=\"a\"\r\n\r\n",
                                      b"SSP/1.0 DATA y\r\n length=2\r\nzz\r\n\r\n"), 1):
                decoder.stdin.write(data)
                decoder.stdin.flush()
                lines = [decoder.stdout.readline()]
                while not lines[-1].startswith(b"  payload "):
                    lines.append(decoder.stdout.readline())
                    self.assertTrue(lines[-1], lines)
                self.assertTrue(lines[0].startswith(b"message %d " % n), lines)
        finally:
            decoder.stdin.close()
            self.assertEqual(decoder.wait(timeout=60), 0)
            decoder.stdout.close()

    def test_file_argument_and_usage(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "capture.bin")
            with open(path, "wb") as f:
                f.write(b"SSP/1.0/3/9 LOGOUT service\r\n\r\n")
            code, out = decode(b"", path)
            self.assertEqual(code, 0, out)
            self.assertIn("session   \"3\" (looked up as \"9\")", out)
            code, _ = decode(b"", os.path.join(folder, "missing"))
            self.assertEqual(code, 2)
        self.assertEqual(decode(b"", "--dialect", "other")[0], 2)
        self.assertEqual(subprocess.run([TOOL], capture_output=True, env=ENV).returncode, 2)


if __name__ == "__main__":
    try:
        unittest.main()
    finally:
        ROOT.cleanup()
