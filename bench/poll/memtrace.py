#!/usr/bin/python3
"""Where velt's memory grows while it polls: heaptrack attached to a settled velt.

Starts velt-sim on a pseudo-terminal and the real velt with its window on an Xvfb and a private
session bus (as bench/poll/windowcpu.py does: fresh home, --start, one module at 9600 baud), lets
it settle for --settle seconds, then attaches heaptrack to it (heaptrack -p, through gdb) and
records every allocation for SECONDS. velt is then stopped by its pid without running any clean-up,
so what heaptrack calls "leaked" is exactly what was allocated after the attach and still held at
the end: the growth, by call stack. Prints the requests answered, velt's anonymous memory at the
attach and at the end, and the largest such call stacks (heaptrack_print --print-leaks).

    bench/poll/memtrace.py --velt build/app/velt --sim build/sim/velt-sim [--seconds 600]
                           [--settle 60] [--out /tmp/velt-growth.zst]

Needs heaptrack and gdb besides what windowcpu.py needs. Attaching stops velt for a moment, and
heaptrack's own bookkeeping is in velt's process: read the memory figures with that in mind; the
call stacks are what this script is for.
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
from windowcpu import Sim, anonymous_kb, load_average, stop, window_env  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--velt", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--seconds", type=int, default=600)
    parser.add_argument("--settle", type=int, default=60)
    parser.add_argument("--out", default=None, help="keep heaptrack's data file here")
    parser.add_argument("--stacks", type=int, default=12, help="call stacks to print")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="velt-memtrace-")
    os.chmod(work, 0o700)
    xvfb, disp = start_xvfb()
    bus, address = start_bus(work, "private")
    env = window_env(work, disp, address)
    sim = velt = tracer = None
    data = os.path.join(work, "growth")
    try:
        sim = Sim(args.sim, "1", work)
        velt = subprocess.Popen([args.velt, "--port", "COM1=" + sim.device, "--com", "1", "--baud", "9600",
                                 "--parity", "none", "--address", "1", "--start", "--lang", "zh"],
                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(args.settle)
        if velt.poll() is not None or sim.requests() == 0:
            sys.exit("velt is not polling after %d s (exit %s)" % (args.settle, velt.poll()))
        tracer = subprocess.Popen(["heaptrack", "-o", data, "-p", str(velt.pid)],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        # heaptrack says when it is attached; the count starts from there.
        deadline = time.monotonic() + 120
        for line in tracer.stdout:
            if "injection finished" in line or time.monotonic() > deadline:
                break
        req0, mem0, load0 = sim.requests(), anonymous_kb(velt.pid), load_average()
        time.sleep(args.seconds)
        req1, mem1, load1 = sim.requests(), anonymous_kb(velt.pid), load_average()
        velt.kill()  # no clean-up: what is still held is what grew
        velt.wait()
        tracer.communicate(timeout=300)
        files = [f for f in os.listdir(work) if f.startswith("growth")]
        if not files:
            sys.exit("heaptrack wrote no data")
        path = os.path.join(work, files[0])
        if args.out:
            shutil.copy(path, args.out)
        requests = req1 - req0
        print("%d s traced, %d requests (load %s -> %s); anonymous memory %d kB -> %d kB (%+d kB, %.1f bytes a "
              "request, heaptrack's own included)" % (args.seconds, requests, load0, load1, mem0, mem1, mem1 - mem0,
                                                     1024.0 * (mem1 - mem0) / max(requests, 1)), flush=True)
        report = subprocess.run(["heaptrack_print", "--print-leaks", "1", "--print-peaks", "0", "--print-allocators",
                                 "0", "--print-temporary", "0", "--peak-limit", str(args.stacks), path],
                                capture_output=True, text=True)
        print(report.stdout)
    finally:
        for proc in (tracer, velt):
            stop(proc)
        if sim:
            stop(sim.proc)
        stop(bus)
        stop(xvfb)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
