"""Real X input for end-to-end tests: velt as a user meets it.

A Session starts its own Xvfb (on a free display), velt-sim on a pseudo-terminal and the real velt
with COM1 mapped to it, a fresh home (no remembered settings) and VELT_WIDGET_MAP set, so velt
writes a JSON map of its visible windows and widgets every 200 ms (app/widgetmap.cpp). Clicks and
keys go through the X server with xdotool, so window modality and focus apply exactly as for a
person; events sent straight to a widget would skip both.

    import xui

    class MainWindowTest(xui.TestCase):          # unittest.TestCase with a session per test
        def test_start_and_stop(self):
            s = self.session()                    # xui.Session(...) started, stopped at teardown
            s.click(s.wait_widget("1009"))        # objectName, the control's numeric id
            s.wait_for(lambda m: s.find("1009", m)["text"] == "停止", "start button says stop")

    if __name__ == "__main__":
        xui.main()

Session(sim_args=[...], velt_args=[...], lang="zh"|"en", start_velt=True, bus=None)
    .map()                      the last map written: {"windows": [...], "activeModal": title}
    .windows(m=None)            the visible windows; .window(title_part, m=None)
    .find(name, m=None, window=None, cls=None, text=None)
                                first widget whose objectName or accessibleName is `name` (None:
                                any), in the window whose title contains `window`, of class `cls`,
                                whose text contains `text`; None when there is none
                                (item views also give "rows", "cells", "currentRow" and "topRow")
    .wait_widget(name, timeout=20, **filters)
    .wait_for(predicate(map), what, timeout=20)   returns the predicate's first true value
    .click(widget_or_window_or_xy, button=1, dx=None, dy=None)   centre, or an offset inside it
    .double_click(...), .key("Escape", ...), .type_text("123")
    .close_window(title_part)   what the window's close box does (WM_DELETE_WINDOW)
    .screenshot(path)           the whole screen as PNG
    .sim_tally(), .sim_registers()   velt-sim's own tally and its registers 0..105
    .silence_sim(), .wake_sim() the module stops answering (its process stopped) and answers again
    .move_window(title_part, x, y), .raise_window(title_part)
                                place a window or bring it to the top (there is no window manager)
    .velt_exit(timeout)         velt's exit status once it has ended (None while it runs)
    .start_velt(extra_args)     when start_velt=False was given

velt gets a private session bus of its own (start_bus(), from VELT_TEST_BUS_CONFIG: no service
directories, so neither the desktop's bus nor a notification daemon installed on the machine is
reached), or the bus address a test gives as `bus`.

Environment (set by CMake's add_xinput_test): VELT_BIN, VELT_SIM, VELT_CLI, VELT_TEST_BUS_CONFIG;
XUI_KEEP=1 keeps the work folder (maps, screenshots, logs) and prints where it is.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

DEFAULT_TIMEOUT = 20.0


class XuiError(AssertionError):
    pass


def _env_path(name):
    value = os.environ.get(name)
    if not value:
        raise XuiError(f"{name} is not set (run the test through ctest)")
    return value


def start_bus(folder):
    """A private session bus listening in `folder`: (process, address). Its configuration names no
    service directories, so nothing installed on the machine is activated on it."""
    bus = subprocess.Popen(["dbus-daemon", "--config-file=" + _env_path("VELT_TEST_BUS_CONFIG"), "--nofork",
                            "--print-address=1", "--address=unix:path=" + os.path.join(folder, "bus")],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    address = bus.stdout.readline().strip()
    if not address.startswith("unix:"):
        bus.kill()
        bus.wait()
        raise XuiError("dbus-daemon printed no address: " + repr(address))
    return bus, address


class Session:
    def __init__(self, sim_args=(), velt_args=(), lang="zh", start_velt=True, screen="1600x1000x24",
                 com_args=True, bus=None):
        self.sim_args = list(sim_args)
        self.velt_args = list(velt_args)
        self.lang = lang
        self.screen = screen
        self.com_args = com_args
        self._start_velt_now = start_velt
        self.work = tempfile.mkdtemp(prefix="xui-")
        self.map_path = os.path.join(self.work, "widgets.json")
        self.display = None
        self.device = None
        self._xvfb = None
        self._sim = None
        self._velt = None
        self._velt_log = None
        self._xlib_display = None
        self.bus_address = bus
        self._bus = None

    # ---- life ----
    def __enter__(self):
        try:
            self._start_xvfb()
            if self.bus_address is None:
                self._bus, self.bus_address = start_bus(self.work)
            self._start_sim()
            if self._start_velt_now:
                self.start_velt()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def _start_xvfb(self):
        read_fd, write_fd = os.pipe()
        self._xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.screen, "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        with os.fdopen(read_fd, "rb") as pipe:
            while time.monotonic() < deadline and not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            raise XuiError("Xvfb did not start")
        self.display = ":" + number.decode().strip()

    def _start_sim(self):
        self._sim_stats = os.path.join(self.work, "sim-stats")
        self._sim_out = open(os.path.join(self.work, "sim.out"), "w+")
        self._sim = subprocess.Popen(
            [_env_path("VELT_SIM"), "--pty", "--quiet", "--stats", self._sim_stats] + self.sim_args,
            stdout=self._sim_out, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        while time.monotonic() < deadline:
            self._sim_out.seek(0)
            for line in self._sim_out.read().splitlines():
                if line.startswith("PTY "):
                    self.device = line[4:].strip()
                    return
            if self._sim.poll() is not None:
                break
            time.sleep(0.02)
        self._sim_out.seek(0)
        raise XuiError("velt-sim printed no device line: " + self._sim_out.read())

    def env(self):
        env = dict(os.environ)
        home = os.path.join(self.work, "home")
        os.makedirs(home, exist_ok=True)
        env.update({
            "DISPLAY": self.display,
            "QT_QPA_PLATFORM": "xcb",
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_RUNTIME_DIR": self.work,
            "VELT_WIDGET_MAP": self.map_path,
            "LANG": "C.UTF-8",
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
        })
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def start_velt(self, extra_args=()):
        args = [_env_path("VELT_BIN"), "--port", f"COM1={self.device}"]
        if self.com_args:
            args += ["--com", "1", "--baud", "9600", "--parity", "none", "--address", "1"]
        args += ["--lang", self.lang] + self.velt_args + list(extra_args)
        self._velt_log = open(os.path.join(self.work, "velt.log"), "w")
        self._velt = subprocess.Popen(args, env=self.env(), stdout=self._velt_log, stderr=subprocess.STDOUT)
        self.wait_for(lambda m: len(m["windows"]) > 0, "velt's first window")

    def velt_exit(self, timeout=0.0):
        if self._velt is None:
            return None
        try:
            return self._velt.wait(timeout=timeout) if timeout else self._velt.poll()
        except subprocess.TimeoutExpired:
            return None

    def velt_log(self):
        if not self._velt_log:
            return ""
        self._velt_log.flush()
        with open(self._velt_log.name, errors="replace") as f:
            return f.read()

    def stop(self):
        for proc in (self._velt, self._sim, self._xvfb, self._bus):
            if proc is not None and proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait(timeout=5)
        if self._bus is not None:
            self._bus.stdout.close()
            self._bus = None
        if self._xlib_display is not None:
            try:
                self._xlib_display.close()
            except Exception:
                pass
            self._xlib_display = None
        if os.environ.get("XUI_KEEP"):
            print(f"xui: work folder kept: {self.work}", file=sys.stderr)
        else:
            shutil.rmtree(self.work, ignore_errors=True)

    # ---- reading the map ----
    def map(self):
        try:
            with open(self.map_path, encoding="utf-8") as f:
                return json.load(f)
        except (FileNotFoundError, json.JSONDecodeError):
            return {"windows": [], "activeModal": ""}

    def windows(self, m=None):
        return (m or self.map())["windows"]

    def window(self, title_part, m=None):
        for w in self.windows(m):
            if title_part in w["title"]:
                return w
        return None

    def find(self, name=None, m=None, window=None, cls=None, text=None):
        for w in self.windows(m):
            if window is not None and window not in w["title"]:
                continue
            for widget in w["widgets"]:
                if name is not None and name not in (widget["name"], widget["accessibleName"]):
                    continue
                if cls is not None and widget["class"] != cls:
                    continue
                if text is not None and text not in widget.get("text", ""):
                    continue
                return widget
        return None

    def wait_for(self, predicate, what, timeout=DEFAULT_TIMEOUT):
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            last = self.map()
            value = predicate(last)
            if value:
                return value
            if self._velt is not None and self._velt.poll() is not None and what != "velt to end":
                raise XuiError(f"velt ended ({self._velt.returncode}) while waiting for {what}\n{self.velt_log()}")
            time.sleep(0.05)
        shot = os.path.join(self.work, "timeout.png")
        self.screenshot(shot)
        raise XuiError(f"timed out after {timeout} s waiting for {what}; windows: "
                       + ", ".join(repr(w["title"]) for w in self.windows(last)) + f"; screen: {shot}")

    def wait_widget(self, name=None, timeout=DEFAULT_TIMEOUT, **filters):
        return self.wait_for(lambda m: self.find(name, m, **filters), f"widget {name} {filters}", timeout)

    def wait_gone(self, title_part, timeout=DEFAULT_TIMEOUT):
        return self.wait_for(lambda m: self.window(title_part, m) is None, f"window {title_part!r} to close", timeout)

    # ---- input through the X server ----
    def _xdotool(self, *args):
        subprocess.run(["xdotool", *[str(a) for a in args]], env=self.env(), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=DEFAULT_TIMEOUT)

    @staticmethod
    def _point(target, dx=None, dy=None):
        if isinstance(target, tuple):
            return target
        r = target["rect"]
        x = r["x"] + (dx if dx is not None else r["w"] // 2)
        y = r["y"] + (dy if dy is not None else r["h"] // 2)
        return x, y

    def move(self, target, dx=None, dy=None):
        x, y = self._point(target, dx, dy)
        self._xdotool("mousemove", "--sync", x, y)

    def click(self, target, button=1, dx=None, dy=None, repeat=1):
        self.move(target, dx, dy)
        self._xdotool("click", "--repeat", repeat, "--delay", 80, button)

    def double_click(self, target, dx=None, dy=None):
        self.click(target, dx=dx, dy=dy, repeat=2)

    def drag(self, start, end, button=1):
        self.move(start)
        self._xdotool("mousedown", button)
        x, y = self._point(end)
        self._xdotool("mousemove", "--sync", x, y)
        self._xdotool("mouseup", button)

    def key(self, *keys):
        # Keys go to the window that has the keyboard focus, as a person's keys do.
        self._xdotool("key", "--delay", 60, *keys)

    def type_text(self, text):
        self._xdotool("type", "--delay", 40, text)

    def focus(self, window):
        # A click on the window's own area (its title-less top edge inside the client) gives it
        # the focus as a person would; there is no window manager, so Qt takes the click.
        self._xdotool("windowfocus", "--sync", int(window["winId"]))

    def close_window(self, title_part):
        """What the close box does: the window manager's WM_DELETE_WINDOW message."""
        from Xlib import X, display, protocol  # Debian's python3-xlib
        w = self.window(title_part)
        if w is None:
            raise XuiError(f"no window {title_part!r} to close")
        if self._xlib_display is None:
            self._xlib_display = display.Display(self.display)
        d = self._xlib_display
        win = d.create_resource_object("window", int(w["winId"]))
        protocols = d.intern_atom("WM_PROTOCOLS")
        delete = d.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=win, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        win.send_event(event, event_mask=X.NoEventMask)
        d.flush()

    def move_window(self, title_part, x, y):
        """Puts a window's top-left corner at (x, y), where a person would have dragged it; there is
        no window manager, so new windows may cover the ones a test wants to click."""
        w = self.window(title_part)
        if w is None:
            raise XuiError(f"no window {title_part!r} to move")
        self._xdotool("windowmove", "--sync", int(w["winId"]), x, y)
        self.wait_for(lambda m: (self.window(title_part, m) or {}).get("rect", {}).get("x") == x
                      and self.window(title_part, m)["rect"]["y"] == y, f"window {title_part!r} at {x},{y}")

    def raise_window(self, title_part):
        """Brings a window to the top of the stack, as a click on its title bar would."""
        w = self.window(title_part)
        if w is None:
            raise XuiError(f"no window {title_part!r} to raise")
        self._xdotool("windowraise", int(w["winId"]))

    def screenshot(self, path):
        subprocess.run(["import", "-display", self.display, "-window", "root", path], env=self.env(),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=DEFAULT_TIMEOUT)
        return path

    # ---- the module's side ----
    def silence_sim(self):
        """The module goes silent (its process is stopped): requests get no answer."""
        self._sim.send_signal(signal.SIGSTOP)

    def wake_sim(self):
        """The silent module answers again (its process goes on)."""
        self._sim.send_signal(signal.SIGCONT)

    def sim_tally(self):
        values = {}
        try:
            with open(self._sim_stats) as f:
                for line in f:
                    key, _, value = line.strip().partition("=")
                    if key and key != "registers":
                        values[key] = int(value)
        except FileNotFoundError:
            pass
        return values

    def sim_registers(self):
        try:
            with open(self._sim_stats) as f:
                for line in f:
                    if line.startswith("registers="):
                        return [int(v) for v in line.strip()[len("registers="):].split() if v]
        except FileNotFoundError:
            pass
        return []


class TestCase(unittest.TestCase):
    """A unittest case whose session() is stopped at teardown, with a screenshot on failure."""

    def session(self, **kwargs):
        s = Session(**kwargs)
        s.__enter__()
        self._sessions = getattr(self, "_sessions", []) + [s]
        return s

    def tearDown(self):
        for s in getattr(self, "_sessions", []):
            s.stop()
        self._sessions = []


def main():
    unittest.main(verbosity=2)
