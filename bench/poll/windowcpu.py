#!/usr/bin/python3
"""What polling costs with the main window shown: velt's own CPU time (utime + stime from /proc)
over SECONDS of sampling velt-sim on a pseudo-terminal, for 1, 3 and 8 modules (velt and velt-sim
both given --address 1, 1-3, 1-8), and velt-cli monitor of one module beside it for comparison.
With --memory, one long run of one module instead: velt's anonymous memory (/proc/PID/smaps_rollup,
"Anonymous") once sampling has settled and then every minute, and what it grew by per request.

velt runs on an Xvfb and a private session bus of this script's own, with a fresh home, started
with --start (sampling from launch, as after a click on "开始采样") and without the widget map the
X tests have velt write (VELT_WIDGET_MAP: a JSON dump every 200 ms would be measured too).

    bench/poll/windowcpu.py --velt build/app/velt --sim build/sim/velt-sim --cli build/cli/velt-cli \
        [--seconds 120] [--cases 1,3,8,cli] [--settle 10] [--perf /tmp/velt.perf]
    bench/poll/windowcpu.py --velt build/app/velt --sim build/sim/velt-sim --memory 600

Needs Xvfb and dbus-daemon (scripts/setup.sh installs both). Prints the load average beside each
figure: on the shared 2-core machine a figure means little without it.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from startup import start_bus, start_xvfb  # noqa: E402


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime + stime


def anonymous_kb(pid):
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            if line.startswith("Anonymous:"):
                return int(line.split()[1])
    return None


def load_average():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def stop(proc):
    if proc and proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Sim:
    """velt-sim on a pseudo-terminal with the modules of `addresses`, keeping a tally file."""

    def __init__(self, sim, addresses, folder):
        self.stats = os.path.join(folder, "sim-stats")
        self.out = open(os.path.join(folder, "sim.out"), "w+")
        self.proc = subprocess.Popen([sim, "--pty", "--quiet", "--stats", self.stats, "--address", addresses],
                                     stdout=self.out, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 20
        self.device = None
        while time.monotonic() < deadline and not self.device:
            self.out.seek(0)
            for line in self.out.read().splitlines():
                if line.startswith("PTY "):
                    self.device = line[4:].strip()
            if self.proc.poll() is not None:
                break
            time.sleep(0.02)
        if not self.device:
            stop(self.proc)
            sys.exit("velt-sim printed no device line")

    def requests(self):
        """Requests the modules have answered so far (all addresses together)."""
        total = 0
        try:
            with open(self.stats) as f:
                for line in f:
                    key, _, value = line.strip().partition("=")
                    if key.endswith("answers_intact"):
                        total += int(value)
        except OSError:
            pass
        return total


def run_case(args, case, env, folder, seconds):
    addresses = {"1": "1", "3": "1-3", "8": "1-8", "cli": "1"}[case]
    sim = Sim(args.sim, addresses, folder)
    if case == "cli":
        cmd = [args.cli, "--port", sim.device, "--baud", "9600", "--parity", "none", "--address", "1", "monitor"]
        label = "velt-cli monitor, 1 module"
    else:
        cmd = [args.velt, "--port", "COM1=" + sim.device, "--com", "1", "--baud", "9600", "--parity", "none",
               "--address", addresses, "--start", "--lang", "zh"]
        label = "velt window, %s module%s" % (case, "" if case == "1" else "s")
    log = open(os.path.join(folder, "%s.log" % case), "w")
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL if case == "cli" else log,
                            stderr=subprocess.STDOUT)
    try:
        time.sleep(args.settle)  # start-up, the first ticks' configuration reads
        if proc.poll() is not None or sim.requests() == 0:
            sys.exit("%s: no answers after %d s (exit %s); see %s" % (label, args.settle, proc.poll(), folder))
        cpu0, req0, load0, mem0 = cpu_seconds(proc.pid), sim.requests(), load_average(), anonymous_kb(proc.pid)
        t0 = time.monotonic()
        perf = None
        if args.perf and case != "cli":
            # Call graphs of velt over the same seconds (perf's own cost falls on its process).
            perf = subprocess.Popen(["perf", "record", "--call-graph", "dwarf,16384", "-q", "-o", "%s-%s" % (args.perf, case), "-p",
                                     str(proc.pid), "--", "sleep", str(seconds)], stdout=subprocess.DEVNULL)
        minutes = []
        while time.monotonic() - t0 < seconds:
            time.sleep(min(60.0, seconds - (time.monotonic() - t0)))
            minutes.append((time.monotonic() - t0, anonymous_kb(proc.pid), sim.requests() - req0))
        elapsed = time.monotonic() - t0
        used = cpu_seconds(proc.pid) - cpu0
        requests = sim.requests() - req0
        load1 = load_average()
        mem1 = anonymous_kb(proc.pid)
        if perf:
            perf.wait()
    finally:
        stop(proc)
        stop(sim.proc)
    print("%-28s %6.2f s CPU in %5.1f s, %5d requests: %.3f %% of one core, %.0f us a request "
          "(load %s -> %s)" % (label, used, elapsed, requests, 100.0 * used / elapsed,
                               1e6 * used / max(requests, 1), load0, load1), flush=True)
    return mem0, mem1, requests, minutes


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--velt", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--cli")
    parser.add_argument("--seconds", type=int, default=120)
    parser.add_argument("--settle", type=int, default=10)
    parser.add_argument("--cases", default="1,3,8,cli")
    parser.add_argument("--perf", metavar="FILE", help="also perf record (dwarf call graphs) velt into FILE-<case>")
    parser.add_argument("--memory", type=int, metavar="SECONDS", help="one run of one module this long, memory")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="velt-windowcpu-")
    xvfb, disp = start_xvfb()
    bus, address = start_bus(work, "private")
    home = os.path.join(work, "home")
    os.makedirs(home)
    env = dict(os.environ, DISPLAY=disp, QT_QPA_PLATFORM="xcb", HOME=home,
               XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               XDG_RUNTIME_DIR=work, LANG="C.UTF-8", DBUS_SESSION_BUS_ADDRESS=address)
    env.pop("VELT_WIDGET_MAP", None)
    env.pop("WAYLAND_DISPLAY", None)
    try:
        if args.memory:
            mem0, mem1, requests, minutes = run_case(args, "1", env, work, args.memory)
            print("anonymous memory: %d kB after settling, %d kB after %d s (%+d kB, %.1f bytes a request)"
                  % (mem0, mem1, args.memory, mem1 - mem0, 1024.0 * (mem1 - mem0) / max(requests, 1)))
            for t, kb, req in minutes:
                print("  %5.0f s: %d kB (%+d kB), %d requests" % (t, kb, kb - mem0, req))
            return
        for case in args.cases.split(","):
            if case == "cli" and not args.cli:
                continue
            run_case(args, case, env, work, args.seconds)
    finally:
        stop(bus)
        stop(xvfb)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
