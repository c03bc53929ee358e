#!/usr/bin/python3
"""From start to main window mapped: how long velt takes, as the X server sees it.

Starts an Xvfb of its own (or uses --display), then RUNS times: notes the time, starts velt (a fresh
home, so no remembered settings), and waits for the X server's MapNotify of velt's first top-level
window (its _NET_WM_PID is velt's). Prints every run: the wall time, and the CPU time velt had used
by then (from /proc, which a busy machine does not inflate): its running threads' schedstat, and
utime + stime of the whole process, which also counts threads that have ended (velt's port scan at
start-up runs on one) but only in clock ticks; the medians and the load average; and ends velt by its
pid after each run. --velt can name any program that maps a window (the floor: velt-bench-startup-floor).

    bench/poll/startup.py --velt build/app/velt [--runs 15] [--display :N] [--lang zh|en]
                          [--bus none|private|session] [--a11y]

What surrounds velt changes the figure. --bus: velt with no session bus at all (none, the default,
as before), a private bus that activates nothing (private, as the X tests give velt), or a bus of
the system's own session configuration, which activates installed services such as the
accessibility bus on first use (session, as on a desktop). --a11y (with --bus session): the
accessibility bus running and switched on before velt starts, as with a screen reader or any
assistive tool on a desktop, so Qt's accessibility bridge comes up in velt.

Needs python3-xlib, Xvfb and (for --bus, --a11y) dbus-daemon and at-spi2-core (scripts/setup.sh).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from Xlib import X, display as xdisplay


def start_xvfb():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    with os.fdopen(read_fd, "rb") as pipe:
        while not number.endswith(b"\n"):
            chunk = pipe.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip():
        xvfb.kill()
        sys.exit("Xvfb did not start")
    return xvfb, ":" + number.decode().strip()


TEST_BUS_CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support",
                               "testbus.conf")


def start_bus(folder, kind):
    """A session bus of our own: (process, address). "private" activates nothing; "session" is the
    system's session configuration, with its service directories."""
    config = TEST_BUS_CONFIG if kind == "private" else "/usr/share/dbus-1/session.conf"
    bus = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1",
                            "--address=unix:path=" + os.path.join(folder, "bus")],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    address = bus.stdout.readline().strip()
    if not address.startswith("unix:"):
        bus.kill()
        sys.exit("dbus-daemon printed no address")
    return bus, address


def start_a11y(env):
    """The accessibility bus, switched on as an assistive tool does (org.a11y.Status.IsEnabled)."""
    launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        done = subprocess.run(["dbus-send", "--bus=" + env["DBUS_SESSION_BUS_ADDRESS"], "--print-reply",
                               "--dest=org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
                               "string:org.a11y.Status", "string:IsEnabled", "variant:boolean:true"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if done.returncode == 0:
            return launcher
        time.sleep(0.1)
    launcher.kill()
    sys.exit("the accessibility bus did not come up")


def load_average():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def window_pid(d, window, atom):
    try:
        prop = window.get_full_property(atom, X.AnyPropertyType)
    except Exception:
        return None
    return int(prop.value[0]) if prop and len(prop.value) else None


def cpu_ms(pid):
    """CPU time of the process's threads still running, from their schedstat (ns on the CPU)."""
    total = 0
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
    except OSError:
        pass
    return total / 1e6


def process_cpu_ms(pid):
    """utime + stime of the whole process, threads that have ended included (in clock ticks, 10 ms)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) * 1000.0 / os.sysconf("SC_CLK_TCK")
    except OSError:
        return float("nan")


def one_run(d, velt, env, timeout=20.0):
    root = d.screen().root
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    d.sync()
    pid_atom = d.intern_atom("_NET_WM_PID")
    started = time.monotonic()
    proc = subprocess.Popen([velt], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    mapped = None
    try:
        while mapped is None and time.monotonic() - started < timeout:
            if not d.pending_events():
                time.sleep(0.0005)
                continue
            event = d.next_event()
            if event.type == X.MapNotify:
                now = time.monotonic()
                cpu = cpu_ms(proc.pid)
                whole = process_cpu_ms(proc.pid)
                if window_pid(d, event.window, pid_atom) == proc.pid:
                    mapped = (now - started, cpu, whole)
    finally:
        proc.terminate()  # velt's own pid; stopped, it closes at once
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    return mapped


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--velt", required=True)
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--display")
    parser.add_argument("--lang", default="zh")
    parser.add_argument("--bus", choices=("none", "private", "session"), default="none")
    parser.add_argument("--a11y", action="store_true")
    args = parser.parse_args()

    if args.a11y and args.bus != "session":
        sys.exit("--a11y needs --bus session")
    xvfb = None
    disp = args.display
    if not disp:
        xvfb, disp = start_xvfb()
    home = tempfile.mkdtemp(prefix="velt-startup-")
    env = dict(os.environ, DISPLAY=disp, QT_QPA_PLATFORM="xcb", HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               LANG="zh_CN.UTF-8" if args.lang == "zh" else "en_US.UTF-8")
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    env.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)
    helpers = []
    try:
        if args.bus != "none":
            bus, address = start_bus(home, args.bus)
            helpers.append(bus)
            env["DBUS_SESSION_BUS_ADDRESS"] = address
            env["XDG_RUNTIME_DIR"] = home
        if args.a11y:
            helpers.append(start_a11y(env))
        print(f"conditions: session bus {args.bus}, accessibility {'on' if args.a11y else 'off'}")
        d = xdisplay.Display(disp)
        one_run(d, args.velt, env)  # caches warm: the runs measure velt, not the disk
        times, cpus, wholes, loads = [], [], [], []
        for i in range(args.runs):
            loads.append(load_average())
            t = one_run(d, args.velt, env)
            if t is None:
                sys.exit(f"run {i + 1}: velt mapped no window within 20 s")
            times.append(t[0] * 1000)
            cpus.append(t[1])
            wholes.append(t[2])
            print(f"run {i + 1:2d}: {t[0] * 1000:6.1f} ms, CPU {t[1]:6.1f} ms (all threads {t[2]:4.0f} ms)")
        print(f"start to main window mapped: median {statistics.median(times):.1f} ms, fastest {min(times):.1f} ms, "
              f"slowest {max(times):.1f} ms ({len(times)} runs); velt's CPU time by then: median "
              f"{statistics.median(cpus):.1f} ms (threads still running), {statistics.median(wholes):.0f} ms "
              f"(all threads, ended ones too, 10 ms ticks); load average {loads[0]} to {max(loads, key=float)}")
        print("goal: under 100 ms:", "met" if statistics.median(times) < 100 else "NOT met")
    finally:
        for helper in reversed(helpers):
            helper.terminate()
            helper.wait()
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
