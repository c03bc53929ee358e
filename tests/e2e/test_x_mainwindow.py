"""The main window as a user meets it, through the X server against velt-sim: start and stop by
click, what the status line says, a stray key that must not end a run, and the windows beside it
(trend, traffic, settings, scan) all taking clicks."""
import os
import re
import tempfile

import xui

MAIN = "NTC温度"
SILENT = "模块无应答：请检查地址、波特率、校验和接线"
# A screen wide enough to keep the tool windows clear of the main, settings and scan windows.
WIDE = "2400x1500x24"


def text(s, name, m=None, **filters):
    w = s.find(name, m, **filters)
    return None if w is None else w.get("text")


def cells(s, list_id, column, m=None):
    """The texts of one column of the main window's temperature (1008) or analog (1054) list."""
    w = s.find(list_id, m, window=MAIN)
    return [row[column] for row in w["cells"]] if w else []


def tx_count(s, m=None):
    found = re.search(r"发送:(\d+)", text(s, "1006", m) or "")
    return int(found.group(1)) if found else -1


def live(values):
    return bool(values) and all(v.strip() not in ("", "-") for v in values)


class MainWindowTest(xui.TestCase):
    def start_sampling(self, s):
        s.click(s.wait_widget("1004", window=MAIN))
        s.wait_for(lambda m: text(s, "1004", m) == "停止" and live(cells(s, "1054", 1, m)), "live values")

    def test_start_and_stop_by_click_keep_the_values_and_say_from_when(self):
        s = self.session()
        self.start_sampling(s)
        self.assertEqual(text(s, "1062"), "")
        s.click(s.find("1004"))
        m = s.wait_for(lambda m: text(s, "1004", m) == "开始采样" and m, "stopped")
        stopped = s.wait_for(lambda m: (text(s, "1062", m) or "").startswith("已停止") and m, "the stopped line")
        self.assertRegex(text(s, "1062", stopped), r"^已停止，显示的是 \d\d:\d\d:\d\d 的最后读数$")
        # The values stay, and stay still.
        self.assertTrue(live(cells(s, "1008", 1, m)) and live(cells(s, "1054", 1, m)))
        self.assertEqual(cells(s, "1054", 1, stopped), cells(s, "1054", 1, m))
        # A new start clears the line.
        self.start_sampling(s)
        s.wait_for(lambda m: text(s, "1062", m) == "", "the line cleared by a new start")

    def test_a_silent_module_blanks_every_value_and_the_line_says_why(self):
        s = self.session()
        self.start_sampling(s)
        s.silence_sim()
        m = s.wait_for(lambda m: text(s, "1062", m) == SILENT and m, "the silent-module line", timeout=30)
        # All eight analog rows and all sixteen temperatures blank, values and marks.
        self.assertEqual([v.strip() for v in cells(s, "1054", 1, m)], ["-"] * 8)
        self.assertEqual([v.strip() for v in cells(s, "1054", 2, m)], [""] * 8)
        self.assertEqual([v.strip() for v in cells(s, "1008", 1, m) + cells(s, "1008", 4, m)], ["-"] * 16)
        s.wake_sim()
        s.wait_for(lambda m: text(s, "1062", m) == "" and live(cells(s, "1054", 1, m)), "the module back")

    def test_a_stray_key_or_the_close_box_does_not_end_a_run(self):
        s = self.session(velt_args=["--start"])
        s.wait_for(lambda m: text(s, "1004", m) == "停止", "sampling")
        main = s.window(MAIN)
        for way in ("Escape", "Return", "close box"):
            s.focus(s.window(MAIN))
            if way == "close box":
                s.close_window(MAIN)
            else:
                s.key(way)
            box = s.wait_widget("keepRunningButton")
            question = s.find("qt_msgbox_label")
            self.assertIn("正在采样", question["text"], way)
            self.assertEqual(box["text"], "继续运行")
            # The box's default answer: Enter keeps velt running.
            s.key("Return")
            s.wait_for(lambda m: s.find("keepRunningButton", m) is None, "the question answered")
            self.assertIsNone(s.velt_exit(), way)
            before = tx_count(s)
            s.wait_for(lambda m: tx_count(s, m) > before + 2, "sampling going on after " + way)
            self.assertEqual(s.window(MAIN)["rect"], main["rect"])
        # Stopped, Escape closes at once.
        s.click(s.find("1004"))
        s.wait_for(lambda m: text(s, "1004", m) == "开始采样", "stopped")
        s.focus(s.window(MAIN))
        s.key("Escape")
        self.assertEqual(s.velt_exit(timeout=20), 0)

    def test_return_after_clicking_start_does_not_stop_the_run(self):
        s = self.session()
        self.start_sampling(s)
        # The button now reads "停止"; a Return pressed for the start must not stop: the focus has
        # left it, so Return reaches the close question, whose default keeps velt running. (No
        # window manager gives the clicked window the keyboard: as a desktop would, focus it.)
        s.focus(s.window(MAIN))
        s.key("Return")
        s.wait_widget("keepRunningButton")
        self.assertIn("正在采样", s.find("qt_msgbox_label")["text"])
        s.key("Return")
        s.wait_for(lambda m: s.find("keepRunningButton", m) is None, "the question answered")
        self.assertIsNone(s.velt_exit())
        self.assertEqual(text(s, "1004"), "停止")
        before = tx_count(s)
        s.wait_for(lambda m: tx_count(s, m) > before + 2 and text(s, "1004", m) == "停止", "sampling going on")

    def test_closing_while_recording_names_the_file_and_closes_it_whole(self):
        folder = tempfile.mkdtemp(prefix="velt-rec-")
        path = os.path.join(folder, "run.csv")
        s = self.session(velt_args=["--start", "--record", path])
        s.wait_for(lambda m: "正在记录 run.csv：" in (text(s, "1060", m) or "")
                   and not (text(s, "1060", m) or "").endswith("：0 行"), "rows recorded")
        s.click(s.find("1", window=MAIN))
        s.wait_widget("closeButton")
        self.assertIn(path, s.find("qt_msgbox_label")["text"])
        s.click(s.find("closeButton"))
        self.assertEqual(s.velt_exit(timeout=20), 0)
        with open(path, "rb") as f:
            data = f.read()
        lines = data.split(b"\r\n")
        self.assertEqual(lines[-1], b"", "the last row is whole")
        self.assertGreaterEqual(len(lines) - 2, 1, "a header and rows")
        self.assertTrue(all(line.count(b",") == lines[0].count(b",") for line in lines[1:-1]))

    def tool_windows_take_clicks_beside(self, button, title):
        s = self.session(screen=WIDE)
        s.wait_widget("1004", window=MAIN)
        s.move_window(MAIN, 0, 0)
        s.click(s.wait_widget("1058", window=MAIN))
        s.wait_for(lambda m: s.window("趋势图", m), "the trend window")
        s.move_window("趋势图", 1250, 0)
        s.click(s.wait_widget("1059", window=MAIN))
        s.wait_for(lambda m: s.window("通信监视", m), "the traffic monitor")
        s.move_window("通信监视", 1250, 760)
        # Something in the traffic list to clear: a short run.
        self.start_sampling(s)
        s.click(s.find("1004", window=MAIN))
        s.wait_for(lambda m: text(s, "1004", m) == "开始采样", "stopped")
        s.wait_for(lambda m: s.find("frames", m, window="通信监视")["rows"] > 0, "frames listed")

        s.click(s.find(button, window=MAIN))
        s.wait_for(lambda m: s.window(title, m), title)
        self.assertIn(title, s.map()["activeModal"])

        # The trend window: pause, and a channel box.
        s.click(s.find("pause", window="趋势图"))
        s.wait_for(lambda m: text(s, "pause", m, window="趋势图") == "继续", "the trend paused")
        channel = s.find("channelT1", window="趋势图")
        self.assertTrue(channel["checked"])
        s.click(channel, dx=8)
        s.wait_for(lambda m: s.find("channelT1", m, window="趋势图")["checked"] is False, "T1 hidden")
        # The traffic monitor: pause, then clear.
        s.click(s.find("pause", window="通信监视"))
        s.wait_for(lambda m: text(s, "pause", m, window="通信监视") == "继续", "the traffic paused")
        s.click(s.find("clear", window="通信监视"))
        s.wait_for(lambda m: s.find("frames", m, window="通信监视")["rows"] == 0
                   and text(s, "count", m, window="通信监视").startswith("0 "), "the traffic list cleared")
        # All the while the window that blocks the main one stayed open.
        self.assertIsNotNone(s.window(title))
        return s

    def test_tool_windows_take_clicks_while_the_settings_window_is_open(self):
        self.tool_windows_take_clicks_beside("1005", "参数设置")

    def test_tool_windows_take_clicks_while_the_scan_window_is_open(self):
        self.tool_windows_take_clicks_beside("1061", "扫描总线")

    def test_tool_windows_take_clicks_while_the_recording_file_is_chosen(self):
        s = self.tool_windows_take_clicks_beside("1057", "记录数据")
        s.focus(s.window("记录数据"))
        s.key("Escape")
        s.wait_gone("记录数据")
        self.assertEqual(text(s, "1057", window=MAIN), "记录数据…")

    def test_scan_window_takes_clicks_and_gives_the_main_window_back(self):
        s = self.session()
        s.click(s.wait_widget("1061", window=MAIN))
        start = s.wait_widget("startButton", window="扫描总线")
        s.click(start)
        s.wait_for(lambda m: s.find("stopButton", m, window="扫描总线")["enabled"], "the scan running")
        s.wait_for(lambda m: s.find("results", m, window="扫描总线")["rows"] >= 1, "the module found")
        s.click(s.find("stopButton", window="扫描总线"))
        s.wait_for(lambda m: s.find("startButton", m, window="扫描总线")["enabled"], "the scan stopped")
        s.close_window("扫描总线")
        s.wait_gone("扫描总线")
        # The main window takes clicks again.
        self.start_sampling(s)


if __name__ == "__main__":
    xui.main()
