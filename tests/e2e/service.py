"""The end-to-end tests' own service: loopback HTTP servers, the program's application host
on 127.0.0.1, another origin on 127.0.0.2 and an identity provider on 127.0.0.3 (the test
variant's sign-in host), sharing one record of the pages they serve, the
requests they get and what the pages report back. The pages take their next step from it
(CONTROL_JS), so a test drives the window's page without a script of its own in the program.
"""

import http.server
import json
import os
import threading
import time
import urllib.parse

import loopback

# The ports come from the build (QUILLANE_E2E_PORT, see platform/shell/gtk/CMakeLists.txt): the
# service's own and the next.
APP_PORT = int(os.environ.get("QUILLANE_E2E_PORT", "27820"))
OTHER_PORT = APP_PORT + 1
APP_ORIGIN = f"http://127.0.0.1:{APP_PORT}"
API_ORIGIN = f"http://localhost:{APP_PORT}"
OTHER_ORIGIN = f"http://127.0.0.2:{OTHER_PORT}"
# The test identity provider, on the variant's one sign-in host.
PROVIDER_PORT = APP_PORT + 2
PROVIDER_ORIGIN = f"http://127.0.0.3:{PROVIDER_PORT}"


class _QuietServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Pages are left mid-request all the time (that is what the tests do); not an error.
        pass


class Service:
    """Two loopback HTTP servers sharing one record of pages, requests and reports."""

    def __init__(self):
        self.lock = threading.Condition()
        self.pages = {}      # (site, path) -> (status, headers, body)
        self.handlers = {}   # (site, path) -> function(request handler, query) that answers itself
        self.requests = []   # dicts: site, path, query, headers
        self.reports = []    # dicts: name, data, time
        self.commands = []   # (id, script) for the top-level page to run, in order
        self.executed = 0    # the highest id a page has confirmed running
        self.servers = []
        for site, host, port in (("app", "127.0.0.1", APP_PORT), ("other", "127.0.0.2", OTHER_PORT),
                                 ("provider", "127.0.0.3", PROVIDER_PORT)):
            try:
                server = loopback.listen("the test service", lambda: _QuietServer((host, port), self._handler(site)),
                                         host, port)
            except loopback.PortUnavailable:
                self.close()
                raise
            threading.Thread(target=server.serve_forever, daemon=True).start()
            self.servers.append(server)

    def close(self):
        for server in self.servers:
            server.shutdown()
            server.server_close()

    def reset(self):
        with self.lock:
            self.pages.clear()
            self.handlers.clear()
            self.requests.clear()
            self.reports.clear()
            self.commands.clear()
            self.executed = 0

    def page(self, path, html, site="app", status=200, headers=None):
        body = html if isinstance(html, bytes) else html.encode("utf-8")
        with self.lock:
            self.pages[(site, path)] = (status, dict(headers or {"Content-Type": "text/html; charset=utf-8"}), body)

    def handle(self, path, answer, site="app"):
        """Answers requests for path with answer(handler, query), for responses a page cannot
        describe: cut short, sent slowly."""
        with self.lock:
            self.handlers[(site, path)] = answer

    def report(self, name, timeout=15):
        """The data of the first report with this name, waiting for it."""
        with self.lock:
            deadline = time.monotonic() + timeout
            while True:
                for r in self.reports:
                    if r["name"] == name:
                        return r["data"]
                left = deadline - time.monotonic()
                if left <= 0:
                    names = [r["name"] for r in self.reports]
                    raise TimeoutError(f"no report '{name}' within {timeout} s (got {names})")
                self.lock.wait(left)

    def command(self, js):
        """Has the window's current page run this script (see CONTROL_JS)."""
        with self.lock:
            last = self.commands[-1][0] if self.commands else self.executed
            self.commands.append((last + 1, js))
            self.lock.notify_all()

    def clear_reports(self):
        with self.lock:
            self.reports.clear()

    def reports_named(self, name):
        with self.lock:
            return [r for r in self.reports if r["name"] == name]

    def requests_to(self, site, path=None):
        with self.lock:
            return [r for r in self.requests if r["site"] == site and (path is None or r["path"] == path)]

    def _handler(self, site):
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _record(self):
                parts = urllib.parse.urlsplit(self.path)
                entry = {"site": site, "path": parts.path, "query": parts.query, "method": self.command,
                         "headers": {k.lower(): v for k, v in self.headers.items()}}
                with service.lock:
                    service.requests.append(entry)
                return parts

            def _send(self, status, headers, body):
                self.send_response(status)
                for k, v in headers.items():
                    self.send_header(k, v)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                parts = self._record()
                query = urllib.parse.parse_qs(parts.query)
                if parts.path == "/slow":
                    time.sleep(float(query.get("s", ["1.5"])[0]))
                    self._send(200, {"Content-Type": "text/plain"}, b"slow")
                    return
                if parts.path == "/command":
                    # A command stays until a later poll confirms it ran: an answer lost when
                    # the page cancels its requests is simply given again.
                    done = int(query.get("done", ["0"])[0])
                    with service.lock:
                        service.executed = max(service.executed, done)
                        def pending():
                            return [c for c in service.commands if c[0] > service.executed]
                        service.lock.wait_for(pending, timeout=2)
                        waiting = pending()
                        service.commands = waiting
                    answer = {"id": waiting[0][0], "js": waiting[0][1]} if waiting else {}
                    self._send(200, {"Content-Type": "application/json"}, json.dumps(answer).encode())
                    return
                if parts.path == "/redirect":
                    self._send(int(query.get("status", ["302"])[0]), {"Location": query.get("to", ["/"])[0]}, b"")
                    return
                with service.lock:
                    page = service.pages.get((site, parts.path))
                    answer = service.handlers.get((site, parts.path))
                if answer is not None:
                    answer(self, query)
                elif page is None:
                    self._send(404, {"Content-Type": "text/plain"}, b"not found")
                else:
                    self._send(*page)

            def do_POST(self):
                parts = self._record()
                length = int(self.headers.get("Content-Length", "0"))
                raw = self.rfile.read(length) if length else b""
                if parts.path == "/command-done":
                    done = int(urllib.parse.parse_qs(parts.query).get("id", ["0"])[0])
                    with service.lock:
                        service.executed = max(service.executed, done)
                    self._send(204, {}, b"")
                    return
                if parts.path.startswith("/report/"):
                    name = urllib.parse.unquote(parts.path[len("/report/"):])
                    try:
                        data = json.loads(raw.decode("utf-8")) if raw else None
                    except ValueError:
                        data = raw.decode("utf-8", "replace")
                    with service.lock:
                        service.reports.append({"name": name, "data": data, "time": time.monotonic()})
                        service.lock.notify_all()
                    self._send(204, {"Access-Control-Allow-Origin": "*"}, b"")
                else:
                    self._send(404, {"Content-Type": "text/plain"}, b"not found")

            def do_OPTIONS(self):
                self._record()
                self._send(204, {"Access-Control-Allow-Origin": "*", "Access-Control-Allow-Headers": "*",
                                 "Access-Control-Allow-Methods": "POST"}, b"")

        return Handler


# A helper the pages use to report back: report(name, data) posts JSON to the page's own origin.
REPORT_JS = """
function report(name, data) {
  return fetch('/report/' + encodeURIComponent(name), {method: 'POST', body: JSON.stringify(data === undefined ? null : data)});
}
"""


# The top-level test pages take their next step from the service: they poll /command and run
# what comes back. Each document reports 'ready' with a token of its own, and 'pagehide' when it
# is really left (a cancelled navigation never leaves it), and 'beforeunload' whenever the engine
# has asked it whether it may be left (a navigation refused before any load never asks).
CONTROL_JS = """
window.documentToken = Math.random().toString(36).slice(2);
addEventListener('pagehide', () => navigator.sendBeacon('/report/pagehide', JSON.stringify(location.href)));
addEventListener('beforeunload', () => navigator.sendBeacon('/report/beforeunload', JSON.stringify(location.href)));
addEventListener('load', () => report('ready', {href: location.href, token: documentToken}));
(async function control() {
  let done = 0;
  for (;;) {
    try {
      const answer = await (await fetch('/command?done=' + done, {cache: 'no-store'})).json();
      if (answer && answer.js) {
        done = answer.id;
        // Confirmed before it runs, in a way that outlives the page if the command leaves it.
        navigator.sendBeacon('/command-done?id=' + done);
        try { await (new Function('return (async () => {' + answer.js + '\\n})()'))(); }
        catch (e) { report('command-error', String(e)); }
      }
    } catch (e) {
      await new Promise(r => setTimeout(r, 100));
    }
  }
})();
"""


def html_page(body, script="", head="", control=True):
    control_js = CONTROL_JS if control else ""
    return (f"<!doctype html><html><head><meta charset='utf-8'><title>page</title>{head}"
            f"<script>{REPORT_JS}{control_js}</script></head><body>{body}<script>{script}</script></body></html>")


# A link or button covering the whole page, for real clicks (a user gesture).
def cover_link(href, target=None, onclick=None):
    attrs = f" href='{href}'" if href is not None else ""
    if target:
        attrs += f" target='{target}'"
    if onclick:
        attrs += f" onclick=\"{onclick}\""
    return (f"<a id='cover'{attrs} style='position:fixed;left:0;top:0;right:0;bottom:0;display:block;"
            "background:#cde'>cover</a>")
