#!/usr/bin/python3
"""The demo service: what the program built for it (quillane-demo) opens on 127.0.0.1.

Serves the demo page on 127.0.0.1:<port> and, as another origin for the iframe, a small page
on 127.0.0.2:<port + 1>, with the downloads the page offers (one at once, one slow enough to
watch, one cut short), and a sign-in page of its own identity provider on 127.0.0.3:<port + 2>,
the demo build's sign-in host. Python's standard library only.

    demo/server.py [port]      (default 27810, the port quillane-demo is built for: the build's
                                QUILLANE_DEMO_PORT, see platform/shell/gtk/CMakeLists.txt)
"""

import html
import http.server
import socket
import struct
import os
import sys
import threading
import time
import urllib.parse

OUTSIDE = "https://example.com/quillane-demo?desde=escritorio#ancla"

HERE = os.path.dirname(os.path.abspath(__file__))


def template(name):
    """One of the demo's pages: page.html, and frame.html for the iframe. The Windows field check
    (packaging/windows/field-check) serves the same two files and fills in the same {{NAMES}}."""
    with open(os.path.join(HERE, name), encoding="utf-8") as f:
        return f.read()


def fill(text, **values):
    for name, value in values.items():
        text = text.replace("{{" + name + "}}", value)
    return text


PAGE = template("page.html")
FRAME = template("frame.html")
WORKER = """self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (evento) => evento.waitUntil(self.clients.claim()));
"""


# The demo's identity provider: the service sends the user there, and it sends them back to the
# service's address with a code, as a company's provider does.
SIGN_IN = """<!doctype html>
<html lang="es"><head><meta charset="utf-8"><title>Proveedor de identidad de la demo</title>
<style>body{font-family:sans-serif;max-width:28em;margin:3em auto}label,input,button{display:block;margin:.5em 0}</style>
</head><body>
<h1>Proveedor de identidad de la demo</h1>
<p>Esta página no es el servicio: no recibe <code>__QUILLANE_DESKTOP__</code>, y la barra de arriba dice dónde está.</p>
<form action="/autorizar/hecho" method="get">
  <input type="hidden" name="volver" value="{{BACK}}">
  <label>Usuario <input name="usuario" value="demo" autocomplete="username"></label>
  <label>Contraseña <input type="password" name="clave" autocomplete="current-password"></label>
  <button>Entrar</button>
</form>
<p>En esta página: <code id="global"></code></p>
<p><a href="{{OUTSIDE}}">¿Ha olvidado la contraseña? (se abre en el navegador)</a></p>
<script>document.getElementById('global').textContent =
  typeof __QUILLANE_DESKTOP__ === 'undefined' ? 'sin __QUILLANE_DESKTOP__' : 'con __QUILLANE_DESKTOP__';</script>
</body></html>
"""


def handler_for(port, other_origin):
    # Until when the service cuts every connection it gets (see /caida).
    down = {"until": 0.0}

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, fmt, *args):
            sys.stderr.write("demo: %s %s\n" % (self.address_string(), fmt % args))

        def send_body(self, status, body, content_type="text/html; charset=utf-8", extra=None):
            data = body.encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            for k, v in (extra or {}).items():
                self.send_header(k, v)
            self.end_headers()
            self.wfile.write(data)

        def send_download(self, name, chunks, pause=0.0, cut=False):
            """A file as an attachment, sent in chunks; cut short when asked."""
            chunk = (b"Quillane demo " * 4096)[:32768]
            self.send_response(200)
            self.send_header("Content-Type", "application/pdf" if name.endswith(".pdf") else "application/octet-stream")
            self.send_header("Content-Disposition", f'attachment; filename="{name}"')
            self.send_header("Content-Length", str(len(chunk) * chunks))
            self.end_headers()
            for i in range(chunks):
                if cut and i == chunks // 2:
                    self.close_connection = True
                    return
                self.wfile.write(chunk)
                self.wfile.flush()
                time.sleep(pause)

        def cut(self):
            """Resets the connection with no answer, as a service that went away does. The socket
            closes, with a zero linger, when the handler's own files on it are closed."""
            self.close_connection = True
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()

        def do_GET(self):
            path = urllib.parse.urlsplit(self.path).path
            host = self.server.server_address[0]
            if path == "/caida":
                down["until"] = time.monotonic() + 5
            if time.monotonic() < down["until"]:
                self.cut()
                return
            if path == "/descargas/informe.pdf":
                self.send_download("informe.pdf", 4)
            elif path == "/descargas/lento.bin":
                self.send_download("lento.bin", 100, pause=0.1)
            elif path == "/descargas/cortada.bin":
                self.send_download("cortada.bin", 60, pause=0.05, cut=True)
            elif host == "127.0.0.3":
                back = f"http://127.0.0.1:{port}/"
                if path == "/autorizar":
                    self.send_body(200, fill(SIGN_IN, BACK=html.escape(back), OUTSIDE=OUTSIDE))
                elif path == "/autorizar/hecho":
                    # Back to the service's own address only, whatever the form says.
                    self.send_body(302, "", extra={"Location": back + "?code=demo-" + os.urandom(6).hex()})
                else:
                    self.send_body(404, "no encontrado", "text/plain; charset=utf-8")
            elif path == "/entrar":
                provider = f"http://127.0.0.3:{port + 2}/autorizar?client_id=quillane-demo&state=demo"
                self.send_body(302, "", extra={"Location": provider})
            elif host == "127.0.0.2":
                self.send_body(200, fill(FRAME, ORIGIN=html.escape(other_origin), OUTSIDE=OUTSIDE))
            elif path == "/":
                self.send_body(200, fill(PAGE, OUTSIDE=OUTSIDE, FRAME=other_origin + "/marco"))
            elif path == "/trabajador.js":
                # A service worker of nothing but its own start; the page notifies through it.
                self.send_body(200, WORKER, "text/javascript; charset=utf-8")
            elif path == "/redirigir":
                self.send_body(302, "", extra={"Location": OUTSIDE})
            else:
                self.send_body(404, "no encontrado", "text/plain; charset=utf-8")

    return Handler


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 27810
    other = f"http://127.0.0.2:{port + 1}"
    servers = []
    for host, host_port in (("127.0.0.1", port), ("127.0.0.2", port + 1), ("127.0.0.3", port + 2)):
        try:
            servers.append(http.server.ThreadingHTTPServer((host, host_port), handler_for(port, other)))
        except OSError as error:
            sys.exit(f"demo: cannot listen on {host}:{host_port}: {error.strerror or error}; "
                     "another program holds the port")
    for server in servers:
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(f"demo: serving http://127.0.0.1:{port}/, {other}/ and its sign-in page on "
          f"http://127.0.0.3:{port + 2}/autorizar", flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
