#!/usr/bin/python3
"""The demo service: what the program built for it (quillane-demo) opens on 127.0.0.1.

Serves the demo page on 127.0.0.1:<port> and, as another origin for the iframe, a small page
on 127.0.0.2:<port + 1>. Python's standard library only.

    demo/server.py [port]      (default 47810, the port quillane-demo is built for)
"""

import html
import http.server
import sys
import threading
import urllib.parse

OUTSIDE = "https://example.com/quillane-demo?desde=escritorio#ancla"

PAGE = """<!doctype html>
<html lang="es">
<head>
<meta charset="utf-8">
<title>Quillane: demostración</title>
<style>
  body { font-family: sans-serif; margin: 2em; max-width: 60em; color: #1d2430; }
  h1 { font-size: 1.4em; }
  section { margin: 1.2em 0; }
  button, a.boton { margin: .2em .4em .2em 0; padding: .4em .8em; font-size: 1em; }
  pre { background: #f2f4f7; padding: 1em; white-space: pre-wrap; word-break: break-all; }
  iframe { width: 100%%; height: 7em; border: 1px solid #9aa4b2; }
  .nota { color: #5a6472; font-size: .9em; }
</style>
</head>
<body>
<h1>Quillane: demostración del envoltorio de escritorio</h1>

<section>
  <h2>Lo que la página recibe: <code>__QUILLANE_DESKTOP__</code></h2>
  <pre id="descriptor">(sin descriptor: esta página no corre en el envoltorio)</pre>
  <p class="nota" id="congelado"></p>
</section>

<section>
  <h2>Notificaciones</h2>
  <button id="una">Una notificación</button>
  <button id="rafaga">Ráfaga de cinco</button>
  <button id="larga">Título largo (más de 120)</button>
  <button id="vacia">Título vacío</button>
</section>

<section>
  <h2>Navegación</h2>
  <p>
    <a class="boton" href="%(outside)s">Enlace externo (misma pestaña)</a>
    <a class="boton" href="%(outside)s" target="_blank">Enlace externo (target=_blank)</a>
    <a class="boton" href="/redirigir">Redirección a un sitio externo</a>
    <a class="boton" href="quillane://localhost/">Contenido local</a>
  </p>
  <p class="nota">Los enlaces externos se abren en el navegador predeterminado; la ventana conserva esta página.</p>
</section>

<section>
  <h2>Iframe de otro origen</h2>
  <iframe src="%(frame)s"></iframe>
</section>

<script>
  (function () {
    var d = window.__QUILLANE_DESKTOP__;
    if (d) {
      document.getElementById('descriptor').textContent = JSON.stringify(d, null, 2);
      document.getElementById('congelado').textContent =
        'Congelado: ' + Object.isFrozen(d) + '. Notification es ' + Notification.name + '.';
    }
    function aviso(titulo, cuerpo) { new Notification(titulo, {body: cuerpo}); }
    document.getElementById('una').onclick = function () { aviso('Hola', 'Nuevo mensaje de la demostración'); };
    document.getElementById('rafaga').onclick = function () {
      for (var i = 1; i <= 5; i++) aviso('Aviso ' + i + ' de 5', 'Llegan con al menos 250 ms entre uno y otro');
    };
    document.getElementById('larga').onclick = function () {
      aviso('Un título muy largo '.repeat(10), 'El título se corta a 120 caracteres');
    };
    document.getElementById('vacia').onclick = function () { aviso('', 'Sin título: se muestra el título por defecto'); };
  })();
</script>
</body>
</html>
"""

FRAME = """<!doctype html><html lang="es"><head><meta charset="utf-8"></head>
<body style="font-family:sans-serif">
<p>Este iframe viene de <b>%(origin)s</b>, otro origen: se carga en su sitio y nunca abre el navegador.
<a href="%(outside)s" target="_top">Enlace a un sitio externo con target=_top</a> (sí pasa por la política).</p>
</body></html>
"""


def handler_for(port, other_origin):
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

        def do_GET(self):
            path = urllib.parse.urlsplit(self.path).path
            host = self.server.server_address[0]
            if host == "127.0.0.2":
                self.send_body(200, FRAME % {"origin": html.escape(other_origin), "outside": OUTSIDE})
            elif path == "/":
                self.send_body(200, PAGE % {"outside": OUTSIDE, "frame": other_origin + "/marco"})
            elif path == "/redirigir":
                self.send_body(302, "", extra={"Location": OUTSIDE})
            else:
                self.send_body(404, "no encontrado", "text/plain; charset=utf-8")

    return Handler


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 47810
    other = f"http://127.0.0.2:{port + 1}"
    servers = [http.server.ThreadingHTTPServer(("127.0.0.1", port), handler_for(port, other)),
               http.server.ThreadingHTTPServer(("127.0.0.2", port + 1), handler_for(port, other))]
    for server in servers:
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(f"demo: serving http://127.0.0.1:{port}/ and {other}/", flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
