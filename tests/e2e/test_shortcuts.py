"""The window's keys: find in page, zoom, print. The page sees every key first and keeps those
it uses itself."""

import time
import unittest

from harness import ProgramTestCase, accessible_names, html_page, wait_for

CENTRE = (640, 416)
NEEDLES = ("<p>uno <span id=a1>aguja</span> dos <span id=a2>Aguja</span> tres <span id=a3>aguja</span> "
           "cuatro <span id=other>hilo</span></p>")
KEYS_SEEN = "addEventListener('keydown', e => report('key', e.key));"


class ShortcutTest(ProgramTestCase):

    accessibility = True

    def selected(self):
        """The id of the element holding the page's selection (where find has put it)."""
        self.service.clear_reports()
        self.run_js("const n = getSelection().anchorNode;"
                    "report('selected', n && n.parentElement ? n.parentElement.id : null);")
        return self.service.report("selected")

    def zoom(self):
        """The zoom level as the page sees it: its width in CSS pixels against the window's 1280."""
        self.service.clear_reports()
        self.run_js("report('width', innerWidth);")
        return round(1280 / self.service.report("width"), 2)

    def close_dialogs(self, program):
        for wid in program.other_window_ids():
            self.desktop.x("xdotool", "windowfocus", "--sync", str(wid))
            self.desktop.x("xdotool", "key", "Escape")
        wait_for(lambda: not program.other_windows(), 15, 0.2, "the dialog to close")

    def test_find_in_page(self):
        program, ready = self.home(NEEDLES, KEYS_SEEN, env={"NO_AT_BRIDGE": "0"})
        program.click(*CENTRE)
        program.keys("ctrl+f")
        # The key goes to the page first: the bar opens once the page has let it through.
        wait_for(lambda: "Buscar en la página" in accessible_names(program.process.pid, "text"), 20, 0.2,
                 "the find field")
        program.type("aguja")
        # The bar counts the matches, whatever their case, and selects the first.
        wait_for(lambda: "3 coincidencias" in accessible_names(program.process.pid), 15, 0.2, "the match count")
        wait_for(lambda: self.selected() == "a1", 10, 0.2, "the first match")
        for key, expected in [("Return", "a2"), ("Return", "a3"), ("Return", "a1"), ("shift+Return", "a3"),
                              ("shift+Return", "a2")]:
            with self.subTest(key=key, expected=expected):
                program.keys(key)
                wait_for(lambda: self.selected() == expected, 10, 0.2, f"{expected} after {key}")
        # Escape closes the bar and gives the keys back to the page.
        program.keys("Escape")
        self.service.clear_reports()
        program.keys("x")
        self.assertEqual(self.service.report("key"), "x")
        # F3 and Shift+F3 go on with the same text, opening the bar again.
        program.keys("F3")
        wait_for(lambda: self.selected() == "a3", 10, 0.2, "a3 after F3")
        program.keys("shift+F3")
        wait_for(lambda: self.selected() == "a2", 10, 0.2, "a2 after Shift+F3")
        program.keys("ctrl+a", "BackSpace")
        program.type("pajar")
        wait_for(lambda: "Sin resultados" in accessible_names(program.process.pid), 15, 0.2, "no match")
        self.assert_page_kept(ready["token"])

    def test_zoom_keys_and_wheel_for_the_whole_session(self):
        self.service.page("/otra", html_page("otra página"))
        program, _ = self.home("zoom")
        program.click(*CENTRE)
        for key, expected in [("ctrl+plus", 1.1), ("ctrl+plus", 1.25), ("ctrl+minus", 1.1), ("ctrl+0", 1.0),
                              ("ctrl+minus", 0.9), ("ctrl+minus", 0.8)]:
            with self.subTest(key=key):
                program.keys(key)
                wait_for(lambda: self.zoom() == expected, 10, 0.2, f"zoom {expected} after {key}")
        # The level stays for the next pages of the window.
        self.run_js("location.href = '/otra';")
        self.service.report("ready")
        self.assertEqual(self.zoom(), 0.8)
        program.click(*CENTRE)
        for button, expected in [("4", 0.9), ("4", 1.0), ("5", 0.9)]:
            self.desktop.x("xdotool", "keydown", "ctrl", "click", button, "keyup", "ctrl")
            wait_for(lambda: self.zoom() == expected, 10, 0.2, f"zoom {expected} after the wheel")

    def test_print_dialog_from_the_keys_and_from_the_page(self):
        program, ready = self.home("<p>una página para imprimir</p>")
        program.click(*CENTRE)
        program.keys("ctrl+p")
        wait_for(lambda: program.other_windows(), 15, 0.2, "the print dialog")
        self.close_dialogs(program)
        # The key press was the window's print; the page's own needs a press of its own.
        program.click(*CENTRE)
        self.run_js("window.print();")
        wait_for(lambda: program.other_windows(), 15, 0.2, "the print dialog of window.print()")
        self.close_dialogs(program)
        self.assert_page_kept(ready["token"])

    def test_a_page_asking_to_print_again_and_again_gets_one_dialog_per_press(self):
        program, _ = self.home("<p>una página que imprime sin parar</p>")
        program.click(*CENTRE)
        self.run_js("setInterval(() => window.print(), 200); report('printing');")
        self.service.report("printing")
        wait_for(lambda: program.other_windows(), 15, 0.2, "the print dialog")
        self.close_dialogs(program)
        # The next one waits for the user to press on the page again.
        self.settle(2)
        self.assertEqual(program.other_windows(), [])
        program.click(*CENTRE)
        wait_for(lambda: program.other_windows(), 15, 0.2, "the print dialog after a click")
        self.close_dialogs(program)
        self.settle(1)
        self.assertEqual(program.other_windows(), [])
        # Nothing holds the window: it closes as always.
        self.assertEqual(program.close(), 0)

    def test_one_ctrl_p_opens_one_print_dialog_whatever_the_page_asks(self):
        # The key press is the window's print command and, for the page, a user gesture.
        pages = [
            ("printing in a loop", "setInterval(() => window.print(), 50);"),
            ("printing on every key", "addEventListener('keydown', () => window.print());"),
        ]
        for name, script in pages:
            with self.subTest(name):
                program, _ = self.home("<p>una página que imprime</p>", script)
                try:
                    program.keys("ctrl+p")
                    wait_for(lambda: program.other_windows(), 15, 0.2, "the print dialog")
                    seen = set()
                    deadline = time.monotonic() + 3
                    while time.monotonic() < deadline:
                        seen.update(program.other_window_ids())
                        time.sleep(0.1)
                    self.assertEqual(len(seen), 1, program.dialogs())
                    self.close_dialogs(program)
                    self.settle(2)
                    self.assertEqual(program.other_windows(), [])
                finally:
                    program.stop()

    def test_a_page_keeps_the_keys_it_uses(self):
        program, _ = self.home("", KEYS_SEEN + """
          addEventListener('keydown', e => {
            if (e.ctrlKey && ['f', 'p', '+', '-', '0'].includes(e.key)) { e.preventDefault(); report('kept', e.key); }
          });""")
        program.click(*CENTRE)
        program.keys("ctrl+f", "ctrl+p", "ctrl+plus", "ctrl+minus")
        wait_for(lambda: len(self.service.reports_named("kept")) == 4, 10, 0.1, "the page's own shortcuts")
        self.settle(1)
        self.assertEqual(program.other_windows(), [])
        self.assertEqual(self.zoom(), 1.0)
        # No find bar took the focus: the page still gets the typing.
        self.service.clear_reports()
        program.type("ab")
        wait_for(lambda: [r["data"] for r in self.service.reports_named("key")] == ["a", "b"], 10, 0.1, "typing")


if __name__ == "__main__":
    unittest.main()
