"""The X-input harness itself: velt's widget map is where the window is, and a real click on the
start button through the X server starts sampling against velt-sim."""
import xui


class HarnessTest(xui.TestCase):
    def test_map_places_widgets_where_a_click_reaches_them(self):
        s = self.session()
        start = s.wait_widget("1004")
        self.assertEqual(start["text"], "开始采样")
        main = s.wait_for(lambda m: m["windows"][0] if m["windows"] else None, "the main window")
        r, w = start["rect"], main["rect"]
        self.assertTrue(w["x"] <= r["x"] and r["x"] + r["w"] <= w["x"] + w["w"], (r, w))
        s.click(start)
        s.wait_for(lambda m: s.sim_tally().get("requests_received", 0) >= 3, "requests reaching the module")


if __name__ == "__main__":
    xui.main()
