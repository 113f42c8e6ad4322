"""What a page may use of the machine: the user is asked in Spanish, with the site named, and the
answer holds for that site for the rest of the session. Nothing is granted or refused unasked.
The end-to-end program has the engine's stand-in camera, microphone and screen."""

import os
import signal
import unittest

from harness import APP_PORT, ProgramTestCase, accessible_names, cover_link, wait_for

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

    def prompt_reads(self, text):
        wait_for(lambda: self.prompts() == [text], 15, 0.2, f"the prompt '{text}'")

    def assert_no_prompt(self):
        # The page got its answer without the user; a prompt that was answered folds away.
        wait_for(lambda: self.prompts() == [], 10, 0.2, "no prompt")

    def answer(self, allow):
        self.program.keys("alt+p" if allow else "alt+b")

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


if __name__ == "__main__":
    unittest.main()
