#!/usr/bin/python3
"""Runs tuvo-reg against a store below a fresh TUVO_ROOT and checks what an
operator sees: output, messages, exit status and the file it leaves."""
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = sys.argv.pop(1) if len(sys.argv) > 1 else "tuvo-reg"
CONF = "SOFTWARE\\Orvane\\Tuvo\\tuvo.rec\\conf"


class TuvoRegTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.TemporaryDirectory(prefix="tuvo-reg-")
        self.env = dict(os.environ, TUVO_ROOT=self.root.name)
        self.store_file = os.path.join(self.root.name, "etc/opt/tuvo/registry/software/orvane/tuvo/tuvo.rec/conf/.values")

    def tearDown(self):
        self.root.cleanup()

    def run_tool(self, *args):
        return subprocess.run([TOOL, *args], env=self.env, capture_output=True, text=True, timeout=30)

    def check(self, args, code, out=None, err=None):
        result = self.run_tool(*args)
        self.assertEqual(result.returncode, code, f"{args}: {result.stderr}")
        if out is not None:
            self.assertEqual(result.stdout, out, args)
        if err is not None:
            self.assertIn(err, result.stderr, args)
        if code != 0:
            self.assertTrue(result.stderr.strip(), f"{args}: a failure must say why")
        return result

    def test_values_round_trip_with_names_in_any_case(self):
        cases = [
            (["dword", "1000"], "1000\n"),
            (["dword", "0x3E8"], "1000\n"),
            (["dword", "-1"], "-1\n"),
            (["dword", "4294967295"], "-1\n"),
            (["string", "Acme\\Rec \"q\""], "Acme\\Rec \"q\"\n"),
            (["string", ""], "\n"),
            (["binary", "01,02,FF"], "01,02,ff\n"),
            (["binary", "0a0b"], "0a,0b\n"),
            (["binary", ""], "\n"),
        ]
        for (typed, printed) in cases:
            with self.subTest(typed=typed):
                self.check(["set", CONF, "Value.Name", *typed], 0, out="")
                self.check(["get", "software/ORVANE/tuvo/TUVO.REC/conf", "VALUE.NAME"], 0, out=printed)

    def test_list_shows_values_then_subkeys(self):
        self.check(["set", CONF, "heapSize", "dword", "5"], 0)
        self.check(["set", CONF, "path", "string", "Acme\\Rec"], 0)
        self.check(["set", CONF + "\\Sub", "x", "binary", "01"], 0)
        self.check(["list", CONF], 0, out='"heapSize"=dword:00000005\n"path"="Acme\\\\Rec"\n[sub]\n')
        with open(self.store_file, encoding="utf-8") as f:
            self.assertIn('"heapSize"=dword:00000005\n', f.read())

    def test_delete_value_and_key(self):
        self.check(["set", CONF, "a", "dword", "1"], 0)
        self.check(["set", CONF, "b", "dword", "2"], 0)
        self.check(["del", CONF, "A"], 0)
        self.check(["get", CONF, "a"], 1, err="no such value")
        self.check(["get", CONF, "b"], 0, out="2\n")
        self.check(["del", "SOFTWARE\\Orvane"], 0)
        self.check(["get", CONF, "b"], 1, err="no such key")
        self.check(["del", "SOFTWARE\\Orvane"], 1, err="no such key")

    def test_missing_key_and_value_exit_1(self):
        self.check(["get", CONF, "x"], 1, err="no such key")
        self.check(["list", CONF], 1, err="no such key")
        self.check(["set", CONF, "y", "dword", "1"], 0)
        self.check(["get", CONF, "x"], 1, err="no such value")
        self.check(["del", CONF, "x"], 1, err="no such value")

    def test_malformed_store_exits_2_and_is_left_alone(self):
        os.makedirs(os.path.dirname(self.store_file))
        broken = '"ok"=dword:1\n"broken"=dword:zz\n'
        with open(self.store_file, "w", encoding="utf-8") as f:
            f.write(broken)
        self.check(["get", CONF, "ok"], 2, err=self.store_file + ":2:")
        self.check(["list", CONF], 2, err=self.store_file + ":2:")
        self.check(["set", CONF, "ok", "dword", "2"], 2, err=self.store_file)
        self.check(["del", CONF, "ok"], 2)
        with open(self.store_file, encoding="utf-8") as f:
            self.assertEqual(f.read(), broken)

    def test_list_escapes_subkey_names_as_value_names(self):
        self.check(["set", CONF + "\\tab\there", "quote\"name", "dword", "1"], 0)
        self.check(["list", CONF], 0, out="[tab\\there]\n")
        self.check(["list", CONF + "\\tab\there"], 0, out='"quote\\"name"=dword:00000001\n')

    def test_refusals_change_nothing_and_echo_only_a_prefix(self):
        registry = os.path.join(self.root.name, "etc/opt/tuvo/registry")
        self.check(["set", CONF, "a", "dword", "1"], 0)
        before = sorted(d for d, _, _ in os.walk(registry))
        huge = "x" * 5000
        # A level too long for the file system: the I/O error, and no folder made.
        result = self.check(["set", CONF + "\\new\\" + huge, "v", "dword", "1"], 74)
        self.assertEqual(sorted(d for d, _, _ in os.walk(registry)), before)
        self.assertLess(len(result.stderr), 300, result.stderr)
        for args in (["set", CONF, "a", "dword", huge], ["set", CONF, "a", huge, "1"], [huge, CONF]):
            with self.subTest(args=[a[:10] for a in args]):
                result = self.check(args, 64)
                self.assertLess(len(result.stderr.splitlines()[0]), 200)
        # A store file near its limit: one more value is refused as too large,
        # which is not bad usage.
        with open(self.store_file, "w", encoding="utf-8") as f:
            f.write('"big"="%s"\n' % ("y" * (16 * 1024 * 1024 - 100)))
        self.check(["set", CONF, "more", "string", "z" * 200], 65, err="would exceed")
        self.check(["get", CONF, "more"], 1)

    def test_help_prints_the_usage_and_exits_0(self):
        result = self.check(["--help"], 0, err="")
        self.assertIn("usage: tuvo-reg get KEY NAME", result.stdout)
        self.assertIn("TUVO_ROOT", result.stdout)
        self.assertEqual(result.stderr, "")

    def test_bad_usage_exits_64(self):
        bad = [
            [],
            ["frobnicate", CONF],
            ["get", CONF],
            ["get", CONF, "a", "extra"],
            ["set", CONF, "a", "dword"],
            ["set", CONF, "a", "qword", "1"],
            ["set", CONF, "a", "dword", "12x"],
            ["set", CONF, "a", "dword", "4294967296"],
            ["set", CONF, "a", "dword", "-2147483649"],
            ["set", CONF, "a", "dword", "0x-1"],
            ["set", CONF, "a", "binary", "0g"],
            ["set", CONF, "a", "binary", "012"],
            ["del", "\\"],
            ["--bogus"],
            ["--help", "get"],
        ]
        for args in bad:
            with self.subTest(args=args):
                self.check(args, 64)
        self.assertFalse(os.path.exists(self.store_file), "bad usage writes nothing")


if __name__ == "__main__":
    unittest.main(verbosity=1)
