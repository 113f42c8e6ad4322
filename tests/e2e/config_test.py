"""Local content, prototype freezing and the command channel, in the real program.

Pages of the application host are scripted directly; the local content, which runs no script
of its own, through the web view's remote inspector (config_inspector.py).
Run inside a private session bus: dbus-run-session -- python3 tests/e2e/config_test.py
"""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
import loopback  # noqa: E402
from config_inspector import open_page  # noqa: E402

INSPECTOR_PORT = harness.INSPECTOR_PORT
SOURCE_DIR = os.path.join(harness.HERE, "..", "..")
POLICY = ["default-src 'self'", "style-src 'self' 'unsafe-inline'", "img-src 'self' data:", "script-src 'self'"]
NAVY = "rgb(11, 18, 32)"
LIGHT = "rgb(232, 238, 247)"


def default_window_icon():
    """The default window icon's pixels as the program is built with them, as ARGB numbers."""
    with open(os.path.join(SOURCE_DIR, "config", "default_window_icon.inc"), encoding="utf-8") as f:
        rgba = [int(b, 16) for b in re.findall(r"0x([0-9a-f]{2})", f.read())]
    return [(a << 24) | (r << 16) | (g << 8) | b for r, g, b, a in zip(*[iter(rgba)] * 4)]


def granted_commands():
    """The grant as the program is built with it."""
    with open(os.path.join(SOURCE_DIR, "config", "command_grant.cpp"), encoding="utf-8") as f:
        return re.findall(r'\{"([a-z]+:[a-z-]+)", [a-z]+\}', f.read())


# Calls a list of commands and reports each answer or refusal, in order.
CALL_ALL_JS = """
async function callAll(names, args) {
  const out = [];
  for (const name of names) {
    try {
      out.push({name: name, ok: true, value: await window.__QUILLANE_INVOKE__(name, args)});
    } catch (e) {
      out.push({name: name, ok: false, error: String(e && e.message)});
    }
  }
  return out;
}
"""

FREEZE_PROBE_JS = """
(function () {
  'use strict';
  let thrown = null;
  try { Object.prototype.agregado = 1; } catch (e) { thrown = e.constructor.name; }
  return {frozen: Object.isFrozen(Object.prototype), thrown: thrown, added: 'agregado' in {}};
})()
"""

# Adds a style element (with the given nonce, or none) and gives the policy violation it
# caused, if any, and the body's background afterwards.
INJECT_STYLE_JS = """
function injectStyle(nonce) {
  return new Promise(function (resolve) {
    let violation = null;
    document.addEventListener('securitypolicyviolation', function (e) {
      violation = {policy: e.originalPolicy, directive: e.effectiveDirective || e.violatedDirective};
    });
    const style = document.createElement('style');
    if (nonce) { style.nonce = nonce; }
    style.textContent = 'body { background-color: rgb(200, 0, 0) !important; }';
    document.head.appendChild(style);
    setTimeout(function () {
      resolve({violation: violation, background: getComputedStyle(document.body).backgroundColor});
    }, 500);
  });
}
"""


class LocalContentAndCommands(harness.ProgramTestCase):

    def start(self, script):
        """The program on an application page running `script`, with the inspector open."""
        self.service.page("/", harness.html_page("<p>aplicación</p>", CALL_ALL_JS + script))
        # The web view would fail to listen silently, and the test time out much later.
        loopback.ensure_free("the web inspector", "127.0.0.1", INSPECTOR_PORT)
        program = self.launch(env={"WEBKIT_INSPECTOR_HTTP_SERVER": f"127.0.0.1:{INSPECTOR_PORT}"})
        program.window()
        return program

    def local_page(self, prefix):
        inspector = open_page(INSPECTOR_PORT, prefix)
        self.addCleanup(inspector.close)
        inspector.evaluate(CALL_ALL_JS + INJECT_STYLE_JS + "0")
        return inspector

    def assert_refused(self, answers, prefix="command not allowed: "):
        for answer in answers:
            self.assertFalse(answer["ok"], answer)
            self.assertEqual(answer["error"], prefix + answer["name"])

    def test_application_host_page(self):
        names = granted_commands() + ["window:set-title", "notification:show", "notification:request-permission",
                                      "webview:create", "no:such-command"]
        program = self.start(f"""
          const seen = {{violations: 0}};
          document.addEventListener('securitypolicyviolation', () => {{ seen.violations += 1; }});
          const style = document.createElement('style');
          style.textContent = 'p {{ color: rgb(1, 2, 3); }}';
          document.head.appendChild(style);
          const freeze = {FREEZE_PROBE_JS};
          // A call without a command, sent the way the page-side function sends calls.
          const malformed = new Promise(resolve => {{
            document.addEventListener('quillane:command-reply', e => {{
              const reply = JSON.parse(e.detail);
              if (reply.id === 'sin-comando') {{ resolve(reply); }}
            }});
            document.dispatchEvent(new CustomEvent('quillane:command', {{detail: JSON.stringify({{id: 'sin-comando'}})}}));
          }});
          Promise.all([callAll({names!r}), malformed]).then(([answers, malformedReply]) => report('app', {{
            malformed: malformedReply,
            freeze: freeze,
            clientVersion: window.__QUILLANE_DESKTOP__.clientVersion,
            styled: getComputedStyle(document.querySelector('p')).color,
            violations: seen.violations,
            handlerInPage: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillane),
            answers: answers,
          }})).then(() => new Notification('Desde la aplicación', {{body: 'congelado'}}));
        """)
        app = self.service.report("app", 30)
        self.assertEqual(len(granted_commands()), 92)
        # Every command is refused to a page of the application host, whatever it is.
        self.assertEqual([a["name"] for a in app["answers"]], names)
        self.assert_refused(app["answers"])
        self.assertEqual(app["malformed"], {"id": "sin-comando", "ok": False, "error": "malformed command call"})
        # The channel's handler lives in the bridge's own world; the page cannot post to it.
        self.assertIs(app["handlerInPage"], False)
        # The base prototype is frozen before the page's scripts; the bootstrap script still
        # gives the descriptor and carries notifications.
        self.assertEqual(app["freeze"], {"frozen": True, "thrown": "TypeError", "added": False})
        self.assertEqual(app["clientVersion"], "1.0.0")
        harness.wait_for(lambda: any(n.get("title") == "Desde la aplicación" for n in self.desktop.notifications()),
                         10, what="the page's notification")
        # The shell sends no policy with the application host's pages: inline style applies.
        self.assertEqual(app["styled"], "rgb(1, 2, 3)")
        self.assertEqual(app["violations"], 0)
        # The window's class is the program's name with a capital, as the .desktop entry expects.
        self.assertIn('"Quillane-e2e"', self.desktop.x("xprop", "-id", str(program.window()), "WM_CLASS"))
        # No icon is set on the window, so it shows the 16 pixel default window icon.
        icon = self.desktop.x("xprop", "-id", str(program.window()), "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON")
        numbers = [int(n) for n in re.findall(r"\d+", icon.split("=", 1)[1])]
        self.assertEqual(numbers[:2], [16, 16])
        self.assertEqual(len(default_window_icon()), 256)
        self.assertEqual(numbers[2:2 + 256], default_window_icon())

    def test_deep_and_huge_calls_are_refused_and_the_program_lives(self):
        # Calls dispatched the way the page-side function sends them, but built by a hostile
        # page: arguments a million levels deep, and a short call nested beyond any real one.
        program = self.start("""
          function replyTo(id) {
            return new Promise(resolve => document.addEventListener('quillane:command-reply', e => {
              const reply = JSON.parse(e.detail);
              if (reply.id === id) { resolve(reply); }
            }));
          }
          function send(text) { document.dispatchEvent(new CustomEvent('quillane:command', {detail: text})); }
          const deep = n => '['.repeat(n) + ']'.repeat(n);
          const answered = replyTo('hondo');
          send('{"id":"enorme","command":"window:title","args":' + deep(1000000) + '}');
          send('{"id":"hondo","command":"window:title","args":' + deep(8000) + '}');
          answered.then(async malformed => report('deep', {
            malformed: malformed,
            // The page's own function refuses a call too long for the channel at once.
            long: await callAll(['window:title'], {texto: 'x'.repeat(20000)}),
            after: await callAll(['window:title']),
          }));
        """)
        deep = self.service.report("deep", 30)
        self.assertEqual(deep["malformed"], {"id": "hondo", "ok": False, "error": "malformed command call"})
        self.assertEqual(deep["long"], [{"name": "window:title", "ok": False, "error": "malformed command call"}])
        self.assertEqual(deep["after"], [{"name": "window:title", "ok": False, "error": "command not allowed: window:title"}])
        self.assertIsNone(program.process.poll())

    def test_page_leaving_for_local_content_gets_nothing(self):
        # Calls made while the window is already on its way to local content still come from
        # the application host's document, and are refused.
        self.start("""
          location.href = 'quillane://localhost/';
          function send(i, answer) { navigator.sendBeacon('/report/leaving', JSON.stringify(Object.assign({i: i}, answer))); }
          for (let i = 0; i < 10; i++) {
            window.__QUILLANE_INVOKE__('window:title').then(v => send(i, {ok: true, value: v}),
                                                            e => send(i, {ok: false, error: e.message}));
          }
        """)
        open_page(INSPECTOR_PORT, "quillane://localhost/").close()
        self.service.report("leaving", 10)
        self.settle(1)
        answers = [r["data"] for r in self.service.reports_named("leaving")]
        self.assertTrue(answers)
        for answer in answers:
            self.assertEqual((answer["ok"], answer.get("error")), (False, "command not allowed: window:title"), answer)

    def test_local_content(self):
        self.start("""
          callAll(['app:register-listener']).then(answers => report('before', answers))
            .then(() => { location.href = 'quillane://localhost/'; });
        """)
        self.assert_refused(self.service.report("before", 30))

        page = self.local_page("quillane://localhost/")
        first = page.evaluate("""({
          html: document.documentElement.outerHTML,
          lang: document.documentElement.lang,
          title: document.title,
          heading: document.querySelector('main > h1').textContent,
          paragraph: document.querySelector('main > p').textContent,
          elements: document.querySelectorAll('script, img, link, iframe, form').length,
          nonce: document.querySelector('style').nonce,
          background: getComputedStyle(document.body).backgroundColor,
          color: getComputedStyle(document.body).color,
          descriptor: window.__QUILLANE_DESKTOP__.clientVersion,
        })""")
        self.assertEqual(first["lang"], "es")
        self.assertEqual(first["title"], "Montavel Quillane")
        self.assertEqual(first["heading"], "Montavel Quillane")
        self.assertEqual(first["paragraph"], "Conectando con 127.0.0.1\u2026")
        self.assertEqual(first["elements"], 0)
        self.assertGreaterEqual(len(first["nonce"]), 22)
        # The page's own style element applies: it carries the response's nonce.
        self.assertEqual((first["background"], first["color"]), (NAVY, LIGHT))
        self.assertEqual(first["descriptor"], "1.0.0")
        self.assertEqual(page.evaluate(FREEZE_PROBE_JS), {"frozen": True, "thrown": "TypeError", "added": False})

        # The commands the local content may call, and those it may not.
        answers = {a["name"]: a for a in page.evaluate("""callAll([
          'window:title', 'window:set-title', 'notification:show', 'app:name', 'app:version', 'app:identifier',
          'app:register-listener', 'window:current', 'window:list', 'window:inner-size', 'window:scale-factor',
          'app:supports-multiple-windows', 'tray:new', 'menu:new', 'no:such-command'])""")}
        self.assertEqual(answers["window:title"]["value"], "Montavel Quillane")
        self.assert_refused([answers["window:set-title"], answers["notification:show"], answers["no:such-command"]])
        self.assertEqual(answers["app:name"]["value"], "Quillane")
        self.assertEqual(answers["app:version"]["value"], harness.declared_version())
        self.assertEqual(answers["app:identifier"]["value"], harness.APP_ID)
        # The first listener of this window: the application host's earlier call registered none.
        self.assertEqual(answers["app:register-listener"]["value"], 1)
        self.assertEqual(answers["window:current"]["value"], "main")
        self.assertEqual(answers["window:list"]["value"], ["main"])
        self.assertEqual(answers["window:inner-size"]["value"], {"width": 1280, "height": 832})
        self.assertEqual(answers["window:scale-factor"]["value"], 1)
        self.assertIs(answers["app:supports-multiple-windows"]["value"], False)
        self.assert_refused([answers["tray:new"], answers["menu:new"]], "command not available in this program: ")
        monitor = page.evaluate("""Promise.all([callAll(['window:monitor-from-point'], {x: 'a', y: 1}),
                                              callAll(['window:monitor-from-point'], {x: 10, y: 10})])""")
        self.assert_refused(monitor[0], "invalid arguments for ")
        self.assertEqual(monitor[1][0]["value"]["size"], {"width": 1920, "height": 1080})
        # The title query answered; the refused setter changed nothing.
        self.assertIn("Montavel Quillane", self.desktop.x("xprop", "-id", str(self.programs[0].window()), "WM_NAME"))

        # A style without the nonce is blocked, and the violation shows the header as sent.
        blocked = page.evaluate("injectStyle(null)")
        self.assertEqual(blocked["background"], NAVY)
        # CSP Level 3 engines name the element-level directive that fell back to style-src.
        self.assertIn(blocked["violation"]["directive"], ("style-src", "style-src-elem"))
        first_policy = blocked["violation"]["policy"]
        expected = list(POLICY)
        expected[1] += f" 'nonce-{first['nonce']}'"
        self.assertEqual(first_policy.split("; "), expected)
        # With the response's nonce it applies.
        allowed = page.evaluate(f"injectStyle({first['nonce']!r})")
        self.assertIsNone(allowed["violation"])
        self.assertEqual(allowed["background"], "rgb(200, 0, 0)")

        # Another path, here a script's name in a sub-folder, answers the same page, with a
        # fresh nonce in both the style element and the header.
        page.evaluate("location.href = 'quillane://localhost/x/y.js'; 0")
        page.close()
        other = self.local_page("quillane://localhost/x/y.js")
        second = other.evaluate("({html: document.documentElement.outerHTML, nonce: document.querySelector('style').nonce,"
                                " background: getComputedStyle(document.body).backgroundColor})")
        self.assertEqual(second["html"], first["html"])
        self.assertEqual(second["background"], NAVY)
        self.assertNotEqual(second["nonce"], first["nonce"])
        second_policy = other.evaluate("injectStyle(null)")["violation"]["policy"]
        expected = list(POLICY)
        expected[1] += f" 'nonce-{second['nonce']}'"
        self.assertEqual(second_policy.split("; "), expected)

        # The bootstrap script works on local content too: its notification reaches the desktop.
        other.evaluate("new Notification('Desde el contenido local', {body: 'congelado'}); 0")
        harness.wait_for(lambda: any(n.get("title") == "Desde el contenido local" for n in self.desktop.notifications()),
                         10, what="the local page's notification")


if __name__ == "__main__":
    unittest.main()
