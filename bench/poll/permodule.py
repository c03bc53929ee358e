#!/usr/bin/python3
"""CPU and memory per polled module of any program that polls velt-sim's modules.

For each count N of --modules, starts velt-sim serving addresses 1..N on a pseudo-terminal, then
the program given after "--", with {device} replaced by velt-sim's device and {addresses} by
"1,2,...,N" (or "1" for one module). After --warmup seconds it reads the program's CPU time (the time
on the CPU of all its threads, /proc/PID/task/*/schedstat) and resident set (VmRSS of /proc/PID/status), again
after --seconds more, and from velt-sim's tally how many requests each module got meanwhile. It
prints, per N: the share of one core (also divided by N), the resident set, and their growth per
module against the first count, and ends both programs by their pids.

    bench/poll/permodule.py --sim build/sim/velt-sim --modules 1,3,8 --seconds 30 -- \\
        build/cli/velt-cli monitor --port {device} --address {addresses}

The main window, sampling from its start (--modules 1 today; several once the window takes a
list of addresses). With DISPLAY naming an X server the window is drawn there, without one it
runs with QT_QPA_PLATFORM=offscreen:

    bench/poll/permodule.py --sim build/sim/velt-sim --modules 1,3,8 -- \\
        build/app/velt --port COM1={device} --address {addresses} --start
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time

def cpu_seconds(pid):
    """CPU time of all the program's threads so far, from their schedstat (ns on the CPU)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass  # a thread that ended meanwhile
    return total / 1e9


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def requests_received(stats_path):
    total = 0
    try:
        with open(stats_path) as f:
            for line in f:
                key, _, value = line.strip().partition("=")
                if key.endswith("requests_received"):
                    total += int(value)
    except OSError:
        pass
    return total


def one_count(args, modules, workdir):
    addresses = ",".join(str(a) for a in range(1, modules + 1))
    stats = os.path.join(workdir, f"stats-{modules}")
    sim = subprocess.Popen([args.sim, "--pty", "--quiet", "--address", addresses, "--stats", stats],
                           stdout=subprocess.PIPE, text=True)
    line = sim.stdout.readline().split()
    if len(line) != 2 or line[0] != "PTY":
        sim.kill()
        sys.exit("velt-sim gave no device")
    command = [part.replace("{device}", line[1]).replace("{addresses}", addresses) for part in args.command]
    env = dict(os.environ, HOME=workdir)
    if not env.get("DISPLAY"):
        env.setdefault("QT_QPA_PLATFORM", "offscreen")
    program = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(args.warmup)
        if program.poll() is not None:
            sys.exit(f"{command[0]} ended with {program.returncode} during the warm-up")
        cpu0, requests0, wall0 = cpu_seconds(program.pid), requests_received(stats), time.monotonic()
        time.sleep(args.seconds)
        cpu1, requests1, wall1 = cpu_seconds(program.pid), requests_received(stats), time.monotonic()
        rss = rss_kb(program.pid)
    finally:
        program.send_signal(signal.SIGTERM)
        try:
            program.wait(10)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()
        sim.terminate()
        sim.wait()
    wall = wall1 - wall0
    return {"modules": modules, "core": 100.0 * (cpu1 - cpu0) / wall, "rss": rss,
            "requests_per_s": (requests1 - requests0) / wall}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--modules", default="1,3,8")
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--warmup", type=float, default=5.0)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    if args.command and args.command[0] == "--":
        args.command = args.command[1:]
    if not args.command:
        sys.exit("give the program to measure after --")

    counts = [int(n) for n in args.modules.split(",")]
    with tempfile.TemporaryDirectory() as workdir:
        results = [one_count(args, n, workdir) for n in counts]
    base = results[0]
    print(f"{' '.join(args.command)}")
    print(f"  {args.seconds:.0f} s measured after {args.warmup:.0f} s of warm-up; load average {os.getloadavg()[0]:.1f}")
    print("  modules  requests/s  CPU (% of one core)  CPU / N  RSS (kB)  per module added: CPU      RSS")
    for r in results:
        extra = r["modules"] - base["modules"]
        per_cpu = f"{(r['core'] - base['core']) / extra:6.3f} %" if extra else "       -"
        per_rss = f"{(r['rss'] - base['rss']) / extra:7.0f} kB" if extra else "        -"
        print(f"  {r['modules']:7d}  {r['requests_per_s']:10.1f}  {r['core']:19.3f}  {r['core'] / r['modules']:7.3f}  {r['rss']:8d}  {per_cpu:>20}  {per_rss}")


if __name__ == "__main__":
    main()
