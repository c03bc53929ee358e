#!/usr/bin/python3
"""What the alarm log costs while velt samples: velt's own CPU time over a minute of sampling
velt-sim (whose warm channels stand in alarm), with the main window alone and with the alarm log
("报警记录") open beside it, on an Xvfb of its own, clicked as a person would (tests/e2e/xui.py).

    VELT_BIN=build/app/velt VELT_SIM=build/sim/velt-sim bench/poll/alarmlogcpu.py [--seconds 60]

Needs Xvfb and xdotool (scripts/setup.sh installs both).
"""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import xui  # noqa: E402


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks  # utime + stime


def measure(seconds, open_log):
    with xui.Session() as s:
        s.click(s.wait_widget("1004"))
        s.wait_for(lambda m: (s.find("1063", m) or {}).get("text", ""), "an alarm in the alarm line", timeout=60)
        if open_log:
            s.click(s.wait_widget("1064"))
            s.wait_widget("alarmList", window="报警记录")
        time.sleep(5)  # settle
        pid = s._velt.pid
        start = cpu_seconds(pid)
        time.sleep(seconds)
        used = cpu_seconds(pid) - start
        rows = (s.find("alarmList", window="报警记录") or {}).get("rows") if open_log else None
    return used, rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=int, default=60)
    args = parser.parse_args()
    for open_log in (False, True):
        used, rows = measure(args.seconds, open_log)
        label = "alarm log open (%s rows)" % rows if open_log else "main window alone"
        print("%-32s %.2f s CPU in %d s: %.2f %% of one core" % (label, used, args.seconds, 100.0 * used / args.seconds))


if __name__ == "__main__":
    main()
