#!/usr/bin/python3
"""tuvo.rec's stop against a device service of literal bytes: every stream
it had started is stopped and logged out before its connection ends (a
session let go at once was cut while pictures could still be on their way,
and the device service recorded a reset); a device service whose
connections are gone holds the stop up for no logout and gives no ERROR.

Every wait ends on the awaited event; its deadline only catches a hang."""
import os
import re
import socket
import tempfile
import threading
import types
import unittest

from tuvo_testing import rec_support as rs
from tuvo_testing import ssp_raw

NODES = ("tuvo.com.kd-109[0]/unit[1]/ch[0]", "tuvo.com.kd-109[0]/unit[2]/ch[0]")


def recorders_xml(nodes):
    entries = "".join(
        '\t\t<recNode type="long" value="%d">\r\n\t\t\t<targetNode value="%s"/>\r\n'
        '\t\t\t<dataType value="jpeg"/>\r\n\t\t\t<contRecFramerate type="long" value="5"/>\r\n'
        '\t\t\t<preRecPeriod type="long" value="0"/>\r\n\t\t\t<preRecFramerate type="long" value="0"/>\r\n'
        "\t\t</recNode>\r\n" % (i, node) for i, node in enumerate(nodes))
    return '\t<recNodeList type="list" class="recNode">\r\n' + entries + "\t</recNodeList>"


class RawDevice:
    """Stands in for the device service: answers START and STOP, ends its
    side on LOGOUT, and notes per connection what came and how it ended."""

    def __init__(self, port):
        self.listener = socket.create_server(("127.0.0.1", int(port)))
        self.lock = threading.Lock()
        self.connections = []  # [commands..., then "<end>" or "<error ...>"]
        self.sockets = []
        self.refusing = False
        self.refused = 0
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                sock, _ = self.listener.accept()
            except OSError:
                return
            with self.lock:
                if self.refusing:
                    self.refused += 1
                    sock.close()
                    continue
                seen = []
                self.connections.append(seen)
                self.sockets.append(sock)
            threading.Thread(target=self.serve, args=(sock, seen), daemon=True).start()

    def serve(self, sock, seen):
        reader = ssp_raw.Reader(sock)
        try:
            while True:
                header, _ = reader.message()
                command = header["command"]
                with self.lock:
                    seen.append(command)
                if command in ("START", "STOP"):
                    sock.sendall(("SSP/1.0 OK.%s %s\r\n\r\n" % (command, header["interface"])).encode())
                elif command == "LOGOUT":
                    sock.shutdown(socket.SHUT_WR)
        except EOFError:
            end = "<end>"
        except OSError as e:
            end = "<error %s>" % e
        with self.lock:
            seen.append(end)

    def seen(self):
        with self.lock:
            return [list(c) for c in self.connections]

    def go_away(self):
        """Every connection ends, and new ones are closed at once."""
        with self.lock:
            self.refusing = True
            for sock in self.sockets:
                sock.shutdown(socket.SHUT_RDWR)

    def close(self):
        self.listener.close()


class RecStopTest(unittest.TestCase):
    def setUp(self):
        temp = tempfile.TemporaryDirectory(prefix="tuvo-rec-stop-")
        self.addCleanup(temp.cleanup)
        self.root = temp.name
        device_port, rec_port = rs.free_port(), rs.free_port()
        no_kdsim = types.SimpleNamespace(by_sample={}, password="unused")
        rs.install_configuration(self.root, no_kdsim, device_port, rec_port)
        conf = os.path.join(self.root, "opt/tuvo/conf/tuvo.rec_config.xml")
        with open(conf, "rb") as f:
            text = f.read().decode("cp932")
        text = re.sub(r"\t<recNodeList .*?</recNodeList>", lambda _: recorders_xml(NODES), text, flags=re.S)
        with open(conf, "wb") as f:
            f.write(text.encode("cp932"))
        self.device = RawDevice(device_port)
        self.addCleanup(self.device.close)
        self.rec = rs.Service(rs.REC, self.root, "rec")
        self.addCleanup(self.rec.stop)
        self.assertTrue(self.rec.ready(), "tuvo.rec did not start")
        # A request after the START (its "/rec" flag, a KEEP) comes only once
        # the session has taken the answer: the stream runs.
        rs.wait_for("a running stream for each recorder", lambda: sum(
            1 for c in self.device.seen() if c[:1] == ["START"] and len(c) >= 2) >= len(NODES))

    def errors(self):
        return [line for line in rs.log_text(self.root, "tuvo.rec").splitlines() if "[ERROR]" in line]

    def test_every_stream_is_stopped_and_logged_out_before_its_connection_ends(self):
        self.assertEqual(self.rec.stop(), 0)
        # The device's side reads each end on its own thread.
        rs.wait_for("the end of every connection", lambda: all(
            c[-1].startswith("<") for c in self.device.seen()))
        for seen in self.device.seen():
            self.assertEqual(seen[0], "START", seen)
            self.assertEqual(seen[-1], "<end>", seen)
            self.assertEqual([c for c in seen if c in ("STOP", "LOGOUT")], ["STOP", "LOGOUT"], seen)
            self.assertEqual(seen[-2], "LOGOUT", "nothing after the logout: %s" % seen)
        self.assertEqual(self.errors(), [])

    def test_a_device_service_gone_before_the_stop_holds_it_up_for_no_logout(self):
        self.device.go_away()
        # Each session has seen its close once it has tried to connect again.
        rs.wait_for("a new connection of every session", lambda: self.device.refused >= len(NODES))
        self.assertEqual(self.rec.stop(), 0)
        self.assertEqual([e for e in self.errors() if "ExitTarget" in e], [])


if __name__ == "__main__":
    unittest.main()
