#!/usr/bin/python3
"""The event control against the real event log tuvo.eventlog.local: its
event session subscribes with "all", an alarm record sent over it is cast
back and raised as the alarm text.

Usage: event_live_test.py <control tests> <tuvo.eventlog> <eventlog tests folder>
"""
import os
import subprocess
import sys

TESTS, PROGRAM = (os.path.abspath(a) for a in sys.argv[1:3])
from tuvo_testing.eventlog_instance import EventLog, common_config, eventlog_config, free_port, service_list  # noqa: E402

NAME = "tuvo.eventlog.local"


def main():
    port = free_port()
    files = {"tuvo_config.xml": common_config(), "tuvo.discovery_config.xml": service_list({NAME: port}),
             f"{NAME}_config.xml": eventlog_config()}
    instance = EventLog(PROGRAM, NAME, files)
    try:
        env = dict(os.environ, TUVO_EVENT_LOG_PORT=str(port))
        run = subprocess.run([TESTS, "--gtest_filter=*AnAlarmSentToTheEventLogComesBackAsItsCast"], env=env,
                             capture_output=True, text=True, timeout=120)
        print(run.stdout[-4000:], run.stderr[-2000:])
        return 0 if run.returncode == 0 and "[  PASSED  ] 1 test" in run.stdout else 1
    finally:
        instance.stop()


if __name__ == "__main__":
    sys.exit(main())
