"""Alarms as a technician meets them, by real clicks against velt-sim, whose warm channels pass the
factory warning temperature of 25.0 ℃: the alarm line and the title's count, the alarm log opened by
its button, its filter ticked by click, and a log opened late that shows what came before."""
import re

import xui


def alarm_line(s, m=None):
    w = s.find("1063", m)
    return w.get("text", "") if w else ""


class AlarmsTest(xui.TestCase):
    def test_alarm_line_title_and_log(self):
        s = self.session()
        s.click(s.wait_widget("1004"))
        line = s.wait_for(lambda m: alarm_line(s, m), "an alarm in the alarm line", timeout=60)
        count = int(re.match(r"报警 (\d+) 路：", line).group(1))
        self.assertGreater(count, 0)
        main = s.window("NTC温度")
        self.assertTrue(re.match(r"^\(\d+\) NTC温度", main["title"]), main["title"])
        # The full list is in the tooltip: every channel the line names, and more after "…".
        tip = s.find("1063")["toolTip"]
        self.assertTrue(tip.startswith(line.rstrip(" …")), (line, tip))

        # The log, opened late by its button, shows the alarms raised before it existed.
        s.click(s.wait_widget("1064"))
        log = s.wait_widget("alarmList", window="报警记录")
        s.move_window("报警记录", 0, 640)  # beside the main window, as a person would put it
        self.assertGreaterEqual(log["rows"], count)
        first = log["cells"][0]
        self.assertEqual(first[1], "1")                     # the module's address
        self.assertRegex(first[2], r"^[TA]\d+$")            # the channel
        self.assertEqual(first[6], "报警")
        # The filter by click: only the alarms still standing, as many as the line counts.
        s.click(s.wait_widget("activeOnly", window="报警记录"))
        s.wait_for(lambda m: (s.find("activeOnly", m) or {}).get("checked"), "the filter ticked")
        standing = s.wait_for(lambda m: s.find("alarmList", m, window="报警记录"), "the filtered log")
        shown = int(re.match(r"报警 (\d+) 路：", alarm_line(s)).group(1))
        self.assertTrue(all(row[6] == "报警" for row in standing["cells"]), standing["cells"])
        self.assertLessEqual(abs(standing["rows"] - shown), 2)  # an alarm may come or go meanwhile

        # The main window still takes clicks beside the log: stop, and the title loses its count.
        s.raise_window("NTC温度")
        s.click(s.wait_widget("1004", window="NTC温度"))
        s.wait_for(lambda m: (s.window("NTC温度", m) or {"title": "("})["title"].startswith("NTC温度"),
                   "the title without the count after stop")


    def test_stop_and_start_never_count_an_alarm_twice(self):
        s = self.session()
        start = s.wait_widget("1004")
        s.click(start)
        s.wait_for(lambda m: alarm_line(s, m), "an alarm in the alarm line", timeout=60)
        s.click(s.wait_widget("1064"))
        s.wait_widget("alarmList", window="报警记录")
        s.move_window("报警记录", 0, 640)

        def counts(m):
            title = (s.window("NTC温度", m) or {}).get("title", "")
            label = (s.find("count", m, window="报警记录") or {}).get("text", "")
            t = re.match(r"^\((\d+)\) ", title)
            g = re.search(r"(\d+) 路报警中", label)
            return (int(t.group(1)) if t else 0, int(g.group(1)) if g else -1)

        for run in range(2):
            # The title's count is the log's: what stands, once.
            s.wait_for(lambda m: (lambda c: c[0] > 0 and c[0] == c[1])(counts(m)), f"run {run}: title and log agree")
            s.raise_window("NTC温度")
            s.click(s.wait_widget("1004", window="NTC温度"))
            s.wait_for(lambda m: (lambda c: c == (0, 0))(counts(m)), f"run {run}: the stop ends what stood")
            if run == 0:
                s.click(s.wait_widget("1004", window="NTC温度"))
        log = s.find("alarmList", window="报警记录")
        events = [row[6] for row in log["cells"]]
        self.assertIn("采样停止", events)
        standing = set()
        for row in log["cells"]:
            key = (row[1], row[2], row[3])
            if row[6] == "报警":
                self.assertNotIn(key, standing, f"raised twice while it stood: {row}")
                standing.add(key)
            else:
                standing.discard(key)

if __name__ == "__main__":
    xui.main()
