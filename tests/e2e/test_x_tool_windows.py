"""The trend window and the traffic monitor as a user meets them, by real clicks against velt-sim:
made when first opened yet showing what came before, the module's turnaround as latency, an
answer's values and every byte of a frame, pause, channel boxes and clear."""
import re
import statistics

import xui

MAIN = "NTC温度"
TREND = "趋势图"
TRAFFIC = "通信监视"


def text(s, name, m=None, window=None):
    w = s.find(name, m, window=window)
    return w.get("text") if w else None


class ToolWindowsTest(xui.TestCase):
    def start_sampling(self, s, answers=8):
        s.click(s.wait_widget("1004", window=MAIN))
        s.wait_for(lambda m: text(s, "1004", m) == "停止", "sampling started")
        s.wait_for(lambda m: s.sim_tally().get("requests_received", 0) >= answers, "the module polled")

    def test_traffic_monitor_shows_turnaround_values_and_whole_frames(self):
        s = self.session()
        self.start_sampling(s)
        s.click(s.wait_widget("1059", window=MAIN))
        s.wait_for(lambda m: s.window(TRAFFIC, m), "the traffic monitor")
        frames = s.wait_for(lambda m: (lambda f: f if f and f["rows"] >= 12 else None)(s.find("frames", m, window=TRAFFIC)),
                            "frames listed, those from before it opened among them")
        heading = ["时间", "方向", "地址", "解读", "延迟", "字节"]
        answers = [row for row in frames["cells"] if row[1] == "接收" and row[3].startswith("应答 29..55: ")]
        self.assertGreaterEqual(len(answers), 3, frames["cells"][:6])
        latencies = []
        for row in answers:
            self.assertEqual(row[2], "1", dict(zip(heading, row)))
            # Every register of the live block with its value: 29=... through 55=..., the status
            # registers 29 and 30 (and the relays' 31) as bit masks in hex, the rest as figures.
            pairs = re.findall(r"(\d+)=(0x[0-9A-F]{4}|-?\d+)", row[3])
            self.assertEqual([int(r) for r, _ in pairs], list(range(29, 56)), row[3])
            self.assertTrue(all(v.startswith("0x") for _, v in pairs[:3]), row[3])
            self.assertFalse(any(v.startswith("0x") for _, v in pairs[3:]), row[3])
            # Empty when the port saw the answer only as the next read pulled it in (a process
            # starved of the CPU on a busy machine); otherwise the module's turnaround.
            self.assertRegex(row[4], r"^(\d+ ms)?$")
            if row[4]:
                latencies.append(int(row[4].split()[0]))
            self.assertEqual(len(row[5].split()), 59, row[5])  # the whole answer in the list's text
        # The module's turnaround, not the 300 ms tick that collects the answer.
        self.assertGreaterEqual(len(latencies), 2, [row[4] for row in answers])
        self.assertLess(statistics.median(latencies), 100, latencies)

        # Held still, a click on the first row (the start's request) shows that frame whole below.
        s.click(s.find("pause", window=TRAFFIC))
        s.wait_for(lambda m: text(s, "pause", m, window=TRAFFIC) == "继续", "the list paused")
        s.click(s.find("frames", window=TRAFFIC), dx=60, dy=34)
        detail = s.wait_for(lambda m: (lambda t: t if t and "0000  01 " in t else None)(text(s, "detail", m, TRAFFIC)),
                            "the selected frame below the list")
        self.assertIn("地址 1", detail)
        self.assertRegex(detail, r"\d+ 字节:")
        # Clear empties the list, and paused it stays empty while frames go on being kept.
        s.click(s.find("clear", window=TRAFFIC))
        s.wait_for(lambda m: s.find("frames", m, window=TRAFFIC)["rows"] == 0
                   and text(s, "count", m, TRAFFIC).startswith("0 帧"), "the list cleared")
        s.wait_for(lambda m: "暂停中又收到" in text(s, "count", m, TRAFFIC), "frames kept while paused")
        self.assertEqual(s.find("frames", window=TRAFFIC)["rows"], 0)

    def test_a_clicked_frame_stays_in_view_while_frames_come(self):
        s = self.session()
        self.start_sampling(s)
        s.click(s.wait_widget("1059", window=MAIN))
        s.wait_for(lambda m: s.window(TRAFFIC, m), "the traffic monitor")
        s.wait_for(lambda m: (s.find("frames", m, window=TRAFFIC) or {}).get("rows", 0) >= 60, "a list longer than its view")
        frames = s.find("frames", window=TRAFFIC)
        # A click on a frame near the middle of the list's view, as a person picks one to read.
        s.click(frames, dy=frames["rect"]["h"] // 2)
        picked = s.wait_for(lambda m: (lambda f: f if f and f["currentRow"] >= 0 else None)(s.find("frames", m, window=TRAFFIC)),
                            "a frame selected")
        row, offset = picked["currentRow"], picked["currentRow"] - picked["topRow"]
        when = picked["cells"][row][0]
        rows = picked["rows"]
        # Frames keep coming (six a second); the frame stays where it was on the screen.
        s.wait_for(lambda m: s.find("frames", m, window=TRAFFIC)["rows"] >= rows + 15, "new frames listed", timeout=30)
        now = s.find("frames", window=TRAFFIC)
        self.assertEqual(now["cells"][now["currentRow"]][0], when)
        self.assertLessEqual(abs((now["currentRow"] - now["topRow"]) - offset), 1, (offset, now["currentRow"], now["topRow"]))

    def test_trend_window_opened_late_shows_the_run_and_takes_clicks(self):
        s = self.session()
        self.start_sampling(s, answers=12)
        s.click(s.wait_widget("1058", window=MAIN))
        s.wait_for(lambda m: s.window(TREND, m), "the trend window")
        # Its history holds the samples from before the window existed.
        status = s.wait_for(lambda m: (lambda t: t if t and t.startswith("历史: 最近 ") else None)(text(s, "status", m, TREND)),
                            "the history line")
        self.assertGreaterEqual(int(re.match(r"历史: 最近 (\d+) ", status).group(1)), 5, status)
        # A channel box and pause, by click.
        box = s.find("channelA1", window=TREND)
        self.assertTrue(box["checked"])
        s.click(box, dx=8)
        s.wait_for(lambda m: s.find("channelA1", m, window=TREND)["checked"] is False, "A1 hidden")
        s.click(s.find("pause", window=TREND))
        s.wait_for(lambda m: text(s, "pause", m, window=TREND) == "继续", "the chart paused")
        s.click(s.find("pause", window=TREND))
        s.wait_for(lambda m: text(s, "pause", m, window=TREND) == "暂停", "the chart running again")


if __name__ == "__main__":
    xui.main()
