"""The settings window and its backup dialogs through the X server against velt-sim: what the
fields show after a write the module follows with changes of its own, after the factory defaults
(asked first) and after a restore is what velt-sim holds."""
import os
import re
import tempfile

import xui

SETTINGS = "参数设置"
MAIN = "配置程序"
WARN_DEFAULT = 13
CHANNEL_FIELDS = [str(1084 + n) for n in range(1, 17)]   # channel n's warning edit
CHANNEL_REGISTERS = [65 + n for n in range(1, 17)]


class SettingsWindowTest(xui.TestCase):
    # ---- helpers ----
    def open_settings(self, s):
        s.click(s.wait_widget("1005", window=MAIN))
        self.wait_settled(s)

    def settled(self, s, m):
        """The window's last exchange is over: "完成", and every request the module received
        counted as sent and answered in the summary (a write sent before the last read's answer
        was taken would drop that answer)."""
        text = self.field(s, "1053", m)
        counts = re.search(r"TX:(\d+)\s+RX:(\d+)", text)
        n = self.requests(s)
        return text.endswith("完成") and counts and int(counts[1]) == int(counts[2]) == n

    def wait_settled(self, s, what="the window's exchanges to end"):
        s.wait_for(lambda m: self.settled(s, m), what)

    def field(self, s, name, m=None):
        widget = s.find(name, m, window=SETTINGS)
        return widget["text"] if widget else ""

    def set_field(self, s, name, text):
        s.click(s.wait_widget(name, window=SETTINGS))
        s.key("ctrl+a")
        s.type_text(text)
        s.wait_for(lambda m: self.field(s, name, m) == text, f"{text} in field {name}")

    def unlock(self, s):
        self.set_field(s, "1079", "600")
        s.click(s.find("1080", window=SETTINGS))
        s.wait_for(lambda m: s.find("1046", m, window=SETTINGS)["enabled"], "the write buttons enabled")
        self.wait_settled(s)

    def requests(self, s):
        return s.sim_tally().get("requests_received", 0)

    def message_box(self, s, m=None):
        for w in s.windows(m):
            if w["class"] == "QMessageBox":
                return w
        return None

    def answer(self, s, yes):
        box = s.wait_for(lambda m: self.message_box(s, m), "a question box")
        if yes:
            # Qt words the button "&Yes", or "是(&Y)" with its Chinese translations.
            button = next(w for w in box["widgets"] if w["class"] == "QPushButton"
                          and ("Yes" in w["text"] or "是" in w["text"]))
            s.click(button)
        else:
            s.key("Return")  # the default answer
        s.wait_for(lambda m: self.message_box(s, m) is None, "the question box to close")
        return box

    def channels_show_module(self, s, m, value):
        regs = s.sim_registers()
        if len(regs) <= CHANNEL_REGISTERS[-1]:
            return False
        return all(regs[r] == value and self.field(s, f, m) == str(value)
                   for r, f in zip(CHANNEL_REGISTERS, CHANNEL_FIELDS))

    # ---- tests ----
    def test_fields_follow_the_module_after_register_13_and_factory_defaults(self):
        s = self.session()
        self.open_settings(s)
        self.unlock(s)
        self.assertEqual([self.field(s, f) for f in CHANNEL_FIELDS], ["250"] * 16)

        # The default warning temperature: the module copies it into every channel.
        self.set_field(s, "1006", "300")
        before = self.requests(s)
        s.click(s.find("1046", window=SETTINGS))
        s.wait_for(lambda m: self.channels_show_module(s, m, 300), "channel fields showing the module's 300")
        # The write, then the window's read of the module's four blocks.
        s.wait_for(lambda m: self.requests(s) >= before + 5 and self.settled(s, m), "the window to read the module again")
        self.assertEqual(s.sim_registers()[WARN_DEFAULT], 300)

        # Factory defaults, declined with Enter: nothing is written. The read that follows is the
        # next thing the module hears.
        s.click(s.find("1119", window=SETTINGS))
        box = self.answer(s, yes=False)
        self.assertTrue(any("恢复出厂默认参数" in w.get("text", "") for w in box["widgets"]), box["widgets"])
        before = self.requests(s)
        s.click(s.find("1004", window=SETTINGS))  # "读 取"
        s.wait_for(lambda m: self.requests(s) >= before + 4 and self.settled(s, m), "the read after the declined question")
        self.assertEqual(self.requests(s), before + 4)
        self.assertEqual(s.sim_registers()[WARN_DEFAULT], 300)

        # Confirmed: the pair goes out and every field shows the module's factory values.
        s.click(s.find("1119", window=SETTINGS))
        self.answer(s, yes=True)
        s.wait_for(lambda m: self.channels_show_module(s, m, 250) and self.field(s, "1006", m) == "250",
                   "the factory values in the window")
        self.wait_settled(s)
        regs = s.sim_registers()
        self.assertEqual(self.field(s, "1044"), str(regs[19]))   # NTC K
        self.assertEqual(self.field(s, "1055"), str(regs[83]))   # channel 1 upper limit

    def test_backup_and_restore_dialogs_by_click(self):
        s = self.session()
        folder = tempfile.mkdtemp(prefix="velt-backup-", dir=s.work)
        path = os.path.join(folder, "module.json")
        self.open_settings(s)

        # Backup: modal to the settings window, reads the module, saves, closes.
        s.click(s.wait_widget("backupButton", window=SETTINGS))
        s.wait_for(lambda m: m["activeModal"] == "备份参数", "the backup dialog as the active modal window")
        s.wait_for(lambda m: s.find("save", m, window="备份参数")["enabled"], "the backup's read")
        # A new account has no documents folder: the proposed name lies in one made for it, and
        # Enter saves there at once.
        proposed = s.find("path", window="备份参数")["text"]
        self.assertTrue(proposed.startswith(os.path.join(s.work, "home", "Documents") + os.sep), proposed)
        s.click(s.find("path", window="备份参数"))
        s.key("Return")
        s.wait_widget("status", window="备份参数", text="已保存")
        self.assertTrue(os.path.exists(proposed), proposed)
        s.click(s.find("path", window="备份参数"))
        s.key("ctrl+a")
        s.type_text(path)
        s.click(s.find("save", window="备份参数"))
        s.wait_widget("status", window="备份参数", text="已保存")
        self.assertTrue(os.path.exists(path))
        s.click(s.find("close", window="备份参数"))
        s.wait_gone("备份参数")
        s.wait_for(lambda m: m["activeModal"] == SETTINGS, "the settings window modal again")

        # Clone: opened by click, closed without a write (nothing to read again).
        before = self.requests(s)
        s.click(s.find("cloneButton", window=SETTINGS))
        s.wait_for(lambda m: m["activeModal"] == "批量克隆参数", "the clone dialog")
        s.click(s.wait_widget("close", window="批量克隆参数"))
        s.wait_gone("批量克隆参数")
        s.wait_for(lambda m: m["activeModal"] == SETTINGS, "the settings window modal again")
        self.assertEqual(self.requests(s), before)

        # The module changes: register 13 and the sixteen channels.
        self.unlock(s)
        self.set_field(s, "1006", "300")
        s.click(s.find("1046", window=SETTINGS))
        s.wait_for(lambda m: self.channels_show_module(s, m, 300), "channels at 300")
        self.wait_settled(s)

        # Restore, opened by click; cancelled once, then run.
        s.click(s.find("restoreButton", window=SETTINGS))
        s.wait_for(lambda m: m["activeModal"] == "恢复参数", "the restore dialog")
        s.click(s.find("close", window="恢复参数"))
        s.wait_gone("恢复参数")
        s.click(s.wait_widget("restoreButton", window=SETTINGS))
        s.wait_for(lambda m: m["activeModal"] == "恢复参数", "the restore dialog again")
        s.click(s.find("path", window="恢复参数"))
        s.key("ctrl+a")
        s.type_text(path)
        s.key("Return")  # loads and compares, as "载入并比较" does
        s.wait_for(lambda m: s.find("restore", m, window="恢复参数")["enabled"], "the comparison")
        table = s.find("diff", window="恢复参数")
        results = {int(row[0]): row[4] for row in table["cells"]}
        self.assertEqual(results[WARN_DEFAULT], "将写入")
        for r in CHANNEL_REGISTERS:
            self.assertEqual(results[r], "将随寄存器 13 改变", r)
        only = s.find("differencesOnly", window="恢复参数")
        s.click(only)
        s.wait_for(lambda m: s.find("differencesOnly", m, window="恢复参数")["checked"], "differences only ticked")
        s.screenshot(os.path.join(s.work, "restore-differences.png"))
        s.click(s.find("restore", window="恢复参数"))
        self.answer(s, yes=True)
        s.wait_widget("status", window="恢复参数", text="恢复完成", timeout=40)
        s.screenshot(os.path.join(s.work, "restore-report.png"))
        table = s.find("diff", window="恢复参数")
        results = {int(row[0]): row[4] for row in table["cells"]}
        self.assertEqual(results[WARN_DEFAULT], "已校验")
        for r in CHANNEL_REGISTERS:
            self.assertEqual(results[r], "已随寄存器 13 改变", r)
        s.click(s.find("close", window="恢复参数"))
        s.wait_gone("恢复参数")

        # Back in the settings window: it reads the module again and shows the restored values.
        s.wait_for(lambda m: self.channels_show_module(s, m, 250) and self.field(s, "1006", m) == "250",
                   "the restored values in the window")
        self.assertEqual(s.sim_registers()[WARN_DEFAULT], 250)
        self.wait_settled(s)

    def test_tool_windows_take_clicks_while_a_backup_dialog_is_open(self):
        s = self.session(screen="2400x1500x24")
        s.wait_widget("1004", window=MAIN)
        s.move_window(MAIN, 0, 0)
        s.click(s.wait_widget("1058", window=MAIN))
        s.wait_for(lambda m: s.window("趋势图", m), "the trend window")
        s.move_window("趋势图", 1250, 0)
        s.click(s.wait_widget("1059", window=MAIN))
        s.wait_for(lambda m: s.window("通信监视", m), "the traffic monitor")
        s.move_window("通信监视", 1250, 760)
        self.open_settings(s)
        s.wait_for(lambda m: s.find("frames", m, window="通信监视")["rows"] > 0, "the settings read listed")

        s.click(s.find("backupButton", window=SETTINGS))
        s.wait_for(lambda m: m["activeModal"] == "备份参数", "the backup dialog")
        s.wait_for(lambda m: s.find("save", m, window="备份参数")["enabled"], "the backup's read")
        # Modal to the settings window only: the trend and traffic windows take clicks.
        s.click(s.find("pause", window="趋势图"))
        s.wait_for(lambda m: s.find("pause", m, window="趋势图")["text"] == "继续", "the trend paused")
        s.click(s.find("pause", window="通信监视"))
        s.wait_for(lambda m: s.find("pause", m, window="通信监视")["text"] == "继续", "the traffic paused")
        s.click(s.find("clear", window="通信监视"))
        s.wait_for(lambda m: s.find("frames", m, window="通信监视")["rows"] == 0, "the traffic list cleared")
        # The settings window behind the dialog does not: its read button stays without effect.
        before = self.requests(s)
        s.click(s.find("1004", window=SETTINGS))
        s.click(s.find("close", window="备份参数"))
        s.wait_gone("备份参数")
        self.assertEqual(self.requests(s), before)
        self.assertEqual(s.map()["activeModal"], SETTINGS)


if __name__ == "__main__":
    xui.main()
