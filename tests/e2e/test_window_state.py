"""What the window keeps for its user: its place between runs, a question before a close would
lose a page's unsaved work, and spelling suggestions in text fields."""

import json
import os
import subprocess
import threading
import time
import unittest

from harness import (APP_ID, HERE, PYTHON, ProgramTestCase, accessible_names, accessible_nodes, html_page,
                     send_delete_window, stop_process, wait_for)

SCREEN = (1920, 1080)
CENTRED = {"x": (1920 - 1280) // 2, "y": (1080 - 832) // 2, "width": 1280, "height": 832}
QUESTION = "¿Salir de Quillane? Es posible que los cambios no se guarden."


class PlaceTest(ProgramTestCase):
    """The Xvfb screen has no window manager: the window's content is the whole window, and
    xdotool moves and sizes it as a user dragging its frame would."""

    def place_file(self):
        return os.path.join(self.desktop.data, APP_ID, "ventana.json")

    def setUp(self):
        super().setUp()
        if os.path.exists(self.place_file()):
            os.remove(self.place_file())

    def start(self):
        self.service.page("/", html_page(""))
        program = self.launch()
        program.window()
        return program

    def test_the_window_opens_where_it_was_left(self):
        first = self.start()
        self.assertEqual(first.geometry(), CENTRED)  # the first start
        wid = str(first.window())
        self.desktop.x("xdotool", "windowmove", "--sync", wid, "100", "150")
        self.desktop.x("xdotool", "windowsize", "--sync", wid, "1100", "700")
        moved = {"x": 100, "y": 150, "width": 1100, "height": 700}
        wait_for(lambda: first.geometry() == moved, 10, 0.1, "the window moved")
        self.settle(0.3)
        self.assertEqual(first.close(), 0)
        with open(self.place_file(), encoding="utf-8") as f:
            saved = json.load(f)
        self.assertEqual(saved, {**moved, "maximized": False})
        # Written whole: nothing but the file beside the profile.
        self.assertEqual([n for n in os.listdir(os.path.dirname(self.place_file())) if "ventana" in n],
                         ["ventana.json"])

        second = self.start()
        self.assertEqual(second.geometry(), moved)
        # Closed again without a move, it keeps the same place.
        self.assertEqual(second.close(), 0)
        third = self.start()
        self.assertEqual(third.geometry(), moved)
        self.assertEqual(third.close(), 0)

    def test_a_file_with_nonsense_in_it_is_ignored(self):
        cases = [
            ("not JSON", b"\x00\xffventana", CENTRED),
            ("wrong types", b'{"x":"100","y":50,"width":1280,"height":832,"maximized":"no"}', CENTRED),
            ("huge", b'{"x":0,"y":0,"width":1e308,"height":99999999999,"maximized":false}', CENTRED),
            ("negative size", b'{"x":10,"y":10,"width":-5000,"height":-5000,"maximized":false}', CENTRED),
            ("on no monitor", b'{"x":5000,"y":3000,"width":1280,"height":832,"maximized":false}', CENTRED),
            ("a megabyte", b'{"x":10,"y":10,"width":1280,"height":832,"maximized":false}' + b" " * (1 << 20), CENTRED),
            ("smaller than the minimum", b'{"x":40,"y":30,"width":200,"height":100,"maximized":false}',
             {"x": 40, "y": 30, "width": 960, "height": 600}),
            ("larger than the screen", b'{"x":-300,"y":-200,"width":4000,"height":3000,"maximized":false}',
             {"x": 0, "y": 0, "width": 1920, "height": 1080}),
        ]
        for name, content, expected in cases:
            with self.subTest(name):
                os.makedirs(os.path.dirname(self.place_file()), exist_ok=True)
                with open(self.place_file(), "wb") as f:
                    f.write(content)
                program = self.start()
                self.assertEqual(program.geometry(), expected)
                self.assertEqual(program.close(), 0)
                # What it wrote back is a place of its own, never the nonsense.
                with open(self.place_file(), encoding="utf-8") as f:
                    self.assertEqual(json.load(f), {**expected, "maximized": False})
                self.assertNotIn("CRITICAL", program.stderr())


GUARDED = """
addEventListener('beforeunload', (e) => { report('asked'); e.preventDefault(); e.returnValue = ''; });
"""


class PageTest(ProgramTestCase):
    """The question before leaving and the spelling suggestions, read as a screen reader reads
    them (one accessibility bus per module: the library keeps its first)."""

    accessibility = True

    def start(self, script):
        program, ready = self.home("<textarea id=t style='width:90%;height:300px'></textarea>", script,
                                   env={"NO_AT_BRIDGE": "0"})
        # The engine asks only a page the user has used (a browser's rule too).
        program.click(100, 100)
        self.settle(0.3)
        return program, ready

    def question(self, program):
        wait_for(lambda: program.dialogs(), 15, 0.1, "the question")
        labels = wait_for(lambda: [n for n in accessible_names(program.process.pid) if n], 15, 0.2, "its text")
        return labels

    def answer(self, program, button):
        [chosen] = [n for n in accessible_nodes(program.process.pid, "push button") if n.get_name() == button]
        chosen.do_action(0)

    def test_a_guarded_page_is_asked_and_cancelar_keeps_it(self):
        program, ready = self.start(GUARDED)
        send_delete_window(self.desktop.display, program.window())
        self.assertIn(QUESTION, self.question(program))
        buttons = sorted(accessible_names(program.process.pid, "push button"))
        self.assertEqual(buttons, ["Cancelar", "Salir"])
        # A second click on the close button while the question is open asks nothing more.
        send_delete_window(self.desktop.display, program.window())
        self.settle(0.5)
        self.assertEqual(len(program.dialogs()), 1)
        self.answer(program, "Cancelar")
        wait_for(lambda: not program.dialogs(), 10, 0.1, "the question gone")
        # Well past the time a silent page gets: the window and its page stay.
        time.sleep(6)
        self.assertIsNone(program.process.poll())
        self.assert_page_kept(ready["token"], asked_to_leave=True)

        # The next close asks again, and Salir closes.
        send_delete_window(self.desktop.display, program.window())
        self.question(program)
        self.answer(program, "Salir")
        self.assertEqual(program.wait(10), 0)

    def test_leaving_a_guarded_page_for_another_asks_the_same_way(self):
        program, ready = self.start(GUARDED)
        self.service.page("/otra", html_page("otra"))
        self.run_js("location.href = '/otra';")
        self.assertIn("¿Salir de esta página? Es posible que los cambios no se guarden.", self.question(program))
        self.answer(program, "Cancelar")
        wait_for(lambda: not program.dialogs(), 10, 0.1, "the question gone")
        self.assert_page_kept(ready["token"], asked_to_leave=True)
        self.run_js("location.href = '/otra';")
        self.question(program)
        self.answer(program, "Salir")
        self.assertEqual(self.service.report("ready")["href"].split("/")[-1], "otra")

    def test_a_page_without_a_handler_closes_at_once(self):
        program, _ = self.start("")
        started = time.monotonic()
        self.assertEqual(program.close(), 0)
        self.assertLess(time.monotonic() - started, 3)
        self.assertEqual(program.dialogs() if program.process.poll() is None else [], [])

    def test_closing_lets_the_page_unload_hidden_first(self):
        # A page that keeps its last edits on these events, as it may in a browser tab that is
        # closed, gets all three, hidden first; the Windows program gives the same. (WebKit
        # repeats visibilitychange as it unloads a hidden page.)
        program, _ = self.start(
            "for (const name of ['visibilitychange', 'pagehide', 'unload']) addEventListener(name, (e) =>"
            " navigator.sendBeacon('/report/closing', JSON.stringify(name + ':' + document.visibilityState +"
            " (e.persisted ? ':kept' : ''))));")
        self.assertEqual(program.close(), 0)
        events = lambda: [r["data"] for r in self.service.reports_named("closing")]
        wait_for(lambda: "unload:hidden" in events(), 10, 0.1, "the page's unload")
        self.assertEqual(events()[0], "visibilitychange:hidden")
        self.assertEqual([e for e in events() if not e.startswith("visibilitychange")], ["pagehide:hidden", "unload:hidden"])
        self.assertEqual(set(e for e in events() if e.startswith("visibilitychange")), {"visibilitychange:hidden"})

    def test_a_page_cannot_keep_the_window_open(self):
        # A handler that never ends, and one that leaves the window by itself: neither holds it.
        program, _ = self.start("addEventListener('beforeunload', () => { for (;;) {} });")
        started = time.monotonic()
        self.assertEqual(program.close(20), 0)
        self.assertLess(time.monotonic() - started, 15)

    def test_the_page_cannot_close_the_window_itself(self):
        program, _ = self.start("")
        # The engine asks the page's beforeunload first, which may cut short a report still on
        # its way; the beacon of that event says the page really tried.
        self.run_js("window.close();")
        self.service.report("beforeunload")
        self.settle(1.5)
        self.assertIsNone(program.process.poll())
        self.assertEqual(program.dialogs(), [])
        self.assertTrue(self.desktop.x("xdotool", "search", "--onlyvisible", "--pid", str(program.process.pid),
                                       "--name", "^Montavel Quillane$").split())

    def test_the_end_of_the_session_never_waits_for_the_page(self):
        manager = subprocess.Popen([PYTHON, os.path.join(HERE, "session_manager.py")], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, text=True, env=self.desktop.env)
        self.addCleanup(stop_process, manager)
        lines = []
        threading.Thread(target=lambda: lines.extend(manager.stdout), daemon=True).start()
        wait_for(lambda: "ready\n" in lines, 10, 0.05, "the session manager")
        program, _ = self.start(GUARDED)
        self.assertIn(f"client {APP_ID}\n", lines)  # the program tells the session it runs
        # The user closes, and the question is open when the user logs out.
        send_delete_window(self.desktop.display, program.window())
        self.question(program)
        manager.stdin.write("end\n")
        manager.stdin.flush()
        # The session may end at once; the window goes without waiting for an answer.
        wait_for(lambda: "answer true\n" in lines, 10, 0.05, "the program's answer")
        self.assertEqual(program.wait(10), 0)
        self.assertNotIn("inhibit\n", lines)

    def test_the_dictionaries_wait_for_the_first_field(self):
        # The spell checker's providers (and with them the dictionaries, some megabytes to parse)
        # come into the window's process only when a field the user can type in takes the focus.
        program, _ = self.home(
            "<p>solo lectura</p><textarea id=t spellcheck=true style='position:fixed;left:0;top:100px;"
            "width:100%;height:300px'></textarea>", env={"LANG": "C.UTF-8"})
        pid = program.process.pid

        def spell_checker_loaded():
            with open(f"/proc/{pid}/maps", encoding="utf-8") as maps:
                return "/enchant-2/" in maps.read()

        self.settle(1.0)
        self.assertFalse(spell_checker_loaded())
        program.click(400, 300)
        wait_for(spell_checker_loaded, 15, 0.1, "the spell checker once the field has the focus")

    def test_a_misspelt_word_offers_suggestions(self):
        program, _ = self.home(
            "<textarea id=t spellcheck=true style='position:fixed;left:0;top:0;width:100%;height:100%;"
            "font:48px monospace;padding:0;margin:0;border:0'></textarea>", env={"NO_AT_BRIDGE": "0", "LANG": "C.UTF-8"})
        program.click(400, 300)
        program.type("ventanna helo ")
        pid = program.process.pid
        items = []

        def menu_items():
            try:
                return accessible_names(pid, "menu item")
            except Exception:  # noqa: BLE001 - a node that went away while it was read
                return None

        def suggestions_at(x):
            wid = str(program.window())
            self.desktop.x("xdotool", "mousemove", "--window", wid, str(x), "28")
            self.desktop.x("xdotool", "click", "3")
            found = wait_for(menu_items, 15, 0.2, "the menu")
            self.desktop.x("xdotool", "key", "Escape")
            wait_for(lambda: menu_items() == [], 10, 0.2, "the menu to close")
            return found

        # The check runs as the words are typed; the menu at a word offers what it knows.
        items = wait_for(lambda: (lambda found: found if "ventana" in found else None)(suggestions_at(100)),
                         20, 0.5, "a Spanish suggestion")
        self.assertIn("Ignore Spelling", items)
        english = suggestions_at(9 * 29 + 50)  # "helo", after "ventanna " in a 29-pixel-wide monospace
        self.assertIn("hello", english)


if __name__ == "__main__":
    unittest.main()
