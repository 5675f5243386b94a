#!/usr/bin/python3
"""tuvo.user (program Wexa) spoken to in raw SSP: authorization against
entries whose text passwords the first start hashed into the setting file
(and against those hashes after a restart), the case of the command, empty
names and passwords, two entries of one name, the answers of START, STOP and
other commands, failed checks slowed down per connection and name, names
logged without control bytes and passwords never logged, and a service
without users."""
import glob
import os
import subprocess
import sys
import unittest

PROGRAM = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "Wexa"
CONF_TOOL = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "tuvo-conf"
REG_TOOL = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "tuvo-reg"
from tuvo_testing.service import ServiceInstance
from tuvo_testing.waits import HANG, wait_for

INTERFACE = "control.user"
NODE = "tuvo.user[0]/user"
USERS = [("admin", "s3cret-管理"), ("op", "one-pw"), ("op", "two-pw"), ("guest", "guest-pw")]
# The first pause after failed checks, lengthened from its 1 s through the
# program's setting: the check made right after the third failure must fall
# into it however busy the machine is.
PAUSE_MS = 10000


def doc(body):
    return f'<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n{body}</values>\r\n'


def files(users):
    entries = "".join(f'\t\t<user><name value="{n}"/><password value="{p}"/><right value="all"/></user>\r\n'
                      for n, p in users)

    def make(port):
        return {
            "opt/tuvo/conf/tuvo_config.xml": doc('\t<unit><groupNum type="long" value="0"/></unit>\r\n'),
            "opt/tuvo/conf/tuvo.discovery_config.xml": doc(
                '\t<serviceList type="list"><_service><name value="tuvo.user"/><group type="long" value="0"/>'
                f'<ip value="127.0.0.1"/><port type="long" value="{port}"/></_service></serviceList>\r\n'),
            "opt/tuvo/conf/tuvo.user_config.xml": doc(
                '\t<_class><user><name value=""/><password value=""/><right value=""/></user></_class>\r\n'
                f'\t<userList type="list" class="user">\r\n{entries}\t</userList>\r\n'),
        }
    return make


class UserServiceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = ServiceInstance(PROGRAM, files(USERS), expect_ready=None, prefix="tuvo-user-")
        subprocess.run([REG_TOOL, "set", "SOFTWARE\\Orvane\\Tuvo\\Wexa\\conf", "WexaObjectUserCtrl.firstPause",
                        "dword", str(PAUSE_MS)], env=cls.service.env, check=True, timeout=HANG)
        cls.service.start()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def session(self):
        link = self.service.connect()
        self.addCleanup(link.close)
        header, _ = link.ask("START", INTERFACE, node=NODE)
        self.assertEqual((header["command"], header["interface"]), ("OK.START", INTERFACE))
        return link

    def authorize(self, link, name, password, command="authorization"):
        header, _ = link.ask("EXECUTE", INTERFACE, command=command, name=name, password=password)
        self.assertEqual((header["interface"], header.get("name")), (INTERFACE, command),
                         "the answer names the command, not the user")
        self.assertNotIn("password", header["param"])
        return header["command"]

    def test_a_answers_against_hashed_entries(self):
        link = self.session()
        # Three failures pause a connection: the successes come first.
        cases = [("guest", "guest-pw", "authorization", "OK.EXECUTE"),
                 ("admin", "s3cret-管理", "authorization", "OK.EXECUTE"),
                 ("op", "one-pw", "authorization", "OK.EXECUTE"),
                 ("op", "two-pw", "authorization", "OK.EXECUTE"),
                 ("admin", "s3cret-管理", "Authorization", "ERROR.EXECUTE"),
                 ("admin", "s3cret-管理", "AUTHORIZATION", "ERROR.EXECUTE"),
                 ("ADMIN", "s3cret-管理", "authorization", "ERROR.EXECUTE"),
                 ("guest", "", "authorization", "ERROR.EXECUTE"),
                 ("", "guest-pw", "authorization", "ERROR.EXECUTE")]
        for name, password, command, answer in cases:
            with self.subTest(name=name, command=command):
                self.assertEqual(self.authorize(link, name, password, command), answer)
        # The setting file is written enciphered; the tool shows its XML.
        setting = subprocess.run([CONF_TOOL, "decrypt", os.path.join(self.service.data, "conf", "tuvo.user_setting.cfg")],
                                 capture_output=True, check=True, timeout=HANG).stdout.decode("cp932")
        self.assertEqual(setting.count('"$y$'), len(USERS), "every text password is stored hashed")
        for _, password in USERS:
            self.assertNotIn(f'"{password}"', setting)
        self.assertEqual(glob.glob(os.path.join(self.service.data, "conf", "tuvo.user_setting_back.*")), [])

    def test_b_start_stop_and_other_commands(self):
        link = self.session()
        header, _ = link.ask("STOP", INTERFACE)
        self.assertEqual(header["command"], "OK.STOP")
        link = self.session()
        header, _ = link.ask("GET", INTERFACE, name="x")
        self.assertEqual((header["command"], header["interface"]), ("NOP", INTERFACE))
        link.sock.sendall(b"SSP/1.0 START control.user node=\"tuvo.user[0]/other\"\r\n\r\n")
        self.assertEqual(link.reader.message()[0]["command"], "ERROR.START")

    def test_c_failed_checks_slow_down(self):
        guesser = self.session()
        for guess in ("a", "b", "c"):
            self.assertEqual(self.authorize(guesser, "guest", guess), "ERROR.EXECUTE")
        self.assertEqual(self.authorize(guesser, "guest", "guest-pw"), "ERROR.EXECUTE", "paused: not even checked")
        other = self.session()
        self.assertEqual(self.authorize(other, "admin", "s3cret-管理"), "OK.EXECUTE")
        wait_for("the pause's end", lambda: self.authorize(guesser, "guest", "guest-pw") == "OK.EXECUTE", step=0.2)

    def test_d_log_shows_names_safely_and_no_password(self):
        link = self.session()
        self.assertEqual(self.authorize(link, "evil\r\n[FATAL]\tforged", "zzz-secret"), "ERROR.EXECUTE")
        self.assertEqual(self.authorize(link, "op", "one-pw"), "OK.EXECUTE")
        wait_for("the success record", lambda: "Authorization Success(op)" in self.service.log_text())
        log = self.service.log_text()
        self.assertIn("AuthorizationError(evil[FATAL]forged)", log)
        # Each with a "-", which base64 never writes: the log also holds
        # random base64 (a name too long to show), where a short word
        # turns up by chance.
        for secret in ("zzz-secret", "one-pw", "s3cret-", "guest-pw"):
            self.assertNotIn(secret, log.replace("Success(op)", ""))

    def test_d_log_keeps_utf8_names_and_escapes_other_bytes(self):
        link = self.session()
        # Bytes that are no UTF-8, sent as they are.
        link.sock.sendall(b'SSP/1.0 EXECUTE control.user command="authorization" name="\x80odd\xe3\x81" '
                          b'password="x"\r\n\r\n')
        self.assertEqual(link.reader.message()[0]["command"], "ERROR.EXECUTE")
        self.assertEqual(self.authorize(link, "受付カメラ係", "x"), "ERROR.EXECUTE")
        folder = os.path.join(self.service.data, "log")

        def log():
            text = ""
            for name in sorted(n for n in os.listdir(folder) if n.endswith(".log")):
                with open(os.path.join(folder, name), "rb") as f:
                    text += f.read().decode("utf-8")  # strict: the log is UTF-8 throughout
            return text
        wait_for("a Japanese name, readable", lambda: "AuthorizationError(受付カメラ係)" in log())
        self.assertIn("AuthorizationError(\\x80odd\\xE3\\x81)", log())

    def test_d_property_reads_never_show_passwords(self):
        link = self.service.connect()
        self.addCleanup(link.close)
        self.assertEqual(link.ask("START", "property", node="tuvo.user[0]")[0]["command"], "OK.START")
        for index in range(len(USERS)):
            header, _ = link.ask("GET", "property", name="value", path=f"/userList/user[{index}]/password")
            self.assertEqual((header["command"], header.get("value")), ("OK.GET", ""))
            header, _ = link.ask("GET", "property", name="value", path=f"/userList/user[{index}]/name")
            self.assertEqual(header.get("value"), USERS[index][0], "positions kept")
        header, payload = link.ask("GETALL", "property")
        self.assertEqual(header["command"], "OK.GETALL")
        self.assertNotIn(b"$y$", payload)

    def test_e_restart_checks_against_the_saved_hashes(self):
        self.service.stop_process()
        self.service.start()
        link = self.session()
        self.assertEqual(self.authorize(link, "admin", "s3cret-管理"), "OK.EXECUTE")
        self.assertEqual(self.authorize(link, "admin", "wrong"), "ERROR.EXECUTE")
        self.assertNotIn("text passwords hashed", self.service.log_text().split("Service Stop")[-1])


class StartTest(unittest.TestCase):
    def test_a_start_that_cannot_serve_fails_the_program(self):
        def low_port(port):
            made = files(USERS)(port)
            made["opt/tuvo/conf/tuvo.discovery_config.xml"] = made["opt/tuvo/conf/tuvo.discovery_config.xml"].replace(
                f'value="{port}"', 'value="1023"')
            return made
        service = ServiceInstance(PROGRAM, low_port, expect_ready=False, prefix="tuvo-user-")
        try:
            self.assertEqual(service.process.wait(timeout=HANG), 255)
            self.assertIn("settingPort error", service.log_text())
        finally:
            service.stop()


    def test_b_without_users_control_user_is_not_served(self):
        service = ServiceInstance(PROGRAM, files([]), prefix="tuvo-user-")
        try:
            link = service.connect()
            header, _ = link.ask("START", INTERFACE, node=NODE)
            self.assertEqual(header["command"], "ERROR.START")
            link.close()
        finally:
            self.assertEqual(service.stop(), 0)


if __name__ == "__main__":
    unittest.main()
