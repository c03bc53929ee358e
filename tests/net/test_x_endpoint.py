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


if __name__ == "__main__":
    xui.main()
