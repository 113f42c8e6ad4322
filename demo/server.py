#!/usr/bin/python3
"""The demo service: what the program built for it (quillane-demo) opens on 127.0.0.1.

Serves the demo page on 127.0.0.1:<port> and, as another origin for the iframe, a small page
on 127.0.0.2:<port + 1>, with the downloads the page offers (one at once, one slow enough to
watch, one cut short). Python's standard library only.

    demo/server.py [port]      (default 27810, the port quillane-demo is built for: the build's
                                QUILLANE_DEMO_PORT, see platform/shell/gtk/CMakeLists.txt)
"""

import html
import http.server
import sys
import threading
import time
import urllib.parse

OUTSIDE = "https://example.com/quillane-demo?desde=escritorio#ancla"

# Raw: the page's script writes its own escapes ('\n'), which must reach it as written.
PAGE = r"""<!doctype html>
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
  kbd { border: 1px solid #9aa4b2; border-radius: 3px; padding: 0 .3em; font-size: .9em; }
  video { width: 16em; background: #222; vertical-align: middle; }
  output { display: block; margin-top: .4em; font-family: monospace; white-space: pre-wrap; }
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

<section>
  <h2>Descargas</h2>
  <p>
    <a class="boton" href="/descargas/informe.pdf">Un PDF (adjunto)</a>
    <a class="boton" href="/descargas/lento.bin">Una descarga lenta (unos 10 s)</a>
    <a class="boton" href="/descargas/cortada.bin">Una descarga que se corta</a>
    <button id="blob">Un texto hecho en la página (blob)</button>
  </p>
  <p class="nota">Se guardan en la carpeta de Descargas sin reemplazar nada (<i>informe (1).pdf</i>…); mientras
  duran se ven abajo a la izquierda y al acabar llega una notificación: un clic en ella abre el archivo.
  El iframe de arriba también ofrece una descarga, desde otro origen.</p>
</section>

<section>
  <h2>Buscar, ampliar, imprimir</h2>
  <p><kbd>Ctrl</kbd>+<kbd>F</kbd> busca en la página (<kbd>Intro</kbd> siguiente, <kbd>Mayús</kbd>+<kbd>Intro</kbd>
  anterior, <kbd>F3</kbd> también, <kbd>Esc</kbd> cierra). Pruebe a buscar «aguja»: aguja, Aguja, AGUJA.</p>
  <p><kbd>Ctrl</kbd>+<kbd>+</kbd>, <kbd>Ctrl</kbd>+<kbd>-</kbd>, <kbd>Ctrl</kbd>+<kbd>0</kbd> y <kbd>Ctrl</kbd>+rueda
  cambian el zoom, que se mantiene al cambiar de página. <kbd>Ctrl</kbd>+<kbd>P</kbd> imprime.</p>
  <button id="imprimir">window.print()</button>
  <p class="nota">La página ve cada tecla primero: si usa una combinación para sí, la ventana no hace nada con ella.
  El menú contextual no ofrece abrir otra ventana.</p>
</section>

<section>
  <h2>Subir archivos</h2>
  <label>Uno: <input type="file" class="subida"></label>
  <label>Varios: <input type="file" class="subida" multiple></label>
  <label>Una carpeta: <input type="file" class="subida" webkitdirectory></label>
  <output id="subidos"></output>
</section>

<section>
  <h2>Permisos</h2>
  <p>
    <button data-permiso="camara">Cámara</button>
    <button data-permiso="microfono">Micrófono</button>
    <button data-permiso="pantalla">Compartir pantalla</button>
    <button data-permiso="ubicacion">Ubicación</button>
    <button data-permiso="portapapeles">Leer el portapapeles</button>
    <button data-permiso="puntero">Retener el puntero</button>
    <video id="video" autoplay muted></video>
  </p>
  <output id="permisos"></output>
  <p class="nota">La ventana pregunta nombrando el sitio; la respuesta vale para este sitio hasta cerrar el programa
  (compartir la pantalla se pregunta cada vez).</p>
</section>

<section>
  <h2>La ventana</h2>
  <p><button id="proteger">Proteger cambios sin guardar</button> <span id="protegido">Nada que proteger.</span></p>
  <p class="nota">Con cambios protegidos (<code>beforeunload</code>), cerrar la ventana pregunta «¿Salir de Quillane?»:
  Cancelar la deja como estaba. Sin ellos se cierra al momento.</p>
  <p><button id="donde">¿Dónde está la ventana?</button> <output id="lugar"></output></p>
  <p class="nota">Mueva la ventana, cambie su tamaño o maximícela y ciérrela: el programa vuelve a abrirse igual,
  mientras ese sitio siga en un monitor conectado.</p>
  <p><label>Ortografía: <textarea id="ortografia" spellcheck="true" rows="2" cols="50">Una ventanna con herrores</textarea></label></p>
  <p class="nota">Escriba en el campo: las palabras mal escritas se subrayan y el menú contextual sobre una de ellas
  ofrece sugerencias, en los idiomas del usuario (español e inglés si no indica otros).</p>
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

    document.getElementById('blob').onclick = function () {
      var enlace = document.createElement('a');
      enlace.href = URL.createObjectURL(new Blob(['Escrito por la página a las ' + new Date().toLocaleTimeString() + '\n'],
                                                 {type: 'text/plain'}));
      enlace.download = 'nota de la página.txt';
      enlace.click();
    };
    document.getElementById('imprimir').onclick = function () { window.print(); };

    document.getElementById('proteger').onclick = function () {
      window.addEventListener('beforeunload', function (e) { e.preventDefault(); e.returnValue = ''; });
      document.getElementById('protegido').textContent = 'Hay cambios sin guardar: cerrar la ventana preguntará.';
    };
    document.getElementById('donde').onclick = function () {
      document.getElementById('lugar').textContent =
        'En ' + screenX + ', ' + screenY + '; ' + outerWidth + ' × ' + outerHeight + ' píxeles.';
    };

    Array.prototype.forEach.call(document.querySelectorAll('.subida'), function (campo) {
      campo.onchange = function () {
        document.getElementById('subidos').textContent = Array.prototype.map.call(campo.files, function (f) {
          return (f.webkitRelativePath || f.name) + ' (' + f.size + ' bytes)';
        }).join('\n');
      };
    });

    var salida = document.getElementById('permisos');
    function anotar(que, resultado) { salida.textContent = que + ': ' + resultado + '\n' + salida.textContent; }
    function medios(que, promesa) {
      promesa.then(function (flujo) {
        document.getElementById('video').srcObject = flujo;
        anotar(que, 'permitido (' + flujo.getTracks().map(function (t) { return t.label; }).join(', ') + ')');
      }, function (e) { anotar(que, e.name); });
    }
    var pedir = {
      camara: function () { medios('Cámara', navigator.mediaDevices.getUserMedia({video: true})); },
      microfono: function () { medios('Micrófono', navigator.mediaDevices.getUserMedia({audio: true})); },
      pantalla: function () { medios('Pantalla', navigator.mediaDevices.getDisplayMedia({video: true})); },
      ubicacion: function () {
        navigator.geolocation.getCurrentPosition(function (p) {
          anotar('Ubicación', p.coords.latitude + ', ' + p.coords.longitude);
        }, function (e) { anotar('Ubicación', e.code === 1 ? 'denegada' : 'no disponible (' + e.message + ')'); });
      },
      portapapeles: function () {
        navigator.clipboard.readText().then(function (t) { anotar('Portapapeles', JSON.stringify(t)); },
                                            function (e) { anotar('Portapapeles', e.name); });
      },
      puntero: function () {
        document.addEventListener('pointerlockchange', function () {
          anotar('Puntero', document.pointerLockElement ? 'retenido (Esc lo libera)' : 'libre');
        }, {once: true});
        document.body.requestPointerLock();
      }
    };
    Array.prototype.forEach.call(document.querySelectorAll('[data-permiso]'), function (boton) {
      boton.onclick = function () { pedir[boton.getAttribute('data-permiso')](); };
    });
  })();
</script>
</body>
</html>
"""

FRAME = """<!doctype html><html lang="es"><head><meta charset="utf-8"></head>
<body style="font-family:sans-serif">
<p>Este iframe viene de <b>%(origin)s</b>, otro origen: se carga en su sitio y nunca abre el navegador.
<a href="%(outside)s" target="_top">Enlace a un sitio externo con target=_top</a> (sí pasa por la política).
<a href="/descargas/informe.pdf">Descargar un PDF desde aquí</a>.</p>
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

        def do_GET(self):
            path = urllib.parse.urlsplit(self.path).path
            host = self.server.server_address[0]
            if path == "/descargas/informe.pdf":
                self.send_download("informe.pdf", 4)
            elif path == "/descargas/lento.bin":
                self.send_download("lento.bin", 100, pause=0.1)
            elif path == "/descargas/cortada.bin":
                self.send_download("cortada.bin", 60, pause=0.05, cut=True)
            elif host == "127.0.0.2":
                self.send_body(200, FRAME % {"origin": html.escape(other_origin), "outside": OUTSIDE})
            elif path == "/":
                self.send_body(200, PAGE % {"outside": OUTSIDE, "frame": other_origin + "/marco"})
            elif path == "/redirigir":
                self.send_body(302, "", extra={"Location": OUTSIDE})
            else:
                self.send_body(404, "no encontrado", "text/plain; charset=utf-8")

    return Handler


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 27810
    other = f"http://127.0.0.2:{port + 1}"
    servers = []
    for host, host_port in (("127.0.0.1", port), ("127.0.0.2", port + 1)):
        try:
            servers.append(http.server.ThreadingHTTPServer((host, host_port), handler_for(port, other)))
        except OSError as error:
            sys.exit(f"demo: cannot listen on {host}:{host_port}: {error.strerror or error}; "
                     "another program holds the port")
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
