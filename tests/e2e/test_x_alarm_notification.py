"""An alarm raised in velt-sim is coloured in the lists and reaches the desktop as one notification: velt against velt-sim on a
private session bus whose notification service is a fake that writes down every Notify call. The
module's values stand still (--freeze), so every warm channel rises at once: one notification naming
the module and the channels, and no second one while they stay raised."""
import os
import subprocess
import tempfile
import time

import xui


class AlarmNotificationTest(xui.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="xui-bus-")
        self.bus, self.address = xui.start_bus(self.work)
        self.addCleanup(self.end, self.bus)
        self.log = os.path.join(self.work, "notifications")
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address, QT_QPA_PLATFORM="offscreen")
        self.service = subprocess.Popen([os.environ["VELT_FAKE_NOTIFICATIONS"], self.log], env=env,
                                        stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.end, self.service)
        self.assertEqual(self.service.stdout.readline().strip(), "ready")

    @staticmethod
    def end(process):
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        process.stdout.close()

    def notifications(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            return [line.rstrip("\n") for line in f if line.strip()]

    def test_one_notification_names_the_module_and_its_channels(self):
        s = self.session(sim_args=["--freeze"], bus=self.address)
        s.click(s.wait_widget("1004"))
        line = s.wait_for(lambda m: (s.find("1063", m) or {}).get("text", ""), "an alarm in the alarm line", timeout=60)
        # The lists' colours, read back from their model: every channel the alarm line names is
        # red (above) or blue (below) in value and mark, every other temperature row uncoloured.
        full = s.find("1063")["toolTip"]
        named = {}
        for entry in full.split("：", 1)[1].rstrip(" …").split("，"):
            channel = entry.split(" ")[0]
            named[channel] = "#c8dcff" if " < " in entry else "#ffc8c8"
        temps = s.find("1008")
        analog = s.find("1054")
        def cells(channel):
            # T1..T8 in columns 1 and 2 (value, mark), T9..T16 beside them in 4 and 5; A1..A8 in 1 and 2.
            n = int(channel[1:])
            if channel.startswith("A"):
                return analog["backgrounds"][n - 1][1:3]
            column = 1 if n <= 8 else 4
            return temps["backgrounds"][(n - 1) % 8][column:column + 2]
        for channel, colour in named.items():
            self.assertEqual(cells(channel), [colour, colour], channel)
        for n in range(1, 17):
            if "T%d" % n not in named:
                self.assertIn(cells("T%d" % n)[0], ("", "#dcdcdc"), n)
        deadline = time.monotonic() + 30
        while not self.notifications() and time.monotonic() < deadline:
            time.sleep(0.1)
        got = self.notifications()
        self.assertEqual(len(got), 1, got)
        app, summary, body, urgency, replaces = got[0].split("|")
        self.assertEqual(app, "velt")
        # Normal urgency (critical ones never expire), a notification of its own for the module,
        # and the body escaped for a server that renders markup: "A5 3.210 < 4.000" intact.
        self.assertEqual((urgency, replaces), ("1", "0"))
        self.assertNotIn("<", body)
        self.assertNotIn(">", body)
        self.assertTrue("&gt;" in body or "&lt;" in body, body)
        # "模块 1：N 路报警", and the channels the alarm line names, in the body.
        count = int(line.split(" ")[1])
        self.assertEqual(summary, "模块 1：%d 路报警" % count, summary)
        for channel in [c.split(" ")[0] for c in line.split("：", 1)[1].rstrip(" …").split("，")]:
            self.assertIn(channel, body)
        # While the channels stay raised nothing more comes (at most one per channel a minute).
        time.sleep(5)
        self.assertEqual(len(self.notifications()), 1, self.notifications())


if __name__ == "__main__":
    xui.main()
