#!/usr/bin/python3
"""Black-box checks of tuvo-conf in a private TUVO_ROOT."""
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = sys.argv[1] if len(sys.argv) > 1 else "tuvo-conf"
REG = os.path.join(os.path.dirname(TOOL), "..", "tuvo-reg", "tuvo-reg")
XML = ('<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n'
       '\t<name value="カメラ &amp; 録画"/>\r\n\t<port type="long" value="8000"/>\r\n</values>\r\n').encode("cp932")
DOC = '<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n%s</values>\r\n'
LIMIT = 64 * 1024 * 1024


class TuvoConf(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="tuvo-conf-")
        self.root = self.tmp.name
        self.env = dict(os.environ, TUVO_ROOT=self.root)

    def tearDown(self):
        self.tmp.cleanup()

    def run_tool(self, *args):
        return subprocess.run([TOOL, *args], env=self.env, capture_output=True, timeout=120)

    def write(self, name, data):
        path = os.path.join(self.root, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def assert_refused(self, done, *words):
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertTrue(done.stderr.startswith(b"tuvo-conf: "), done.stderr)
        self.assertLess(len(done.stderr), 400, "error lines stay short")
        for w in words:
            self.assertIn(w.encode(), done.stderr)

    def test_round_trip_and_another_system_name(self):
        plain = self.write("a.xml", XML)
        self.assertEqual(self.run_tool("encrypt", plain).returncode, 0)
        cfg = os.path.join(self.root, "a.cfg")
        done = self.run_tool("decrypt", cfg)
        self.assertEqual((done.returncode, done.stdout), (0, XML))
        if os.path.exists(REG):
            subprocess.run([REG, "set", "SOFTWARE\\Orvane\\Tuvo", "systemName", "string", "other"], env=self.env,
                           check=True, timeout=60)
            self.assert_refused(self.run_tool("decrypt", cfg), "another system name")

    def test_encrypt_never_writes_over_its_input_or_an_existing_file(self):
        same = self.write("same.cfg", XML)
        self.assert_refused(self.run_tool("encrypt", same), "own input")
        self.assertEqual(self.read(same), XML)

        plain = self.write("keep.xml", XML)
        keep = self.write("keep.cfg", b"precious")
        self.assert_refused(self.run_tool("encrypt", plain), "exists", "--force")
        self.assertEqual(self.read(keep), b"precious")
        self.assertEqual(self.run_tool("encrypt", "--force", plain).returncode, 0)
        self.assertEqual(self.run_tool("decrypt", keep).stdout, XML)
        files = sorted(f for f in os.listdir(self.root) if os.path.isfile(os.path.join(self.root, f)))
        self.assertEqual(files, ["keep.cfg", "keep.xml", "same.cfg"], "no temporary left")

    def test_encrypt_refuses_what_it_could_not_read_back(self):
        # Zero bytes of a sparse file cost nothing to make; the size alone decides.
        big = os.path.join(self.root, "big.xml")
        with open(big, "wb") as f:
            f.truncate(50 * 1024 * 1024)
        self.assert_refused(self.run_tool("encrypt", big), "enciphered", "64 MiB")
        self.assertFalse(os.path.exists(os.path.join(self.root, "big.cfg")))

    def test_unreadable_inputs_name_the_reason(self):
        sparse = os.path.join(self.root, "sparse.cfg")
        with open(sparse, "wb") as f:
            f.truncate(3 << 30)
        oversized = os.path.join(self.root, "over.xml")
        with open(oversized, "wb") as f:
            f.truncate(LIMIT + 1)
        cases = [
            ("missing", ["decrypt", os.path.join(self.root, "nope.cfg")], ["No such file"]),
            ("folder", ["decrypt", self.root], ["is a folder"]),
            ("device", ["decrypt", "/dev/null"], ["not a regular file"]),
            ("sparse 3 GiB", ["decrypt", sparse], ["3072 MiB", "64 MiB"]),
            ("one byte over", ["encrypt", oversized], [str(LIMIT + 1), "64 MiB"]),
            ("plain file as cfg", ["decrypt", self.write("p.xml", XML)], ["cannot decipher"]),
            ("broken xml", ["encrypt", self.write("broken.xml", b"<values><a></values>")], ["well-formed"]),
            ("unknown service", ["show", "tuvo.rec"], ["cannot load"]),
            ("path as service", ["show", "../x"], ["not a service name"]),
        ]
        for label, args, words in cases:
            with self.subTest(label):
                self.assert_refused(self.run_tool(*args), *words)

    def test_usage(self):
        done = self.run_tool("--help")
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        for part in (b"decrypt", b"encrypt [--force]", b"show SERVICE", b"tuvo_config", b"SERVICE_patch.xml"):
            self.assertIn(part, done.stdout)
        for args in ([], ["decrypt"], ["frobnicate", "x"], ["decrypt", "a", "b"], ["--bogus"],
                     ["decrypt", "--force", "x"]):
            with self.subTest(args=args):
                done = self.run_tool(*args)
                self.assertEqual(done.returncode, 2)
                self.assertIn(b"usage: tuvo-conf", done.stderr)
                self.assertEqual(done.stdout, b"")

    def test_show_lays_the_files_over_each_other_in_order(self):
        conf = os.path.join(self.root, "opt", "tuvo", "conf")
        data = os.path.join(self.root, "var", "opt", "tuvo", "conf")
        os.makedirs(conf)
        os.makedirs(data, exist_ok=True)

        def put(folder, name, body):
            with open(os.path.join(folder, name), "wb") as f:
                f.write((DOC % body).encode("cp932"))

        put(conf, "tuvo_config.xml", '\t<a value="common"/>\r\n\t<b value="common"/>\r\n\t<c value="common"/>\r\n')
        put(conf, "tuvo.rec_config.xml", '\t<b value="config"/>\r\n\t<c value="config"/>\r\n')
        put(data, "tuvo.rec_setting.xml", '\t<c value="設定"/>\r\n')
        self.assertEqual(self.run_tool("encrypt", os.path.join(data, "tuvo.rec_setting.xml")).returncode, 0)
        os.remove(os.path.join(data, "tuvo.rec_setting.xml"))
        put(data, "tuvo.rec_patch.xml", '\t<d value="patch"/>\r\n')
        done = self.run_tool("show", "tuvo.rec")
        self.assertEqual(done.returncode, 0, done.stderr)
        text = done.stdout.decode("cp932", errors="replace")
        for line in ('<a value="common"/>', '<b value="config"/>', '<c value="設定"/>', '<d value="patch"/>'):
            self.assertIn(line, text)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
