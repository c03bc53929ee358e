#!/usr/bin/env python3
"""Times velt-cli's bus scan against velt-sim on a pseudo-terminal, start to exit, case by case.

    bench/scan/scanbench.py [--build build] [--runs 3] [--only NAME]

Each case starts its own velt-sim (module address, rate, parity and answer delay as given), runs
`velt-cli --port PTY scan ...` RUNS times and prints the median, lowest and highest wall time, the
exit status and what was found (a trailing * marks a module found only by the patient pass).
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

# name, velt-sim arguments, velt-cli scan arguments
CASES = [
    ("quick pass 1..247, module at 247", ["--address", "247"], []),
    ("quick pass, module answers after 10 ms", ["--address", "247", "--extra-delay", "10"], []),
    ("module answers after 40 ms: patient pass", ["--address", "247", "--extra-delay", "40"], []),
    ("no module at 9600: quick + patient", ["--address", "247", "--baud", "19200"], []),
    ("--patient, module at 247", ["--address", "247"], ["--patient"]),
    ("--first, module at 100", ["--address", "100"], ["--first"]),
    ("--all-rates, module at 247, 1200 odd", ["--address", "247", "--baud", "1200", "--parity", "odd"], ["--all-rates"]),
]


def start_sim(sim, args):
    proc = subprocess.Popen([sim, "--pty", "--quiet"] + args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = proc.stdout.readline()  # blocks until the device line; velt-sim prints it when ready
    if not line.startswith("PTY "):
        proc.kill()
        raise RuntimeError("velt-sim printed no device line")
    return proc, line[4:].strip()


def found(output):
    hits = []
    for line in output.splitlines()[1:]:
        fields = line.split()
        if fields:
            hits.append(fields[0] + ("*" if "patient pass" in line else ""))
    return " ".join(hits) or "-"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "..", "build"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--only")
    options = parser.parse_args()
    sim = os.path.join(options.build, "sim", "velt-sim")
    cli = os.path.join(options.build, "cli", "velt-cli")
    print("| case | scan options | median | lowest | highest | exit | found |")
    print("| --- | --- | --- | --- | --- | --- | --- |")
    for name, sim_args, scan_args in CASES:
        if options.only and options.only not in name:
            continue
        proc, device = start_sim(sim, sim_args)
        try:
            times, codes, hits = [], set(), set()
            for _ in range(options.runs):
                began = time.monotonic()
                run = subprocess.run([cli, "--port", device, "scan"] + scan_args, capture_output=True, text=True)
                times.append(time.monotonic() - began)
                codes.add(run.returncode)
                hits.add(found(run.stdout))
        finally:
            proc.terminate()
            proc.wait()
        print(f"| {name} | {' '.join(scan_args) or '-'} | {statistics.median(times):.2f} s | {min(times):.2f} s "
              f"| {max(times):.2f} s | {','.join(map(str, sorted(codes)))} | {' / '.join(sorted(hits))} |", flush=True)


if __name__ == "__main__":
    sys.exit(main())
