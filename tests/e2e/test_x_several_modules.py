"""Several modules on one line as a user meets them: velt --address 1,2,3 against velt-sim serving
three modules on one pseudo-terminal. Sampling starts by click, the module list beside the main
window shows each module answering, a click on a row puts that module in the main window (module 2
made recognisable beforehand: its relay 1 on, its warning temperature 30.0 ℃), and a recording
chosen in the file dialog becomes one file per module."""
import os
import subprocess
import tempfile

import xui

MAIN = "NTC温度"
LIST = "模块列表"
SETTINGS = "参数设置"
WIDE = "2400x1500x24"


def text(s, name, m=None, **filters):
    w = s.find(name, m, **filters)
    return None if w is None else w.get("text")


def cells(s, list_id, column, m=None):
    w = s.find(list_id, m, window=MAIN)
    return [row[column] for row in w["cells"]] if w else []


def live(values):
    return bool(values) and all(v.strip() not in ("", "-") for v in values)


def module_rows(s, m=None):
    view = s.find("模块列表", m, window=LIST, cls="QTreeView")
    return view["cells"] if view else []


def data_rows(path):
    with open(path, "rb") as f:
        lines = f.read().split(b"\r\n")
    return [line for line in lines[1:] if line]


class SeveralModulesTest(xui.TestCase):
    def cli(self, s, *args):
        subprocess.run([os.environ["VELT_CLI"], "--port", s.device, "--address", "2"] + list(args),
                       check=True, timeout=60, stdout=subprocess.DEVNULL)

    def click_row(self, s, row):
        # The rows stand under the header, each about as high as it.
        view = s.find("模块列表", window=LIST, cls="QTreeView")
        header = s.find(None, window=LIST, cls="QHeaderView")
        y = header["rect"]["y"] + header["rect"]["h"] + int(header["rect"]["h"] * (row + 0.5))
        x = view["rect"]["x"] + 30
        s.click((x, y))

    def test_three_modules_listed_chosen_by_click_and_recorded_one_file_each(self):
        s = self.session(sim_args=["--address", "1,2,3"], velt_args=["--address", "1,2,3"], start_velt=False,
                         screen=WIDE)
        self.cli(s, "relay", "1", "on")
        self.cli(s, "set", "13", "300")
        s.start_velt()
        main = s.wait_widget("1065", window=MAIN)
        self.assertEqual(main["text"], "模块列表")
        rows = s.wait_for(lambda m: module_rows(s, m), "the module list beside the main window")
        self.assertEqual([r[0] for r in rows], ["1", "2", "3"])
        self.assertEqual(text(s, "1003", window=MAIN), "1")

        # Record: the file chosen in the dialog becomes one file per module.
        folder = tempfile.mkdtemp(prefix="velt-several-")
        path = os.path.join(folder, "line.csv")
        s.click(s.find("1057", window=MAIN))
        s.wait_for(lambda m: s.window("记录数据", m), "the file dialog")
        s.key("ctrl+a")
        s.type_text(path)
        s.key("Return")
        s.wait_gone("记录数据")
        s.wait_for(lambda m: (text(s, "1060", m) or "").startswith("正在记录 line-1.csv, line-2.csv, line-3.csv："),
                   "the status line naming the three files")

        s.click(s.find("1004", window=MAIN))
        s.wait_for(lambda m: text(s, "1004", m) == "停止", "sampling")
        rows = s.wait_for(lambda m: (lambda r: r if len(r) == 3 and all(x[2] == "正常" and x[1] for x in r) else None)(
            module_rows(s, m)), "three modules answering, their model read", timeout=40)
        self.assertEqual([r[1] for r in rows], ["NTC16-A8"] * 3)
        self.assertTrue(all(r[4] for r in rows), "each row says when its module last answered")
        m = s.wait_for(lambda m: live(cells(s, "1054", 1, m)) and m, "module 1's values")
        self.assertFalse(s.find("1001", m, window=MAIN)["checked"], "module 1's relay 1 is off")
        self.assertIn("25.0", text(s, "1009", m, window=MAIN))
        s.screenshot(os.path.join(s.work, "module1.png"))

        # A click on row 2: module 2 at once, nothing of module 1 left.
        self.click_row(s, 1)
        m = s.wait_for(lambda m: text(s, "1003", m, window=MAIN) == "2" and m, "module 2 selected")
        m = s.wait_for(lambda m: s.find("1001", m, window=MAIN)["checked"] and "30.0" in text(s, "1009", m, window=MAIN)
                       and live(cells(s, "1054", 1, m)) and live(cells(s, "1008", 1, m)) and m,
                       "module 2's relay, warning temperature and values")
        s.screenshot(os.path.join(s.work, "module2.png"))
        # The settings window opens on module 2 and reads it while the three are sampled.
        s.click(s.find("1005", window=MAIN))
        s.wait_for(lambda m: (lambda w: w is not None and w["text"] == "300")(s.find("1085", m, window=SETTINGS)),
                   "module 2's channel 1 warning temperature read", timeout=40)
        s.wait_for(lambda m: (s.find("1053", m, window=SETTINGS) or {}).get("text", "").endswith("完成"), "the read done")
        s.screenshot(os.path.join(s.work, "settings.png"))
        before = s.map()
        s.close_window(SETTINGS)
        s.wait_gone(SETTINGS)
        self.assertEqual(text(s, "1004", before, window=MAIN), "停止", "sampling went on")
        self.assertTrue(all(r[2] == "正常" for r in module_rows(s)), "every module still answering")
        # And back to module 1.
        self.click_row(s, 0)
        s.wait_for(lambda m: text(s, "1003", m, window=MAIN) == "1" and not s.find("1001", m, window=MAIN)["checked"]
                   and "25.0" in text(s, "1009", m, window=MAIN), "module 1 again")

        # Rows reach every module's file; stopping the recording closes them.
        s.wait_for(lambda m: (text(s, "1060", m) or "").count("行") == 1
                   and int((text(s, "1060", m) or "0").split("：")[-1].split(" ")[0]) >= 9, "rows recorded")
        s.click(s.find("1004", window=MAIN))
        s.wait_for(lambda m: text(s, "1004", m) == "开始采样", "stopped")
        s.click(s.find("1057", window=MAIN))
        s.wait_for(lambda m: (text(s, "1060", m) or "").startswith("已记录 line-1.csv, line-2.csv, line-3.csv："),
                   "the recording closed")
        for address in (1, 2, 3):
            name = os.path.join(folder, f"line-{address}.csv")
            self.assertGreaterEqual(len(data_rows(name)), 1, name)
            self.assertTrue(os.path.exists(os.path.join(folder, f"line-{address}.alarms.csv")))
        self.assertFalse(os.path.exists(path), "no file under the chosen name itself")
        # Module 2's file has its relay 1 on in every live row, module 1's in none (relay 1 is the
        # sixth field from the end: three relays, then the three counters).
        for address, on in ((1, "0"), (2, "1")):
            values = {row.decode().split(",")[-6] for row in data_rows(os.path.join(folder, f"line-{address}.csv"))}
            self.assertEqual(values - {""}, {on}, f"module {address}")

if __name__ == "__main__":
    xui.main()
