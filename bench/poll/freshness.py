#!/usr/bin/python3
"""How fresh the main window's values are: from an answer's last byte to the window's lists.

velt-sim serves one module on a pseudo-terminal, pacing its answers as the line would (10 bit
times a byte). Between it and the window this script relays the bytes through a second
pseudo-terminal and notes, on the machine's monotonic clock, when it handed each byte of an answer
to the window's side: the moment the answer's last byte is there to be read, as when it has
come off the wire. The window's side is velt-bench-freshness (bench/poll/freshness.cpp): the real
CVELTDlg on the QSerialPort backend, which prints when each request went out and when each sample
was in its lists, on the same clock. The relay adds well under a millisecond before the window
sees a byte; it is not counted against the window.

For every decoded live sample this prints the freshness (last byte to lists updated) and the
request-to-shown time (request handed to the port to lists updated), against the time the
request and the answer take on the wire at the rate.

    bench/poll/freshness.py --probe build/bench/poll/velt-bench-freshness \\
        --sim build/sim/velt-sim [--samples 60] [--baud 9600]
"""
import argparse
import os
import select
import statistics
import subprocess
import sys
import termios
import threading
import time
import tty

BAUDS = {1200: termios.B1200, 2400: termios.B2400, 4800: termios.B4800, 9600: termios.B9600,
         19200: termios.B19200, 38400: termios.B38400, 57600: termios.B57600, 115200: termios.B115200}
LIVE_ANSWER_BYTES = 5 + 2 * 27
REQUEST_BYTES = 8


def raw_at(fd, baud):
    tty.setraw(fd)
    attrs = termios.tcgetattr(fd)
    attrs[4] = attrs[5] = BAUDS[baud]
    termios.tcsetattr(fd, termios.TCSANOW, attrs)


class Relay(threading.Thread):
    """Copies the window's requests to the module and the module's answers back, noting times."""

    def __init__(self, window_fd, module_fd):
        super().__init__(daemon=True)
        self.window_fd = window_fd
        self.module_fd = module_fd
        self.events = []  # (ns, "req" | "ans", byte count), ans noted after the write returned
        self.stopping = False

    def run(self):
        while not self.stopping:
            ready, _, _ = select.select([self.window_fd, self.module_fd], [], [], 0.2)
            for fd in ready:
                try:
                    data = os.read(fd, 4096)
                except OSError:
                    data = b""
                if not data:
                    time.sleep(0.001)  # the window's side is not open (yet, or any more)
                    continue
                if fd == self.window_fd:
                    self.events.append((time.monotonic_ns(), "req", len(data)))
                    os.write(self.module_fd, data)
                else:
                    os.write(self.window_fd, data)
                    self.events.append((time.monotonic_ns(), "ans", len(data)))


def answers(events):
    """Each answer as (first byte ns, last byte ns, bytes): the bytes between two requests."""
    out = []
    current = None
    for ns, kind, count in events:
        if kind == "req":
            if current:
                out.append(tuple(current))
            current = None
        elif current is None:
            current = [ns, ns, count]
        else:
            current[1] = ns
            current[2] += count
    if current:
        out.append(tuple(current))
    return out


def describe(values):
    values = sorted(values)
    p90 = values[min(len(values) - 1, int(0.9 * len(values)))]
    return (f"median {statistics.median(values):7.2f} ms  mean {statistics.mean(values):7.2f}  "
            f"p90 {p90:7.2f}  min {values[0]:7.2f}  max {values[-1]:7.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--samples", type=int, default=60)
    parser.add_argument("--baud", type=int, default=9600, choices=sorted(BAUDS))
    args = parser.parse_args()

    sim = subprocess.Popen([args.sim, "--pty", "--quiet", "--baud", str(args.baud)], stdout=subprocess.PIPE, text=True)
    line = sim.stdout.readline().split()
    if len(line) != 2 or line[0] != "PTY":
        sim.kill()
        sys.exit("velt-sim gave no device")
    module_fd = os.open(line[1], os.O_RDWR | os.O_NOCTTY)
    raw_at(module_fd, args.baud)
    window_master, window_slave = os.openpty()
    raw_at(window_slave, args.baud)
    window_device = os.ttyname(window_slave)

    relay = Relay(window_master, module_fd)
    relay.start()
    env = dict(os.environ, QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "offscreen"))
    probe = subprocess.run([args.probe, "--device", window_device, "--samples", str(args.samples + 2)],
                           env=env, stdout=subprocess.PIPE, text=True, timeout=60 + args.samples)
    relay.stopping = True
    relay.join()
    sim.terminate()
    sim.wait()
    if probe.returncode != 0:
        sys.exit(f"the probe ended with {probe.returncode}")

    sent = []
    shown = []
    stale = 0
    for text in probe.stdout.splitlines():
        fields = text.split()
        if fields[0] == "sent":
            sent.append(int(fields[1]))
        elif fields[0] in ("shown", "stale") and fields[2] == "live" and fields[3] == "decoded":
            shown.append(int(fields[1]))
            stale += fields[0] == "stale"
    replies = [a for a in answers(relay.events) if a[2] == LIVE_ANSWER_BYTES]

    freshness, request_to_shown = [], []
    for when in shown:
        before = [a for a in replies if a[1] <= when]
        if not before:
            continue
        first, last, _ = before[-1]
        freshness.append((when - last) / 1e6)
        asked = [s for s in sent if s <= first]
        if asked:
            request_to_shown.append((when - asked[-1]) / 1e6)

    byte_ms = 10 * 1000.0 / args.baud
    print(f"{len(freshness)} live samples at {args.baud} baud ({stale} not yet in the list when noted)")
    print(f"  last byte to lists updated   {describe(freshness)}")
    print(f"  request to lists updated     {describe(request_to_shown)}")
    print(f"  on the wire: request {REQUEST_BYTES * byte_ms:.1f} ms + answer {LIVE_ANSWER_BYTES * byte_ms:.1f} ms = "
          f"{(REQUEST_BYTES + LIVE_ANSWER_BYTES) * byte_ms:.1f} ms (a pseudo-terminal passes the request at once)")


if __name__ == "__main__":
    main()
