#!/usr/bin/python3
"""tuvo.export.avi writing onto a volume that fills up during the export (a
small tmpfs in a mount namespace of the test's own): the client is told the
export failed, no part of the file is left behind, and the next export to
a folder with room succeeds. Same services and recording as
export_avi_test.py.

usage: export_full_disk_test.py TUVO_EXPORT_AVI TUVO_PLAY FIXTURE_WRITER TUVO_REG"""
import ctypes
import os
import subprocess
import sys
import unittest

import export_avi_test as base  # noqa: E402  (takes the program arguments)

CLONE_NEWNS = 0x00020000
VOLUME_KIB = 96  # a few pictures' worth: the export runs out of room midway


def enter_mount_namespace():
    """A mount namespace of this process's own, its mounts private, so that
    a tmpfs mounted here is seen by the services it starts and nowhere else."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNS) != 0:
        raise unittest.SkipTest("cannot make a mount namespace: " + os.strerror(ctypes.get_errno()))
    subprocess.run(["mount", "--make-rprivate", "/"], check=True, timeout=base.HANG)


class ExportFullDiskTest(unittest.TestCase):
    connect = base.ExportAviTest.connect
    ask = base.ExportAviTest.ask
    export_params = staticmethod(base.ExportAviTest.export_params)
    export_request = base.ExportAviTest.export_request
    avi_files = base.ExportAviTest.avi_files
    start_play = base.ExportAviTest.__dict__["start_play"]
    start_export = base.ExportAviTest.__dict__["start_export"]
    common_config = staticmethod(base.ExportAviTest.common_config)
    service_list = staticmethod(base.ExportAviTest.service_list)

    @classmethod
    def setUpClass(cls):
        enter_mount_namespace()
        base.ExportAviTest.setUpClass.__func__(cls)
        cls.small = os.path.join(cls.extra_root, "small")
        os.makedirs(cls.small)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dk" % VOLUME_KIB, "tuvo-export-full", cls.small],
                       check=True, timeout=base.HANG)

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["umount", "-l", cls.small], timeout=base.HANG)
        base.ExportAviTest.tearDownClass.__func__(cls)

    @staticmethod
    def reports_until(conn, done):
        """The REPORTs from now until done(reports) holds."""
        _, reader, reports = conn
        while not reports or not done(reports):
            header, _ = reader.message()
            if header["command"] == "REPORT":
                reports.append(header)
        taken = list(reports)
        reports.clear()
        return taken

    def test_a_volume_that_fills_up_leaves_no_file_and_the_service_works_on(self):
        conn = self.connect()
        self.assertEqual(self.export_request(conn, base.T0, base.T0 + 11950, path=self.small), "OK.EXECUTE")
        # The end of a failed export is told with its cause, and only once
        # nothing of the file is left; the volume filled up only when the
        # last picture had been taken, so rate 100 alone does not tell it.
        last = self.reports_until(conn, lambda reports: "error" in reports[-1])[-1]
        self.assertEqual((last["rate"], last["period"], last["error"]), ("100", "0", "addFrame error"))
        self.assertEqual(os.listdir(self.small), [], "no half file")
        log = base.read_logs(self.export)
        self.assertIn("addFrame error", log)
        # The service works on: the same export where there is room.
        room = os.path.join(self.extra_root, "room")
        self.assertEqual(self.export_request(conn, base.T0, base.T0 + 3000, path=room), "OK.EXECUTE")
        reports = self.reports_until(conn, lambda reports: sum(r["rate"] == "100" for r in reports) == 2)
        self.assertFalse(any("error" in r for r in reports), "a written file is no failure")
        self.assertEqual(len(self.avi_files(room)), 1)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
