"""The bus-scan window through the X server, against velt-sim: opened from the main window by a
click, an address range typed in, a module found and handed to the main window; a running scan
stopped by a click. The scan's traffic shows in its own counters, and the main window's counters
do not take it."""
import re

import xui

SCAN = "扫描总线"


def heard(s):
    """Every request the module saw, for it or for another address."""
    tally = s.sim_tally()
    return tally.get("requests_received", 0) + tally.get("requests_other_address", 0)


def counter(text, label):
    match = re.search(label + r":\s*(\d+)", text)
    return int(match.group(1)) if match else None


class ScanWindowTest(xui.TestCase):
    def open_scan_window(self, s):
        s.click(s.wait_widget("1061"))
        return s.wait_for(lambda m: s.window(SCAN, m), "the scan window")

    def set_spin(self, s, name, value):
        box = s.wait_widget(name, window=SCAN)
        s.click(box)
        s.key("ctrl+a")
        s.type_text(str(value))
        s.key("Tab")
        s.wait_for(lambda m: (s.find(name, m, window=SCAN) or {}).get("text") == str(value), f"{name} = {value}")

    def test_small_range_finds_module_and_hands_it_to_main_window(self):
        s = self.session(sim_args=["--address", "4"])
        self.open_scan_window(s)
        self.set_spin(s, "toAddress", 6)
        self.set_spin(s, "fromAddress", 2)
        stop_at_first = s.wait_widget("stopAtFirst", window=SCAN)
        s.click(stop_at_first)
        s.wait_for(lambda m: s.find("stopAtFirst", m, window=SCAN)["checked"], "stop-at-first ticked")

        s.click(s.wait_widget("startButton", window=SCAN))
        results = s.wait_for(lambda m: (lambda r: r if r and r["rows"] >= 1 else None)(s.find("results", m, window=SCAN)),
                             "a module in the list")
        self.assertEqual(results["cells"][0][0], "4")
        self.assertEqual(results["cells"][0][1], "9600")
        self.assertIn("NTC16-A8", results["cells"][0][3])
        s.wait_for(lambda m: s.find("timeLeft", m, window=SCAN)["text"] == "完成", "the scan to end")
        self.assertEqual(s.find("status", window=SCAN)["text"], "找到 1 个模块")
        self.assertTrue(s.find("startButton", window=SCAN)["enabled"])

        # The window counts what the scan sent, as the module counted it. It stopped at the module:
        # probes to 2, 3, 4 and the two confirmations (10 when the module answered only the
        # patient probe), never the 7 or 12 of a scan that went on to 5 and 6.
        sent = counter(s.find("counters", window=SCAN)["text"], "发送")
        self.assertEqual(sent, heard(s))
        self.assertIn(sent, (5, 10))

        # The module chosen goes into the main window's lists.
        use = s.wait_widget("useButton", window=SCAN)
        self.assertTrue(use["enabled"])
        s.click(use)
        s.wait_gone(SCAN)
        s.wait_for(lambda m: s.find("1003", m)["text"] == "4", "address 4 in the main window")

        # Sampling from here counts only its own exchanges: the scan's did not go into them.
        before = heard(s)
        s.click(s.wait_widget("1004"))
        traffic = s.wait_for(lambda m: (lambda t: t if counter(t, "收到") and counter(t, "收到") >= 2 else None)(
            s.find("1006", m)["text"]), "answers counted in the main window")
        polled = heard(s) - before
        self.assertLessEqual(counter(traffic, "发送"), polled)
        s.click(s.wait_widget("1004"))

    def test_stop_button_ends_a_running_scan(self):
        s = self.session(sim_args=["--address", "200"])
        self.open_scan_window(s)
        s.click(s.wait_widget("startButton", window=SCAN))
        s.wait_for(lambda m: s.find("progress", m, window=SCAN)["value"] >= 5, "the scan under way")
        self.assertFalse(s.find("startButton", window=SCAN)["enabled"])
        self.assertFalse(s.find("fromAddress", window=SCAN)["enabled"])
        s.click(s.wait_widget("stopButton", window=SCAN))
        s.wait_for(lambda m: s.find("timeLeft", m, window=SCAN)["text"] == "已停止", "the scan to stop")
        progress = s.find("progress", window=SCAN)
        self.assertLess(progress["value"], progress["maximum"])
        self.assertTrue(s.find("startButton", window=SCAN)["enabled"])
        self.assertFalse(s.find("stopButton", window=SCAN)["enabled"])
        # The port was let go: the module hears nothing more, and velt's own start works.
        asked = heard(s)
        self.assertEqual(counter(s.find("counters", window=SCAN)["text"], "发送"), asked)
        s.key("Escape")
        s.wait_gone(SCAN)
        self.assertEqual(heard(s), asked)


if __name__ == "__main__":
    xui.main()
