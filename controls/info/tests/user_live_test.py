#!/usr/bin/python3
"""The information control against the real tuvo.user (program Wexa): the
user list read over a property session (passwords, which the service keeps
hashed, never come back), the rights text, and password checks that the
service answers. A second service with one user shows that a shorter list
replaces the longer one.

Usage: user_live_test.py <control tests> <Wexa> <ssp_raw folder>
"""
import os
import subprocess
import sys

TESTS, PROGRAM = (os.path.abspath(a) for a in sys.argv[1:3])
from tuvo_testing.service import ServiceInstance


def doc(body):
    return f'<?xml version="1.0" encoding="Shift_JIS"?>\r\n<values>\r\n{body}</values>\r\n'


def files(users):
    entries = "".join(
        f'<user><name value="{n}"/><password value="{p}"/><live type="bool" value="{a}"/>'
        f'<play type="bool" value="{b}"/><setup type="bool" value="{c}"/></user>' for n, p, a, b, c in users)

    def make(port):
        return {
            "opt/tuvo/conf/tuvo_config.xml": doc('<unit><groupNum type="long" value="0"/></unit>'),
            "opt/tuvo/conf/tuvo.discovery_config.xml": doc(
                '<serviceList type="list"><_service><name value="tuvo.user"/><group type="long" value="0"/>'
                f'<ip value="127.0.0.1"/><port type="long" value="{port}"/></_service></serviceList>'),
            "opt/tuvo/conf/tuvo.user_config.xml": doc(
                '<_class><user><name value=""/><password value=""/><live type="bool" value="false"/>'
                '<play type="bool" value="false"/><setup type="bool" value="false"/></user></_class>'
                f'<userList type="list" class="user">{entries}</userList>'),
        }
    return make


def main():
    two = ServiceInstance(PROGRAM, files([("admin", "s3cret", "true", "true", "false"),
                                          ("op, night", "pw,2", "false", "true", "true")]), prefix="tuvo-info-")
    one = None
    try:
        one = ServiceInstance(PROGRAM, files([("solo", "x", "true", "true", "true")]), prefix="tuvo-info-")
        env = dict(os.environ, TUVO_INFO_USER_PORT=str(two.port), TUVO_INFO_USER_PORT_ONE=str(one.port))
        run = subprocess.run([TESTS, "--gtest_filter=QelInfoUserLiveTest.*"], env=env, capture_output=True,
                             text=True, timeout=120)
        print(run.stdout[-4000:], run.stderr[-2000:])
        if run.returncode != 0 or "[  PASSED  ] 1 test" not in run.stdout:
            return 1
        return 0
    finally:
        two.stop()
        if one is not None:
            one.stop()


if __name__ == "__main__":
    sys.exit(main())
