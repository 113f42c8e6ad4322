"""What a page may use of the machine: the user is asked in Spanish, with the site named, and the
answer holds for that site for the rest of the session. Nothing is granted or refused unasked.
The end-to-end program has the engine's stand-in camera, microphone and screen."""

import os
import signal
import unittest

from harness import APP_PORT, ProgramTestCase, accessible_names, accessible_nodes, cover_link, wait_for

CENTRE = (640, 416)
SITE = f"127.0.0.1:{APP_PORT}"
# The page reports each outcome as 'r': what it got, or the error's name.
CAMERA = "navigator.mediaDevices.getUserMedia({video: true}).then(s => report('r', s.getVideoTracks()[0].label), e => report('r', e.name));"
MICROPHONE = "navigator.mediaDevices.getUserMedia({audio: true}).then(s => report('r', 'audio'), e => report('r', e.name));"
QUERY = ("Promise.all(['camera', 'microphone', 'geolocation'].map(n => navigator.permissions.query({name: n})"
         ".then(s => s.state))).then(states => report('states', states));")


class PermissionTest(ProgramTestCase):

    accessibility = True

    def setUp(self):
        super().setUp()
        # Every click on the page runs window.go(), a user gesture as the page sees it.
        self.program, self.ready = self.home(cover_link(None, onclick="window.go && window.go()"),
                                             env={"NO_AT_BRIDGE": "0"})
        # The user is at the window: a prompt in a window in the background takes no answer.
        self.desktop.x("xdotool", "windowfocus", "--sync", str(self.program.window()))

    def prompts(self):
        return [text for text in accessible_names(self.program.process.pid) if " quiere " in text]

    def ask(self, js, gesture=False):
        """Runs js in the page, from a click when it needs a user gesture."""
        self.service.clear_reports()
        if gesture:
            self.run_js(f"window.go = () => {{ {js} }}; report('armed');")
            self.service.report("armed")
            self.program.click(*CENTRE)
        else:
            self.run_js(js)

    def prompt_lines(self):
        """The prompt's text, line by line as it shows on screen."""
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi
        [label] = [n for n in accessible_nodes(self.program.process.pid, "label") if " quiere " in n.get_name()]
        text, lines, offset = label.get_text(0, -1), [], 0
        while offset < len(text):
            line = label.get_string_at_offset(offset, Atspi.TextGranularity.LINE)
            lines.append(line.content)
            offset = max(line.end_offset, offset + 1)
        return lines

    def prompt_reads(self, text):
        wait_for(lambda: self.prompts() == [text], 15, 0.2, f"the prompt '{text}'")

    def assert_no_prompt(self):
        # The page got its answer without the user; a prompt that was answered folds away.
        wait_for(lambda: self.prompts() == [], 10, 0.2, "no prompt")

    def answer(self, allow):
        # A prompt takes no answer in its first half second on screen.
        self.settle(0.6)
        self.program.keys("alt+p" if allow else "alt+b")

    def extents(self, role, names):
        """The screen rectangles (x, y, width, height) of the program's widgets of this role with
        these names."""
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi
        found = []
        for node in accessible_nodes(self.program.process.pid, role):
            if node.get_name() in names:
                r = node.get_extents(Atspi.CoordType.SCREEN)
                found.append((r.x, r.y, r.width, r.height))
        return found

    def reload(self):
        """A new document: what the old one asked goes unanswered, and is not kept."""
        self.service.clear_reports()
        self.run_js("location.reload();")
        self.service.report("ready")
        self.service.clear_reports()
        wait_for(lambda: self.prompts() == [], 10, 0.2, "the prompt to go")

    def outcome(self):
        return self.service.report("r")

    def test_the_camera_is_asked_for_once_in_the_session(self):
        self.ask(CAMERA)
        self.prompt_reads(f"{SITE} quiere usar tu cámara.")
        # Unanswered, the page waits: nothing is granted or refused for the user.
        self.settle(2)
        self.assertEqual(self.service.reports_named("r"), [])
        self.answer(True)
        self.assertEqual(self.outcome(), "Mock video device 1")
        self.assert_no_prompt()
        # Asked again, in this page and the next, the answer stands.
        self.ask(CAMERA)
        self.assertEqual(self.outcome(), "Mock video device 1")
        self.run_js("location.reload();")
        self.service.report("ready")
        self.ask(CAMERA)
        self.assertEqual(self.outcome(), "Mock video device 1")
        self.assert_no_prompt()

    def test_a_refusal_holds_and_the_page_can_read_the_answers(self):
        self.ask(MICROPHONE)
        self.prompt_reads(f"{SITE} quiere usar tu micrófono.")
        self.answer(False)
        self.assertEqual(self.outcome(), "NotAllowedError")
        self.ask(MICROPHONE)
        self.assertEqual(self.outcome(), "NotAllowedError")
        self.assert_no_prompt()
        self.ask(QUERY)
        self.assertEqual(self.service.report("states"), ["prompt", "denied", "prompt"])

    def test_every_kind_asks_in_its_own_words(self):
        cases = [
            # (what the page asks for, its script, needs a click, the prompt, the answer, what the page gets)
            ("location", "navigator.geolocation.getCurrentPosition(p => report('r', 'position'), e => report('r', e.code));",
             False, "conocer tu ubicación", False, 1),
            ("clipboard", "navigator.clipboard.readText().then(t => report('r', 'read'), e => report('r', e.name));",
             True, "leer lo que has copiado en el portapapeles", True, "read"),
            ("pointer", "document.addEventListener('pointerlockchange', () => report('r', !!document.pointerLockElement),"
             " {once: true}); document.body.requestPointerLock();",
             True, "ocultar y retener el puntero del ratón (Esc lo libera)", True, True),
            ("screen", "navigator.mediaDevices.getDisplayMedia({video: true})"
             ".then(s => report('r', s.getVideoTracks()[0].label), e => report('r', e.name));",
             True, "ver y compartir tu pantalla", True, "Mock screen device 1"),
        ]
        for name, js, gesture, asked, allow, expected in cases:
            with self.subTest(name):
                self.ask(js, gesture)
                self.prompt_reads(f"{SITE} quiere {asked}.")
                # A parenthesis is kept whole when the prompt's text wraps.
                for line in self.prompt_lines():
                    self.assertEqual(line.count("("), line.count(")"), self.prompt_lines())
                self.answer(allow)
                self.assertEqual(self.outcome(), expected)
                if name == "pointer":
                    self.program.keys("Escape")

    def test_screen_sharing_is_asked_for_each_time(self):
        screen = ("navigator.mediaDevices.getDisplayMedia({video: true})"
                  ".then(s => { s.getTracks().forEach(t => t.stop()); report('r', 'shared'); }, e => report('r', e.name));")
        self.ask(screen, gesture=True)
        self.prompt_reads(f"{SITE} quiere ver y compartir tu pantalla.")
        self.answer(True)
        self.assertEqual(self.outcome(), "shared")
        self.ask(screen, gesture=True)
        self.prompt_reads(f"{SITE} quiere ver y compartir tu pantalla.")
        self.answer(False)
        self.assertEqual(self.outcome(), "NotAllowedError")
        # A refusal is kept.
        self.ask(screen, gesture=True)
        self.assertEqual(self.outcome(), "NotAllowedError")
        self.assert_no_prompt()

    def test_questions_wait_their_turn(self):
        self.ask(CAMERA + "navigator.geolocation.getCurrentPosition(p => report('geo', 'position'), e => report('geo', e.code));")
        camera, location = f"{SITE} quiere usar tu cámara.", f"{SITE} quiere conocer tu ubicación."
        # One at a time, in whichever order the engine asks.
        first = wait_for(lambda: [p for p in self.prompts() if p in (camera, location)], 15, 0.2, "a prompt")
        for prompt in (first[0], location if first[0] == camera else camera):
            self.prompt_reads(prompt)
            self.answer(prompt == camera)
        self.assertEqual(self.outcome(), "Mock video device 1")
        self.assertEqual(self.service.report("geo"), 1)

    def test_questions_go_with_the_page_that_asked(self):
        self.ask(CAMERA)
        self.prompt_reads(f"{SITE} quiere usar tu cámara.")
        self.run_js("location.reload();")
        self.service.report("ready")
        wait_for(lambda: self.prompts() == [], 10, 0.2, "the prompt to go")
        # Nothing was answered: the next page is asked again.
        self.ask(CAMERA)
        self.prompt_reads(f"{SITE} quiere usar tu cámara.")


    def test_questions_go_with_a_page_process_that_dies(self):
        self.ask(CAMERA)
        self.prompt_reads(f"{SITE} quiere usar tu cámara.")
        for pid in self.program.web_processes():
            os.kill(pid, signal.SIGKILL)
        # The window starts again on the service; the dead page's question is gone with it.
        self.service.report("ready", 30)
        wait_for(lambda: self.prompts() == [], 10, 0.2, "the prompt to go")
        self.ask(CAMERA)
        self.prompt_reads(f"{SITE} quiere usar tu cámara.")
        self.answer(True)
        self.assertEqual(self.outcome(), "Mock video device 1")

    def test_a_prompt_takes_no_click_or_key_aimed_at_the_page(self):
        camera = f"{SITE} quiere usar tu cámara."
        self.ask(CAMERA)
        self.prompt_reads(camera)
        [(x, y, w, h)] = self.extents("push button", ["Permitir"])
        self.reload()
        ask_once = f"if (!window.asked) {{ window.asked = true; {CAMERA} }}"
        # The page asks on the first click of a double click, or the first of two Alt+P, which
        # it sees while no prompt is up: the second would land on "Permitir".
        for gap in (250, 400):
            for way in ("click", "key"):
                with self.subTest(gap=gap, way=way):
                    self.run_js(f"window.go = () => {{ {ask_once} }};"
                                f"addEventListener('keydown', e => {{ if (e.altKey && e.key === 'p') {{ {ask_once} }} }});"
                                "report('armed');")
                    self.service.report("armed")
                    if way == "click":
                        self.desktop.x("xdotool", "mousemove", str(x + w // 2), str(y + h // 2))
                        self.desktop.x("xdotool", "click", "--repeat", "2", "--delay", str(gap), "1")
                    else:
                        self.desktop.x("xdotool", "key", "--delay", "0", "alt+p", "sleep", str(gap / 1000),
                                       "key", "--delay", "0", "alt+p")
                    self.prompt_reads(camera)
                    self.settle(1.5)
                    self.assertEqual(self.service.reports_named("r"), [])
                    self.reload()
        # Once seen, the prompt takes the user's answer, click or key.
        self.ask(CAMERA)
        self.prompt_reads(camera)
        self.settle(0.6)
        self.desktop.x("xdotool", "mousemove", str(x + w // 2), str(y + h // 2))
        self.desktop.x("xdotool", "click", "1")
        self.assertEqual(self.outcome(), "Mock video device 1")

    def test_a_prompt_waits_for_the_window_to_be_seen(self):
        cover = self.cover_window(self.program.window())
        self.desktop.x("xdotool", "windowfocus", "--sync", str(cover))
        self.ask(CAMERA)
        self.prompt_reads(f"{SITE} quiere usar tu cámara.")
        # Up for a long while in a window in the background: the first key at the window is not
        # an answer.
        self.settle(1.5)
        self.program.keys("alt+p")
        self.settle(1)
        self.assertEqual(self.service.reports_named("r"), [])
        self.answer(True)
        self.assertEqual(self.outcome(), "Mock video device 1")

    def test_a_page_asking_in_a_loop_holds_one_request(self):
        def rss_kib():
            with open(f"/proc/{self.program.process.pid}/status", encoding="utf-8") as f:
                return int(next(line for line in f if line.startswith("VmRSS:")).split()[1])

        before = rss_kib()
        # Thousands of calls while the first waits for the user: each extra one is refused at
        # once, as a browser refuses it, and nothing piles up in the program.
        self.run_js("window.got = {ok: 0, refused: 0, asked: 0};"
                    "window.flood = setInterval(() => { for (let i = 0; i < 400; i++) {"
                    "  got.asked++;"
                    "  navigator.mediaDevices.getUserMedia({video: true}).then(s => got.ok++, e => got.refused++); }"
                    "  if (got.asked >= 40000) { clearInterval(flood); report('asked', got.asked); } }, 25);")
        self.assertEqual(self.service.report("asked", 60), 40000)
        self.prompt_reads(f"{SITE} quiere usar tu cámara.")
        self.settle(2)
        # A loose bound: the program with its prompt up grows by some 15 MiB here, and by
        # 5 KiB a request when they pile up.
        self.assertLess((rss_kib() - before) / 1024, 100)
        self.run_js("report('got', got);")
        self.assertEqual(self.service.report("got"), {"ok": 0, "refused": 39999, "asked": 40000})
        # The one request that waited is the one the user answers.
        self.answer(True)

        def got():
            self.service.clear_reports()
            self.run_js("report('got', got);")
            return self.service.report("got")

        wait_for(lambda: got()["ok"] == 1, 10, 0.3, "the camera")
        self.settle(1)
        self.assertEqual(got(), {"ok": 1, "refused": 39999, "asked": 40000})
        # A frame made by the page has its own guard, in place before the page can reach it.
        self.run_js("const f = document.createElement('iframe'); document.body.appendChild(f);"
                    "const media = f.contentWindow.navigator.mediaDevices;"
                    "media.getUserMedia({audio: true}).catch(() => {});"
                    "media.getUserMedia({audio: true}).then(() => report('frame', 'granted'), e => report('frame', e.name));")
        self.assertEqual(self.service.report("frame"), "NotAllowedError")
        self.reload()
        # Other kinds still get their own turn.
        self.ask("navigator.geolocation.getCurrentPosition(p => report('r', 'position'), e => report('r', e.code));")
        self.prompt_reads(f"{SITE} quiere conocer tu ubicación.")

    def test_fresh_frames_asking_while_a_request_waits_are_refused_in_the_whole_window(self):
        self.ask(CAMERA)
        self.prompt_reads(f"{SITE} quiere usar tu cámara.")
        # A fresh document for each request, removed at once: the engine keeps each request it
        # gets, and the document that made it never hears of it again.
        self.run_js("""
          const then = Promise.prototype.then;
          const got = {refused: 0, other: 0};
          for (let i = 0; i < 300; i++) {
            const f = document.createElement('iframe');
            document.body.appendChild(f);
            const asked = f.contentWindow.navigator.mediaDevices.getUserMedia({video: true});
            then.call(asked, () => got.other++, (e) => e.name === 'NotAllowedError' ? got.refused++ : got.other++);
            f.remove();
          }
          setTimeout(() => report('frames', got), 1000);
        """)
        self.assertEqual(self.service.report("frames", 30), {"refused": 300, "other": 0})
        # The user's answer settles the one request that waited; none of the frames' comes after.
        self.answer(False)
        self.assertEqual(self.outcome(), "NotAllowedError")
        self.settle(2)
        self.assertEqual(self.prompts(), [])
        # Settled, the kind may wait again.
        self.ask(MICROPHONE)
        self.prompt_reads(f"{SITE} quiere usar tu micrófono.")

    def test_the_prompt_and_the_find_field_both_show(self):
        self.program.keys("ctrl+f")
        wait_for(lambda: self.extents("text", ["Buscar en la página"]), 20, 0.2, "the find field")
        self.program.type("aguja")
        self.ask(MICROPHONE)
        self.prompt_reads(f"{SITE} quiere usar tu micrófono.")
        find = self.extents("text", ["Buscar en la página"]) + self.extents("push button", ["Siguiente", "Cerrar"])
        prompt = (self.extents("label", self.prompts()) + self.extents("push button", ["Permitir", "Bloquear"]))
        self.assertEqual((len(find), len(prompt)), (3, 3))

        def apart(a, b):
            return a[0] + a[2] <= b[0] or b[0] + b[2] <= a[0] or a[1] + a[3] <= b[1] or b[1] + b[3] <= a[1]

        for a in find:
            for b in prompt:
                self.assertTrue(apart(a, b), f"find {a} and prompt {b} overlap")
        # The field still has what was typed in it, and both still work.
        [field] = [n for n in accessible_nodes(self.program.process.pid, "text") if n.get_name() == "Buscar en la página"]
        self.assertEqual(field.get_text(0, -1), "aguja")
        self.answer(False)
        self.assertEqual(self.outcome(), "NotAllowedError")


if __name__ == "__main__":
    unittest.main()
