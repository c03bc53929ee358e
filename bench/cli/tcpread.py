#!/usr/bin/python3
"""velt-cli read over Modbus TCP against `mbpoll -m tcp -1` on the loopback, side by side.

velt-sim serves the module; the two commands run in turn (A B A B ...) RUNS times after two
warm-ups each, each timed as a whole process (wall clock around it, CPU time from the kernel's
account of the finished child). Prints min, median and max of each figure and
the wall and CPU ratios velt-cli / mbpoll taken pair by pair, as the README quotes them.

Usage: bench/cli/tcpread.py [BUILD_DIR] [RUNS]"""
import os
import statistics
import subprocess
import sys
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 30
cli = os.path.join(build, "cli", "velt-cli")
sim = subprocess.Popen([os.path.join(build, "sim", "velt-sim"), "--quiet", "--listen", "tcp://127.0.0.1:0"],
                       stdout=subprocess.PIPE, text=True)
try:
    ready = sim.stdout.readline()  # "LISTEN tcp://127.0.0.1:PORT"
    if not ready.startswith("LISTEN "):
        sys.exit(f"velt-sim did not listen: {ready!r}")
    endpoint = ready.split()[1]
    port = endpoint.rsplit(":", 1)[1]
    commands = {
        # configuration, limits and live block: three requests
        "velt-cli": [cli, "--port", endpoint, "read"],
        # the live block only
        "mbpoll": ["mbpoll", "-m", "tcp", "-p", port, "-a", "1", "-r", "30", "-c", "27", "-1", "127.0.0.1"],
    }

    def run(argv):
        start = time.perf_counter()
        child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit(f"{argv[0]} failed: {status}")
        return wall, usage.ru_utime + usage.ru_stime

    for _ in range(2):
        for argv in commands.values():
            run(argv)
    figures = {name: [] for name in commands}
    for _ in range(runs):
        for name, argv in commands.items():
            figures[name].append(run(argv))

    def row(label, values, unit, scale=1.0, digits=1):
        values = sorted(v * scale for v in values)
        print(f"{label:<28} {values[0]:8.{digits}f} {statistics.median(values):8.{digits}f} {values[-1]:8.{digits}f} {unit}")

    print(f"{runs} runs each, in turn; min, median, max")
    for name, values in figures.items():
        row(f"{name} wall", [v[0] for v in values], "ms", 1000.0)
        row(f"{name} cpu", [v[1] for v in values], "ms", 1000.0)
    pairs = list(zip(figures["velt-cli"], figures["mbpoll"]))
    row("ratio wall, pair by pair", [a[0] / b[0] for a, b in pairs], "", digits=2)
    row("ratio cpu, pair by pair", [a[1] / max(b[1], 1e-4) for a, b in pairs], "", digits=2)
finally:
    sim.terminate()
    sim.wait()
