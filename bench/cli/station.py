#!/usr/bin/python3
"""velt-cli monitor as a station over several compressed days: 8 modules on one velt-sim line,
daily files with --keep-days, metrics scraped every few seconds. The wall clock runs fast under
libfaketime (the sampling's timers stay real), so days turn over in minutes. Prints a line per
probe: real seconds, fake day and time, velt-cli's resident memory, its open file descriptors,
threads, the daily files in the folder and the rows written.

    bench/cli/station.py BUILD_DIR [--minutes 6] [--speed 720] [--keep-days 2]
"""
import argparse
import glob
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request


def status_field(pid, name):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    return -1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--minutes", type=float, default=6.0)
    parser.add_argument("--speed", type=int, default=720)
    parser.add_argument("--keep-days", type=int, default=2)
    parser.add_argument("--probe", type=float, default=10.0)
    parser.add_argument("--port", type=int, default=19105)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="velt-station-")
    sim = subprocess.Popen([os.path.join(args.build, "sim/velt-sim"), "--pty", "--quiet", "--address", "1-8"],
                           stdout=subprocess.PIPE, text=True)
    device = None
    while device is None:
        line = sim.stdout.readline()
        if not line:
            sys.exit("velt-sim printed no device")
        m = re.search(r"PTY (\S+)", line)
        if m:
            device = m.group(1)
    env = dict(os.environ, TZ="UTC", FAKETIME_DONT_FAKE_MONOTONIC="1")
    cli = subprocess.Popen(["faketime", "-f", "@2026-12-17 00:00:00 x%d" % args.speed,
                            os.path.join(args.build, "cli/velt-cli"), "--port", device, "--address", "1-8", "monitor",
                            "--alarms", "--record-dir", work, "--keep-days", str(args.keep_days),
                            "--metrics", str(args.port)],
                           env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    start = time.monotonic()
    pid = None
    print("real_s  fake_time            rss_kB  fds  threads  files  rows_total  cpu_s")
    try:
        while time.monotonic() - start < args.minutes * 60:
            time.sleep(args.probe)
            # faketime runs velt-cli as its child.
            with open("/proc/%d/task/%d/children" % (cli.pid, cli.pid)) as f:
                pid = int(f.read().split()[0])
            rss = status_field(pid, "VmRSS")
            threads = status_field(pid, "Threads")
            fds = len(os.listdir("/proc/%d/fd" % pid))
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
            files = sorted(os.path.basename(p) for p in glob.glob(os.path.join(work, "velt-*.csv")))
            rows = 0
            for p in glob.glob(os.path.join(work, "velt-*[0-9].csv")):
                with open(p, "rb") as f:
                    rows += f.read().count(b"\r\n") - 1
            with urllib.request.urlopen("http://127.0.0.1:%d/metrics" % args.port, timeout=5) as reply:
                reply.read()
            days = sorted({re.search(r"(\d{4}-\d\d-\d\d)", n).group(1) for n in files})
            print("%6.0f  %-19s  %6d  %3d  %7d  %5d  %10d  %5.1f  days %s" % (
                time.monotonic() - start, time.strftime("%Y-%m-%d %H:%M", time.gmtime(
                    1797465600 + (time.monotonic() - start) * args.speed)), rss, fds, threads, len(files), rows, cpu,
                ",".join(days)), flush=True)
    finally:
        # faketime does not pass signals on: velt-cli itself is stopped.
        os.kill(pid if pid else cli.pid, signal.SIGTERM)
        err = cli.communicate(timeout=20)[1]
        sim.send_signal(signal.SIGTERM)
        sim.wait(timeout=20)
        deleted = err.count("deleted ")
        print("velt-cli exit %d; %d files deleted by --keep-days; folder %s" % (cli.returncode, deleted, work))


if __name__ == "__main__":
    main()
