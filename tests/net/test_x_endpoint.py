"""The port list's network endpoint through the X server: a right click on the list, "添加网络端点…",
an endpoint typed into the dialog; rate and parity grey; a start samples velt-sim's Modbus TCP side."""
import os
import subprocess
import time

import xui


class EndpointTest(xui.TestCase):
    def start_net_sim(self, stats):
        sim = subprocess.Popen([os.environ["VELT_SIM"], "--quiet", "--listen", "tcp://127.0.0.1:0", "--stats", stats],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.addCleanup(lambda: (sim.terminate(), sim.wait(timeout=5)))
        line = sim.stdout.readline()
        self.assertTrue(line.startswith("LISTEN "), line)
        return line.split()[1]

    @staticmethod
    def requests(stats):
        try:
            with open(stats) as f:
                for line in f:
                    key, _, value = line.strip().partition("=")
                    if key == "requests_received":
                        return int(value)
        except FileNotFoundError:
            pass
        return 0

    def test_an_endpoint_added_from_the_context_menu_is_sampled(self):
        s = self.session()
        stats = os.path.join(s.work, "net-stats")
        endpoint = self.start_net_sim(stats)
        ports = s.wait_widget("1000")
        s.click(ports, button=3)
        # The context menu's one entry.
        s.wait_for(lambda m: any(w["class"] == "QMenu" for w in s.windows(m)), "the port list's context menu")
        s.key("Down", "Return")
        s.wait_for(lambda m: any(w["class"] == "QInputDialog" for w in s.windows(m)), "the endpoint dialog")
        s.key("ctrl+a")
        s.type_text(endpoint)
        s.key("Return")
        s.wait_for(lambda m: (s.find("1000", m) or {}).get("text") == endpoint, "the endpoint selected in the port list")
        s.wait_for(lambda m: not s.find("1002", m)["enabled"] and not s.find("1010", m)["enabled"],
                   "the rate and parity lists greyed")
        self.assertTrue(s.find("1003")["enabled"])  # the address still applies
        s.click(s.wait_widget("1004"))
        deadline = time.monotonic() + 30
        while self.requests(stats) < 3 and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertGreaterEqual(self.requests(stats), 3, "requests reaching velt-sim over Modbus TCP")

    def test_the_scan_through_an_endpoint_asks_addresses_only(self):
        s = self.session()
        stats = os.path.join(s.work, "net-stats")
        sim = subprocess.Popen([os.environ["VELT_SIM"], "--quiet", "--listen", "tcp://127.0.0.1:0", "--address", "2",
                                "--stats", stats], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.addCleanup(lambda: (sim.terminate(), sim.wait(timeout=5)))
        line = sim.stdout.readline()
        self.assertTrue(line.startswith("LISTEN "), line)
        endpoint = line.split()[1]
        ports = s.wait_widget("1000")
        s.click(ports, button=3)
        s.wait_for(lambda m: any(w["class"] == "QMenu" for w in s.windows(m)), "the port list's context menu")
        s.key("Down", "Return")
        s.wait_for(lambda m: any(w["class"] == "QInputDialog" for w in s.windows(m)), "the endpoint dialog")
        s.key("ctrl+a")
        s.type_text(endpoint)
        s.key("Return")
        s.wait_for(lambda m: (s.find("1000", m) or {}).get("text") == endpoint, "the endpoint selected in the port list")

        s.click(s.wait_widget("1061"))
        s.wait_for(lambda m: s.window(SCAN, m), "the scan window")
        s.wait_for(lambda m: (s.find("portList", m, window=SCAN) or {}).get("text") == endpoint, "the endpoint in the scan window")
        for name in ("baudList", "parityList", "allSettings"):
            self.assertFalse(s.find(name, window=SCAN)["enabled"], name + " greyed for the endpoint")
        self.assertTrue(s.find("fromAddress", window=SCAN)["enabled"])
        box = s.wait_widget("toAddress", window=SCAN)
        s.click(box)
        s.key("ctrl+a")
        s.type_text("3")
        s.key("Tab")
        s.wait_for(lambda m: (s.find("toAddress", m, window=SCAN) or {}).get("text") == "3", "the last address 3")
        s.click(s.wait_widget("startButton", window=SCAN))
        s.wait_for(lambda m: (s.find("timeLeft", m, window=SCAN) or {}).get("text") == "完成", "the scan to end")
        results = s.find("results", window=SCAN)
        self.assertEqual(results["rows"], 1)
        self.assertEqual(results["cells"][0][:3], ["2", "—", "—"])
        s.screenshot(os.path.join(os.environ.get("VELT_SHOT_DIR", s.work), "scan-through-endpoint.png"))
        # Module 2 heard its probe and the two confirmations, once: no other rate or parity was tried.
        deadline = time.monotonic() + 30
        while self.requests(stats) < 3 and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(self.requests(stats), 3)


SCAN = "扫描总线"


if __name__ == "__main__":
    xui.main()
