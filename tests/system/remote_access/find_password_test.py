#!/usr/bin/python3
"""FIND of the interface "property" is no password oracle in any device
service (tuvo.com.kd-109, tuvo.com.brevlinks for kd-102/-107,
tuvo.com.kd-103 for kd-103/-106), with a system password set: a client on
another host, logged in, finds nothing by a password's value however the
path is spelled (trailing "/", an empty path from the password node itself,
the path through the list), while searches by other values still work and
a logged-in local client may still search by a password.

Each service runs on its sample configuration (sample device password
"kdsample") in a network namespace of the test's own; the remote host
is a second namespace over a veth pair. Requests are literal bytes."""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

from tuvo_testing import netns_peer
from tuvo_testing.service import notify_socket, wait_ready, yescrypt
from tuvo_testing.ssp_raw import Reader
from tuvo_testing.waits import HANG

KD109, BREVLINKS, KD103, REG = (os.path.abspath(p) for p in sys.argv[1:5])
del sys.argv[1:5]
TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
SYSTEM_KEY = "SOFTWARE\\Orvane\\Tuvo"
SECRET = b"kdsample"  # the samples' device password
SYSTEM_PASSWORD = "sys-" + os.urandom(4).hex()

# program, sample folder, the configuration name a property session names
SERVICES = (
    (KD109, "services/com-kd109/sample", "tuvo.com.kd-109"),
    (BREVLINKS, "services/com-brevlinks/sample", "tuvo.com.kd-102"),
    (BREVLINKS, "services/com-brevlinks/sample", "tuvo.com.kd-107"),
    (KD103, "services/com-kd103/sample", "tuvo.com.kd-103"),
    (KD103, "services/com-kd103/sample", "tuvo.com.kd-106"),
)


def sample_port(sample, name):
    with open(os.path.join(TOP, sample, "conf", "tuvo.discovery_config.xml"), encoding="cp932") as f:
        text = f.read()
    return int(re.search(r'<name value="%s"/>.*?<port type="long" value="(\d+)"/>' % re.escape(name), text).group(1))


class Session:
    """One property session on its own connection."""

    def __init__(self, sock, node, login):
        self.sock = sock
        self.reader = Reader(sock)
        start = b'SSP/1.0 START property node="' + node.encode() + b'[0]"'
        if login is not None:
            start += b' loginName="admin" loginPassword="' + login.encode() + b'"'
        self.started = self.ask(start + b"\r\n\r\n")

    def ask(self, request):
        self.sock.sendall(request)
        return self.reader.head()

    def id_of(self, path):
        answer = self.ask(b'SSP/1.0 GET property name="id" path="' + path + b'"\r\n\r\n')
        return int(re.search(rb" id=(-?\d+)", answer).group(1))

    def first_child(self, parent):
        answer = self.ask(b'SSP/1.0 GET property name="childId" pid=%d index=0\r\n\r\n' % parent)
        return int(re.search(rb" childId=(-?\d+)", answer).group(1))

    def find(self, sid, rpath, value):
        answer = self.ask(b"SSP/1.0 FIND property sid=%d rpath=\"%s\" value=\"%s\"\r\n\r\n" % (sid, rpath, value))
        self.assertion = answer
        return int(re.search(rb" id=(-?\d+)", answer).group(1))


class FindPasswordTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.remote = netns_peer.enter_or_skip()

    def start_service(self, program, sample):
        temp = tempfile.TemporaryDirectory(prefix="tuvo-find-")
        self.addCleanup(temp.cleanup)
        root = temp.name
        shutil.copytree(os.path.join(TOP, sample, "conf"), os.path.join(root, "opt/tuvo/conf"))
        # The units are the installation's settings, the shipped files hold none.
        shutil.copytree(os.path.join(TOP, sample, "setting"), os.path.join(root, "var/opt/tuvo/conf"))
        env = dict(os.environ, TUVO_ROOT=root)
        subprocess.run([REG, "set", SYSTEM_KEY, "systemPassword", "string", yescrypt(SYSTEM_PASSWORD)],
                       env=env, check=True, timeout=HANG)
        notify = notify_socket(os.path.join(root, "notify"))
        self.addCleanup(notify.close)
        env["NOTIFY_SOCKET"] = os.path.join(root, "notify")
        process = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def end():
            if process.poll() is None:
                process.kill()
            process.wait()
        self.addCleanup(end)
        self.assertTrue(wait_ready(notify, process))
        return root

    def session(self, sock, node, login=SYSTEM_PASSWORD):
        self.addCleanup(sock.close)
        session = Session(sock, node, login)
        self.assertRegex(session.started, rb"^SSP/1\.0/\d+ OK\.START property")
        return session

    def local(self, port):
        return socket.create_connection(("127.0.0.1", port), timeout=HANG)

    def test_find_gives_no_password_away(self):
        started = {}
        for program, sample, node in SERVICES:
            with self.subTest(service=node):
                if program not in started:
                    started[program] = self.start_service(program, sample)
                port = sample_port(sample, node)
                remote = self.session(self.remote.connect(port, HANG), node)
                unit_list = remote.id_of(b"/unitList")
                unit = remote.id_of(b"/unitList/unit[0]")
                password = remote.id_of(b"/unitList/unit[0]/password")
                self.assertGreater(min(unit_list, unit, password), 0)
                # A search by a value that is no secret answers from anywhere.
                self.assertEqual(remote.find(unit, b"userName", b"admin"), unit)
                for sid, rpath in ((unit, b"password"), (unit, b"password/"), (unit, b"password[0]"),
                                   (password, b""), (password, b"/"), (unit_list, b"unit[0]/password"),
                                   (remote.first_child(unit), b"")):
                    with self.subTest(sid=sid, rpath=rpath):
                        self.assertEqual(remote.find(sid, rpath, SECRET), -1, remote.assertion)

                # A local client with the login may search by a password (its
                # misses count in the hold-back: the session's unit test).
                local = self.session(self.local(port), node)
                self.assertEqual(local.find(unit, b"password/", SECRET), unit)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
