#!/usr/bin/python3
"""What polling costs with the main window shown: velt's own CPU time (utime + stime from /proc)
over SECONDS of sampling velt-sim on a pseudo-terminal, for 1, 3 and 8 modules (velt and velt-sim
both given --address 1, 1-3, 1-8), and velt-cli monitor of one module beside it for comparison.
With --floor, also (or only, by --cases) a bare Qt window under the same measurement
(bench/poll/floor.cpp): cases floor-idle, floor-label, floor-table, floor-table2, and the same with
"+serial" (floor-table+serial): what any window's polling costs on this machine.
--strace SECONDS also counts, after each CPU run, velt's context switches per thread and its system
calls per 300 ms tick; --screenshot PREFIX saves what the window shows once settled; --env NAME=VALUE
sets a variable for the program measured (QT_XCB_NO_MITSHM=1, say).
With --memory, one long run of one module instead: velt's anonymous memory (/proc/PID/smaps_rollup,
"Anonymous") once sampling has settled and then every minute, and what it grew by per request.

velt runs on an Xvfb and a private session bus of this script's own, with a fresh home, started
with --start (sampling from launch, as after a click on "开始采样") and without the widget map the
X tests have velt write (VELT_WIDGET_MAP: a JSON dump every 200 ms would be measured too).

    bench/poll/windowcpu.py --velt build/app/velt --sim build/sim/velt-sim --cli build/cli/velt-cli \
        [--seconds 120] [--cases 1,3,8,cli] [--settle 10] [--perf /tmp/velt.perf]
    bench/poll/windowcpu.py --velt build/app/velt --sim build/sim/velt-sim \
        --floor build/bench/poll/velt-bench-floor --cases floor-idle,floor-label,floor-table,floor-table2
    bench/poll/windowcpu.py --velt build/app/velt --sim build/sim/velt-sim --memory 600

Needs Xvfb and dbus-daemon (scripts/setup.sh installs both; --strace needs strace, --perf perf).
Prints the load average beside each figure: on the shared 2-core machine a figure means little
without it.
"""
import argparse
import os
import shutil
import signal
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


def window_env(work, display, bus_address):
    """velt's environment for a measurement: the X server and bus given, a fresh home under `work`,
    and nothing of the X tests' (no widget map, no Wayland)."""
    home = os.path.join(work, "home")
    os.makedirs(home)
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", HOME=home,
               XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               XDG_RUNTIME_DIR=work, LANG="C.UTF-8", DBUS_SESSION_BUS_ADDRESS=bus_address)
    env.pop("VELT_WIDGET_MAP", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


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


class NoSim:
    """The floor cases talk to no module: their ticks count as requests."""

    def __init__(self):
        self.proc = None
        self.t0 = time.monotonic()

    def requests(self):
        return int((time.monotonic() - self.t0) / 0.3)


def run_case(args, case, env, folder, seconds):
    if case.startswith("floor-"):
        sim = NoSim()
        mode, _, extra = case[len("floor-"):].partition("+")
        cmd = [args.floor, "--mode", mode, "--size", args.floor_size] + (["--serial"] if extra == "serial" else [])
        label = "bare Qt window, " + case[len("floor-"):]
    else:
        addresses = {"1": "1", "3": "1-3", "8": "1-8", "cli": "1"}[case]
        sim = Sim(args.sim, addresses, folder)
    if case.startswith("floor-"):
        pass
    elif case == "cli":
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
        if args.screenshot and case != "cli":
            # What the window shows once sampling has settled, to compare before and after a change.
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(proc.pid)], env=env,
                                   capture_output=True, text=True).stdout.split()
            subprocess.run(["import", "-display", env["DISPLAY"], "-window", found[-1] if found else "root",
                            "%s-%s.png" % (args.screenshot, case)], check=False)
            if found:
                print(subprocess.run(["xwininfo", "-display", env["DISPLAY"], "-id", found[-1]], capture_output=True,
                                     text=True).stdout, file=sys.stderr)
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
        if args.strace and case != "cli":
            strace_case(args, case, proc.pid, folder)
    finally:
        stop(proc)
        stop(sim.proc)
    print("%-34s %6.2f s CPU in %5.1f s, %5d requests: %.3f %% of one core, %.0f us a request "
          "(load %s -> %s)" % (label, used, elapsed, requests, 100.0 * used / elapsed,
                               1e6 * used / max(requests, 1), load0, load1), flush=True)
    return mem0, mem1, requests, minutes


def context_switches(pid):
    """Voluntary + involuntary context switches of every thread of `pid`, by thread name."""
    counts = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
        except OSError:
            continue
        name = fields["Name"].strip()
        switches = int(fields["voluntary_ctxt_switches"]) + int(fields["nonvoluntary_ctxt_switches"])
        counts[name] = counts.get(name, 0) + switches
    return counts


def strace_case(args, case, pid, folder):
    """Wake-ups (context switches per thread) and system calls of velt over args.strace seconds,
    per tick of 300 ms. The strace run is separate from the CPU figure: tracing slows every call."""
    before, t0 = context_switches(pid), time.monotonic()
    time.sleep(args.strace)
    after, elapsed = context_switches(pid), time.monotonic() - t0
    ticks = elapsed / 0.3
    for name in sorted(after):
        d = after[name] - before.get(name, 0)
        if d:
            print("    %-20s %6d context switches, %.2f a tick" % (name, d, d / ticks))
    out = os.path.join(folder, "strace-%s.txt" % case)
    tracer = subprocess.Popen(["strace", "-c", "-f", "-o", out, "-p", str(pid)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(args.strace)
    tracer.send_signal(signal.SIGINT)  # strace writes its summary when interrupted
    tracer.wait(30)
    with open(out) as f:
        lines = f.read().splitlines()
    print("    system calls over %d s (%.0f ticks), per tick:" % (args.strace, args.strace / 0.3))
    for line in lines[2:]:
        parts = line.split()
        if len(parts) >= 5 and parts[3].isdigit():
            print("      %-18s %7.2f" % (parts[-1], int(parts[3]) / (args.strace / 0.3)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--velt", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--cli")
    parser.add_argument("--seconds", type=int, default=120)
    parser.add_argument("--settle", type=int, default=10)
    parser.add_argument("--cases", default="1,3,8,cli")
    parser.add_argument("--floor", metavar="PROGRAM", help="velt-bench-floor, for the floor-* cases")
    parser.add_argument("--floor-size", default="854x516", help="the bare window's size (velt's main window's)")
    parser.add_argument("--strace", type=int, metavar="SECONDS",
                        help="after the CPU run, count velt's system calls and wake-ups over SECONDS more")
    parser.add_argument("--screenshot", metavar="PREFIX", help="a screenshot of the screen after settling, PREFIX-<case>.png")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                        help="an environment variable for the program measured (QT_XCB_NO_MITSHM=1, say)")
    parser.add_argument("--perf", metavar="FILE", help="also perf record (dwarf call graphs) velt into FILE-<case>")
    parser.add_argument("--memory", type=int, metavar="SECONDS", help="one run of one module this long, memory")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="velt-windowcpu-")
    xvfb, disp = start_xvfb()
    bus, address = start_bus(work, "private")
    env = window_env(work, disp, address)
    for assignment in args.env:
        name, _, value = assignment.partition("=")
        env[name] = value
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
