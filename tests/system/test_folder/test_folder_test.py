"""The test folder of a build tree at the start of a ctest run.

1. The cleaning step on a folder of the test's own: emptied when no process
   has it as its TMPDIR, kept (without a word) while one does.
2. A listing of this tree's tests while they run (`ctest --show-only`, as
   scripts/test's root check makes) leaves the files of the running tests,
   this one's among them, where they are.

usage: test_folder_test.py CLEAN_TEST_TMP BUILD"""
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

CLEAN, BUILD = sys.argv[1:3]
del sys.argv[1:3]
HANG = 120  # only catches a tool that never ends


def clean(folder):
    run = subprocess.run(["/usr/bin/python3", CLEAN, str(folder)], capture_output=True, text=True, timeout=HANG,
                         check=True)
    return run.stdout + run.stderr


class TestFolderTest(unittest.TestCase):
    def test_cleaning_waits_for_the_tests_of_another_run(self):
        folder = pathlib.Path(tempfile.mkdtemp(prefix="test-folder-"))
        left = folder / "left" / "file"
        for user, kept in ((None, False), ("a test of another run", True), (None, False)):
            with self.subTest(user=user):
                left.parent.mkdir(parents=True, exist_ok=True)
                left.write_text("x")
                test = None
                if user:
                    test = subprocess.Popen(["/usr/bin/python3", "-c", "import sys; sys.stdin.read()"],
                                            stdin=subprocess.PIPE, env=dict(os.environ, TMPDIR=str(folder)))
                try:
                    said = clean(folder)
                finally:
                    if test:
                        test.stdin.close()
                        test.wait(timeout=HANG)
                self.assertEqual(left.exists(), kept)
                self.assertTrue(folder.is_dir(), "the folder itself is there for the run")
                # ctest puts anything the step says in front of a listing's JSON.
                self.assertEqual(said, "")

    def test_a_listing_while_tests_run_keeps_their_files(self):
        mine = pathlib.Path(tempfile.mkdtemp(prefix="listed-")) / "file"
        mine.write_text("x")
        root = pathlib.Path(os.environ["TUVO_ROOT"]) / "file"
        root.parent.mkdir(parents=True, exist_ok=True)
        root.write_text("x")
        listing = subprocess.run(["ctest", "--test-dir", BUILD, "--show-only=json-v1"], capture_output=True,
                                 timeout=HANG)
        self.assertEqual(listing.returncode, 0, listing.stderr)
        # The listing is read as JSON (scripts/lib/check_test_roots.py): the
        # cleaning's word on the kept folder must not be part of it.
        self.assertIn("tests", json.loads(listing.stdout))
        self.assertTrue(mine.exists(), "a temporary file of a running test was removed")
        self.assertTrue(root.exists(), "the root of a running test was removed")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
