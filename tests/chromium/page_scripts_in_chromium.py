#!/usr/bin/env python3
"""The Windows shell's page scripts in a real Blink engine.

The runtime's test double runs no script, and much of the Windows program lives in the scripts
it installs. This runs them, as the shell renders them and in the order it installs them
(printed by page_scripts_dump.exe under Wine), in Debian's chromium: headless, driven over the
DevTools protocol on a pipe with the standard library only, in a private network namespace
where a small service on 127.0.0.1 stands for the application and for an outside site.

    page_scripts_in_chromium.py <page_scripts_dump.exe>
"""

import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
APP_HOST = "quillane.test"  # the dump's application host
OUTSIDE_HOST = "example.test"
BINDING = "__quillaneRegistro"

# A stand-in for the runtime's chrome.webview, in the top document, before the shell's scripts
# (the runtime's object exists before any script added on document creation runs). Where it
# differs from the real object: postMessage hands the harness the text instead of raising
# WebMessageReceived (the same text the shell reads with TryGetWebMessageAsString); nothing
# comes back to the page (no message events: the shell's replies to command calls are not
# modelled here); frames get no channel (the runtime delivers their messages elsewhere, to
# ICoreWebView2Frame2, which the shell does not listen to).
STAND_IN = """
(function () {
  if (window !== window.top) return;
  var registrar = window.%s;
  var Texto = String;
  var webview = {
    postMessage: function (mensaje) { registrar(Texto(mensaje)); },
    addEventListener: function () {},
    removeEventListener: function () {}
  };
  if (window.chrome) { window.chrome.webview = webview; } else { window.chrome = { webview: webview }; }
})();
""" % BINDING

APP_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>app</title>
<script>
// The page's first byte of script: what it finds already in place.
window.__visto = {
  descriptor: typeof __QUILLANE_DESKTOP__ === 'object' && Object.isFrozen(__QUILLANE_DESKTOP__),
  notification: typeof Notification === 'function' ? Notification.name : null,
  permission: typeof Notification === 'function' ? Notification.permission : null,
  badge: typeof navigator.setAppBadge === 'function'
};
window.__preguntado = 0;
addEventListener('beforeunload', function () { window.__preguntado += 1; });
</script></head>
<body>
<a id="fuera" href="http://%(outside)s/fuera" style="display:block;width:300px;height:40px">fuera</a>
<a id="correo" href="mailto:ana@example.test" style="display:block;width:300px;height:40px">correo</a>
<a id="propia" href="/otra" style="display:block;width:300px;height:40px">propia</a>
<form action="http://%(outside)s/formulario" method="get"><input name="q" value="hola">
<button id="enviar" type="submit" style="display:block;width:300px;height:40px">enviar</button></form>
<iframe id="marco" src="/marco" style="width:300px;height:60px"></iframe>
</body></html>
"""


class Service:
    """The application and the outside site, on one port: the host header tells them apart."""

    def __init__(self):
        self.requests = []
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                host = self.headers.get("Host", "").split(":")[0]
                service.requests.append((host, self.path))
                body = b"<!doctype html><title>otra</title><p>otra"
                if host == APP_HOST and self.path == "/app":
                    body = (APP_PAGE % {"outside": f"{OUTSIDE_HOST}:{service.port}"}).encode()
                if host == APP_HOST and self.path == "/marco":
                    body = (f'<!doctype html><a id="arriba" target="_top" '
                            f'href="http://{OUTSIDE_HOST}:{service.port}/desde-marco">arriba</a>').encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def outside_requests(self):
        return [path for host, path in self.requests if host == OUTSIDE_HOST]


class DevTools:
    """The DevTools protocol over --remote-debugging-pipe: JSON messages ended by a NUL byte,
    read by the browser from its fd 3 and written to its fd 4."""

    def __init__(self, profile, secure_origin):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()

        def wire():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        args = [CHROMIUM, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                f"--user-data-dir={profile}", "--remote-debugging-pipe",
                f"--host-resolver-rules=MAP {APP_HOST} 127.0.0.1, MAP {OUTSIDE_HOST} 127.0.0.1",
                # The service is https: its pages are a secure context, which the Badging API needs.
                f"--unsafely-treat-insecure-origin-as-secure={secure_origin}",
                "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")  # the sandbox refuses to run as root
        # 3 and 4 are kept too: the child closes what it was not told to keep after wiring.
        self.log = open(os.path.join(profile, "chromium.log"), "wb")
        self.process = subprocess.Popen(args, pass_fds=(3, 4, to_browser_r, from_browser_w), preexec_fn=wire,
                                        stdout=subprocess.DEVNULL, stderr=self.log)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.next_id = 0
        self.events = []
        self.buffer = b""
        self.session = None

    def close(self):
        try:
            self.send("Browser.close", session=False)
        except Exception:
            pass
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(5)
        os.close(self.to_browser)
        os.close(self.from_browser)
        self.log.close()

    def _read_message(self, timeout):
        deadline = time.monotonic() + timeout
        while b"\0" not in self.buffer:
            import select
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.from_browser], [], [], left)
            if not ready:
                return None
            chunk = os.read(self.from_browser, 1 << 16)
            if not chunk:
                raise RuntimeError("the browser closed its pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=True, timeout=20):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            answer = self._read_message(deadline - time.monotonic())
            if answer is None:
                break
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError(f"{method}: {answer['error']}")
                return answer.get("result", {})
            self.events.append(answer)
        raise TimeoutError(method)

    def wait_for(self, method, timeout=20):
        deadline = time.monotonic() + timeout
        while True:
            for i, event in enumerate(self.events):
                if event.get("method") == method:
                    return self.events.pop(i)
            answer = self._read_message(max(0, deadline - time.monotonic()))
            if answer is None:
                raise TimeoutError(method)
            self.events.append(answer)

    def pump(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            answer = self._read_message(deadline - time.monotonic())
            if answer is not None:
                self.events.append(answer)

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True, "userGesture": False})
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def posted(self):
        """The texts the page posted through the stand-in, in order, taken off the events."""
        texts = [e["params"]["payload"] for e in self.events
                 if e.get("method") == "Runtime.bindingCalled" and e["params"]["name"] == BINDING]
        self.events = [e for e in self.events if not (e.get("method") == "Runtime.bindingCalled")]
        return texts

    def click(self, element_id):
        """A real click, from the input pipeline, in the middle of the element."""
        box = self.evaluate(f"(function () {{ var r = document.getElementById('{element_id}')"
                            ".getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()")
        for kind in ("mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent", {"type": kind, "x": box[0], "y": box[1], "button": "left",
                                                   "clickCount": 1})


def in_private_network():
    """Runs this script again inside a network namespace of its own, with only loopback."""
    if os.environ.get("QUILLANE_CHROMIUM_NETNS") == "1":
        return
    env = dict(os.environ, QUILLANE_CHROMIUM_NETNS="1")
    unshare = ["unshare", "-n"] if os.geteuid() == 0 else ["unshare", "-r", "-n"]
    command = unshare + ["sh", "-c", 'ip link set lo up && exec "$0" "$@"', sys.executable] + sys.argv
    sys.exit(subprocess.call(command, env=env))


def rendered_scripts(dump):
    if dump.endswith(".json"):
        with open(dump, encoding="utf-8") as f:
            return json.load(f)
    out = subprocess.run(["wine", dump], check=True, capture_output=True, text=True, encoding="utf-8").stdout
    return json.loads(out.strip().splitlines()[-1])


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    if os.environ.get("QUILLANE_CHROMIUM_NETNS") != "1":
        # The shell's scripts first (Wine needs no network), handed to the run in the namespace.
        scripts = rendered_scripts(sys.argv[1])
        with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False, encoding="utf-8") as f:
            json.dump(scripts, f)
        sys.argv[1] = f.name
        try:
            in_private_network()
        finally:
            os.unlink(f.name)
    scripts = rendered_scripts(sys.argv[1])
    leave = re.search(r'"(quillane-salir:[^"]+)"', "".join(scripts)).group(1)
    badge = re.search(r'"(quillane-insignia:[^"]+)"', "".join(scripts)).group(1)

    service = Service()
    profile = tempfile.mkdtemp(prefix="quillane-chromium.")
    browser = DevTools(profile, f"http://{APP_HOST}:{service.port}")
    failures = []

    def check(what, got, wanted):
        status = "ok" if got == wanted else "FAILED"
        print(f"{status}: {what}" + ("" if got == wanted else f"\n    got:    {got!r}\n    wanted: {wanted!r}"))
        if got != wanted:
            failures.append(what)

    try:
        target = browser.send("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        browser.session = browser.send("Target.attachToTarget", {"targetId": target, "flatten": True},
                                       session=False)["sessionId"]
        browser.send("Page.enable")
        browser.send("Runtime.enable")
        browser.send("Runtime.addBinding", {"name": BINDING})
        # In the order the shell adds them, after the runtime's own object.
        for source in [STAND_IN] + scripts:
            browser.send("Page.addScriptToEvaluateOnNewDocument", {"source": source})
        app = f"http://{APP_HOST}:{service.port}"
        outside = f"http://{OUTSIDE_HOST}:{service.port}"
        browser.send("Page.navigate", {"url": f"{app}/app"})
        browser.wait_for("Page.loadEventFired")
        browser.posted()

        check("the page global and Notification are in place before the page's first byte of script",
              browser.evaluate("JSON.stringify(window.__visto)"),
              json.dumps({"descriptor": True, "notification": "AvisoNativo", "permission": "granted",
                          "badge": True}, separators=(",", ":")))

        # A real click on a link out: the navigate event comes before beforeunload, the watch
        # cancels it, nothing reaches the outside site, and the address goes to the shell marked
        # as the user's.
        browser.click("fuera")
        browser.pump(1.0)
        check("a link the user follows out is posted as the user's, once, with the engine's serialisation",
              browser.posted(), [f"{leave}1{outside}/fuera"])
        check("... and the page was never asked to be left", browser.evaluate("window.__preguntado"), 0)
        check("... and nothing reached the outside site", service.outside_requests(), [])

        # A script's navigation: the same, not the user's.
        browser.evaluate(f"location.href = '{outside}/guion'; 0")
        browser.pump(1.0)
        check("a script's navigation out is posted as no press", browser.posted(), [f"{leave}0{outside}/guion"])

        # mailto: is settled by the watch too: it never reaches beforeunload.
        browser.click("correo")
        browser.pump(1.0)
        check("a mailto: link is settled by the watch", browser.posted(), [f"{leave}1mailto:ana@example.test"])
        check("... and never reaches beforeunload", browser.evaluate("window.__preguntado"), 0)

        # The forgery: a page that redefines the accessors the watch reads.
        browser.evaluate("""
          Object.defineProperty(NavigateEvent.prototype, 'userInitiated', { get: function () { return true; } });
          var falso = { url: 'http://%s/elegida' };
          Object.defineProperty(NavigateEvent.prototype, 'destination', { get: function () { return falso; } });
          Object.defineProperty(Event.prototype, 'cancelable', { get: function () { return true; } });
          Event.prototype.preventDefault = function () {};
          0""" % f"{OUTSIDE_HOST}:{service.port}")
        browser.evaluate(f"location.href = '{outside}/de-verdad'; 0")
        browser.pump(1.0)
        check("a page that redefines the navigate event's accessors forges no press and no address",
              browser.posted(), [f"{leave}0{outside}/de-verdad"])
        check("... and the navigation is still cancelled", service.outside_requests(), [])

        # The notification and the badge, as the shell reads their messages.
        browser.evaluate("new Notification('Hola', { body: 'Nuevo mensaje' }); navigator.setAppBadge(3)")
        browser.pump(0.5)
        check("a notification and a badge reach the shell as it reads them", browser.posted(),
              ["quillane-notify://show?title=Hola&body=Nuevo%20mensaje", f"{badge}3"])
        check("the page is still the application's", browser.evaluate("location.pathname"), "/app")

        # A form the user sends out: the navigate event, before beforeunload, with its query.
        browser.click("enviar")
        browser.pump(1.0)
        check("a form the user sends out is posted as the user's, with its query", browser.posted(),
              [f"{leave}1{outside}/formulario?q=hola"])
        check("... and never reaches beforeunload", browser.evaluate("window.__preguntado"), 0)

        # A same-origin frame's link to _top navigates the top document: its navigate event is
        # the top document's, and the watch there settles it.
        browser.evaluate("document.getElementById('marco').contentDocument.getElementById('arriba').click(); 0")
        browser.pump(1.0)
        check("a same-origin frame's _top link is the top document's navigation, posted as no press",
              browser.posted(), [f"{leave}0{outside}/desde-marco"])
        check("... and nothing of the form or the frame reached the outside site", service.outside_requests(), [])
        check("... and the page is still the application's", browser.evaluate("location.pathname"), "/app")
    finally:
        browser.close()
        shutil.rmtree(profile, ignore_errors=True)
        service.server.shutdown()

    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
