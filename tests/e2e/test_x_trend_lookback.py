"""A look back at a recording, as a technician does it: velt records against velt-sim, whose warm
channels raise alarms, and its alarm file fills beside the recording; the trend window's
"打开记录…" opens that file by real clicks and typing in the file chooser; the pointer over the chart
reads out time and values, and a click places a marker. `velt --open` opens velt-cli's monitor --csv
output, and a damaged file says its line and shows what precedes it."""
import os
import re
import shutil
import subprocess
import tempfile

import xui

MAIN = "NTC温度"


def text(s, name, m=None, window=None):
    w = s.find(name, m, window=window)
    return w.get("text", "") if w else ""


def rows_of(path):
    try:
        with open(path, encoding="utf-8-sig") as f:
            return f.read().splitlines()
    except OSError:
        return []


class TrendLookBackTest(xui.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="velt-lookback-")

    def tearDown(self):
        super().tearDown()
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_recorded_alarms_and_a_look_back_by_the_button(self):
        rec = os.path.join(self.dir, "night.csv")
        alarms = os.path.join(self.dir, "night.alarms.csv")
        s = self.session(velt_args=["--start", "--record", rec])
        # The alarm file beside the recording, a row per transition as it happens.
        s.wait_for(lambda m: any(r.endswith(",raised") for r in rows_of(alarms)), "a raised alarm in night.alarms.csv",
                   timeout=60)
        head, first = rows_of(alarms)[0], next(r for r in rows_of(alarms) if r.endswith(",raised"))
        self.assertEqual(head, "time,address,channel,kind,value,limit,event")
        self.assertRegex(first, r"^\d{4}-\d\d-\d\dT[\d:.]+([+-]\d\d:\d\d|Z),1,[TA]\d+,[a-z-]+,[\d.-]*,[\d.-]*,raised$")
        s.wait_for(lambda m: len(rows_of(rec)) > 10, "rows in the recording")

        s.click(s.wait_widget("1058", window=MAIN))
        s.wait_for(lambda m: s.window("趋势图", m), "the trend window")
        s.move_window("趋势图", 300, 0)
        s.click(s.wait_widget("openRecording", window="趋势图"))
        s.wait_for(lambda m: m.get("activeModal") == "打开记录", "the file chooser")
        s.type_text(rec)
        s.key("Return")
        look = "趋势图 - night.csv"
        s.wait_for(lambda m: s.window(look, m), "the look-back window")
        s.move_window(look, 0, 0)
        status = s.wait_for(lambda m: (lambda t: t if "night.alarms.csv" in t else None)(text(s, "status", m, look)),
                            "the look-back's status naming the alarm file")
        self.assertRegex(status, r"^记录 night\.csv：\d+ 行")

        # The pointer over the temperature chart: time and values read out below.
        chart = s.wait_widget("温度趋势图", window=look)
        w, h = chart["rect"]["w"], chart["rect"]["h"]
        s.move(chart, dx=w // 2, dy=h // 3)
        readout = s.wait_for(lambda m: (lambda t: t if t.startswith("指针 ") else None)(text(s, "readout", m, look)),
                             "the pointer read-out")
        self.assertRegex(readout, r"^指针 \d\d:\d\d:\d\d\.\d{3} ")
        self.assertIn("T1 ", readout)
        # A click is a marker, not a zoom.
        s.click(chart, dx=w // 2, dy=h // 3)
        marker = s.wait_for(lambda m: (lambda t: t if t.startswith("标记 1 ") else None)(text(s, "markers", m, look)),
                            "marker 1")
        self.assertRegex(marker, r"^标记 1 \d\d:\d\d:\d\d\.\d{3}：T1 ")
        self.assertTrue(s.find("clearMarkers", window=look)["enabled"])
        s.screenshot(os.path.join(s.work, "lookback.png"))

    def test_velt_open_takes_velt_cli_output_and_says_where_a_file_is_damaged(self):
        s = self.session(start_velt=False)
        cli = os.path.join(self.dir, "cli.csv")
        with open(cli, "w") as out:
            subprocess.run([os.environ["VELT_CLI"], "--port", s.device, "monitor", "--count", "8", "--csv"],
                           stdout=out, check=True, timeout=60)
        lines = rows_of(cli)
        self.assertGreaterEqual(len(lines), 9)
        damaged = os.path.join(self.dir, "damaged.csv")
        with open(damaged, "w", encoding="utf-8") as f:
            f.write("\r\n".join(lines[:5]) + "\r\nnot a row of a recording\r\n" + "\r\n".join(lines[5:]) + "\r\n")

        s.start_velt(["--open", cli])
        status = s.wait_for(lambda m: text(s, "status", m, "趋势图 - cli.csv"), "velt-cli's output opened")
        live = int(re.search(r"其中 (\d+) 行有测量值", status).group(1))
        self.assertGreaterEqual(live, 1, status)
        self.assertIn("报警来自记录中的标记", status)

        d = self.session(start_velt=False)
        d.start_velt(["--open", damaged])
        box = d.wait_for(lambda m: next((w for w in d.windows(m) if w["class"] == "QMessageBox"), None),
                         "the message about the damaged line")
        said = " ".join(w.get("text", "") for w in box["widgets"])
        self.assertIn("damaged.csv", said)
        self.assertIn("第 6 行", said)
        d.key("Return")
        status = d.wait_for(lambda m: text(d, "status", m, "趋势图 - damaged.csv"), "what precedes the line, opened")
        self.assertRegex(status, r"：4 行，.*（第 6 行起未读）")

    def test_velt_open_refuses_what_is_no_recording_with_its_reason(self):
        # Each ends with a message naming the reason, at once and in bounded memory: a device that
        # never ends, a FIFO nobody writes, a heading with nothing under it, a sea of blank lines,
        # and one line of 100 MB.
        first = self.session(start_velt=False)
        heading = subprocess.run([os.environ["VELT_CLI"], "--port", first.device, "monitor", "--count", "1", "--csv"],
                                 capture_output=True, text=True, timeout=60).stdout.splitlines()[:1]
        first.stop()
        fifo = os.path.join(self.dir, "pipe.csv")
        os.mkfifo(fifo)
        only_heading = os.path.join(self.dir, "heading.csv")
        blank = os.path.join(self.dir, "blank.csv")
        long_line = os.path.join(self.dir, "long.csv")
        if heading:
            with open(only_heading, "w", encoding="utf-8") as f:
                f.write(heading[0] + "\r\n")
            with open(blank, "w", encoding="utf-8") as f:
                f.write(heading[0] + "\r\n" + "\n" * 20_000_000)
        with open(long_line, "wb") as f:
            f.write(b"x" * 100_000_000)
        cases = [("/dev/zero", "这是一个设备，不是记录文件"), (fifo, "这是一个管道（FIFO），不是记录文件"),
                 (long_line, "行长超过 64 KB")]
        if heading:
            cases += [(only_heading, "只有标题行，没有数据行"), (blank, "个空行，不是记录")]
        self.assertEqual(len(cases), 5, "velt-cli printed no heading")
        for path, reason in cases:
            with self.subTest(path=path):
                s = self.session(start_velt=False)
                s.start_velt(["--open", path])
                box = s.wait_for(lambda m: next((w for w in s.windows(m) if w["class"] == "QMessageBox"), None),
                                 "the message about " + path, timeout=60)
                said = " ".join(w.get("text", "") for w in box["widgets"])
                self.assertIn("无法打开记录 ", said)
                self.assertIn(os.path.basename(path) + "：", said)
                self.assertIn(reason, said)
                s.key("Return")
                s.wait_for(lambda m: not any(w["class"] == "QMessageBox" for w in s.windows(m)), "the message closed")
                self.assertIsNone(s.window("趋势图 - "), "no look-back window for " + path)
                self.assertIsNone(s.velt_exit(), "velt still runs")
                s.stop()

    def test_a_long_read_shows_progress_and_can_be_cancelled(self):
        # A long recording (a row repeated 1.5 million times, 5 days at the tick, 350 MB): reading
        # it takes seconds, behind a progress bar whose "取消" ends it; the main window answers
        # meanwhile.
        s = self.session(start_velt=False)
        cli = os.path.join(self.dir, "cli.csv")
        with open(cli, "w") as out:
            subprocess.run([os.environ["VELT_CLI"], "--port", s.device, "monitor", "--count", "2", "--csv"],
                           stdout=out, check=True, timeout=60)
        huge = os.path.join(self.dir, "huge.csv")
        with open(cli, "rb") as f:
            heading, row = f.read().splitlines(keepends=True)[:2]
        with open(huge, "wb") as f:
            f.write(heading)
            for _ in range(15):
                f.write(row * 100_000)
        s.start_velt(["--open", huge])
        progress = s.wait_for(lambda m: s.window("打开记录", m), "the progress window", timeout=30)
        self.assertTrue(any(w["class"] == "QProgressBar" for w in progress["widgets"]), progress["widgets"])
        # The main window still takes clicks while the file is read.
        s.click(s.wait_widget("1004", window=MAIN))
        s.wait_for(lambda m: text(s, "1004", m, MAIN) == "停止", "sampling started during the read")
        cancel = s.find(None, window="打开记录", cls="QPushButton", text="取消")
        self.assertIsNotNone(cancel)
        s.click(cancel)
        s.wait_gone("打开记录", timeout=30)
        self.assertIsNone(s.window("趋势图 - huge.csv"))
        self.assertFalse(any(w["class"] == "QMessageBox" for w in s.windows()))
        self.assertIsNone(s.velt_exit())


if __name__ == "__main__":
    xui.main()
