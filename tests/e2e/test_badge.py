"""The application's badge (navigator.setAppBadge) reaches the launcher entry that docks read:
the com.canonical.Unity.LauncherEntry Update signal, heard here by the recording server on the
private session bus."""

import unittest

from harness import API_ORIGIN, APP_ID, APP_ORIGIN, OTHER_ORIGIN, ProgramTestCase, html_page, wait_for

ENTRY = f"application://{APP_ID}.desktop"


class BadgeTest(ProgramTestCase):

    def home(self, *args, **kwargs):
        """The program on the application page, the launcher entry cleared by its start: the
        updates heard from then on are the page's."""
        program, ready = super().home(*args, **kwargs)
        self.assertEqual(self.updates(1)[0], (ENTRY, 0, False))
        self.desktop.clear_records()
        return program, ready

    def updates(self, count, timeout=10):
        wait_for(lambda: len(self.desktop.launcher_updates()) >= count, timeout,
                 what=f"{count} launcher update(s)")
        self.settle()
        return [(u["uri"], u["count"], u["visible"]) for u in self.desktop.launcher_updates()]

    def test_set_change_and_clear(self):
        program, ready = self.home()
        self.run_js("report('set', await navigator.setAppBadge(7));")
        self.assertIsNone(self.service.report("set"))
        self.assertEqual(self.updates(1), [(ENTRY, 7, True)])
        # Each later step waits for the one before, so none falls in the pacing of another.
        steps = [("navigator.setAppBadge(150)", (ENTRY, 150, True)),
                 ("navigator.clearAppBadge()", (ENTRY, 0, False)),
                 ("navigator.setAppBadge(3.9)", (ENTRY, 3, True)),
                 ("navigator.setAppBadge(0)", (ENTRY, 0, False))]
        for i, (call, update) in enumerate(steps, start=2):
            self.run_js(f"await {call};")
            self.assertEqual(self.updates(i)[-1], update, call)
        self.assertEqual(len(self.desktop.launcher_updates()), 5)
        self.assert_page_kept(ready["token"])
        self.assertEqual(self.desktop.notifications(), [])
        self.assertEqual(program.close(), 0)

    def test_a_badge_left_is_cleared_when_the_window_closes(self):
        program, _ = self.home()
        self.run_js("await navigator.setAppBadge(4);")
        self.assertEqual(self.updates(1), [(ENTRY, 4, True)])
        self.assertEqual(program.close(), 0)
        self.assertEqual(self.updates(2)[-1], (ENTRY, 0, False))

    def test_a_start_clears_what_a_killed_program_left(self):
        program, _ = self.home()
        self.run_js("await navigator.setAppBadge(4);")
        self.assertEqual(self.updates(1), [(ENTRY, 4, True)])
        program.kill()
        self.desktop.clear_records()
        # The dock keeps the dead program's 4 until it is told otherwise: the next start tells it
        # at once, before the page says anything.
        self.service.page("/", html_page("", "navigator.setAppBadge(2);"))
        self.launch()
        wait_for(lambda: len(self.desktop.launcher_updates()) >= 2, 30, what="the start's two updates")
        self.settle()
        self.assertEqual(self.updates(2), [(ENTRY, 0, False), (ENTRY, 2, True)])

    def test_garbage_is_refused_in_the_page_and_changes_nothing(self):
        self.home()
        self.run_js("""
          const outcomes = [];
          for (const v of [-1, NaN, 'tres', Infinity, 2 ** 53, {}, Symbol('x'), 5n]) {
            try { await navigator.setAppBadge(v); outcomes.push('resolved'); } catch (e) { outcomes.push(e.name); }
          }
          try { await navigator.setAppBadge.call({}, 2); outcomes.push('resolved'); } catch (e) { outcomes.push(e.name); }
          report('outcomes', outcomes);
        """)
        self.assertEqual(self.service.report("outcomes"), ["TypeError"] * 9)
        self.settle(1)
        self.assertEqual(self.desktop.launcher_updates(), [])

    def test_a_flood_reaches_the_dock_paced_and_ends_on_the_last_count(self):
        self.home()
        self.run_js("""
          for (let i = 1; i <= 10000; i++) navigator.setAppBadge(i);
          for (let i = 1; i <= 300; i++) {
            navigator.setAppBadge(20000 + i);
            await new Promise((r) => setTimeout(r, 5));
          }
          report('done');
        """)
        self.service.report("done", 30)
        wait_for(lambda: (self.desktop.launcher_updates() or [{}])[-1].get("count") == 20300, 10,
                 what="the last count")
        self.settle(1)
        updates = self.desktop.launcher_updates()
        self.assertEqual(updates[-1]["count"], 20300)
        gaps = [b["time"] - a["time"] for a, b in zip(updates, updates[1:])]
        # A quarter of a second apart at the program; the bus may bunch two a little.
        for gap in gaps:
            self.assertGreaterEqual(gap, 0.15, gaps)
        self.assertLessEqual(len(updates), (updates[-1]["time"] - updates[0]["time"]) / 0.25 + 2, gaps)

    def test_only_the_top_document_of_the_application_sets_it(self):
        frame = html_page("", """
          (async () => {
            let outcome = typeof navigator.setAppBadge;
            if (outcome === 'function') {
              try { await navigator.setAppBadge(55); outcome = 'resolved'; } catch (e) { outcome = e.name; }
            }
            report('frame', outcome);
          })();
        """, control=False)
        self.service.page("/marco", frame)
        self.service.page("/marco", frame, site="other")
        program, ready = self.home()
        for origin in (APP_ORIGIN, OTHER_ORIGIN):
            self.service.clear_reports()
            self.run_js(f"document.body.insertAdjacentHTML('beforeend', \"<iframe src='{origin}/marco'></iframe>\");")
            self.service.report("frame")
        self.settle(1)
        self.assertEqual(self.desktop.launcher_updates(), [])

        # A top document of the API host is not the application's.
        self.service.clear_reports()
        self.service.page("/api", html_page("api"))
        self.run_js(f"location.href = '{API_ORIGIN}/api';")
        self.assertTrue(self.service.report("ready")["href"].startswith(API_ORIGIN))
        self.run_js("await navigator.setAppBadge(9); report('api-set');")
        self.service.report("api-set")
        self.settle(1)
        self.assertEqual(self.desktop.launcher_updates(), [])

        # Back on the application, the page sets it.
        self.service.clear_reports()
        self.run_js(f"location.href = '{APP_ORIGIN}/';")
        self.service.report("ready")
        self.run_js("await navigator.setAppBadge(2);")
        self.assertEqual(self.updates(1), [(ENTRY, 2, True)])
        self.assertEqual(program.close(), 0)


if __name__ == "__main__":
    unittest.main()
