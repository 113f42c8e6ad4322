// The bridge's world, top-level frame: hands each call to the shell with the address of the
// document it came from, read here where the page cannot redefine it. The shell writes in the
// longest call it reads, in UTF-16 units, at the marker below (config/command_channel.h).
(function () {
  'use strict';
  var canal = window.webkit.messageHandlers.quillane;
  document.addEventListener('quillane:command', function (evento) {
    var llamada = evento.detail;
    // What the page's own function never sends is not carried at all.
    if (typeof llamada !== 'string' || llamada.length > /*@LIMITE@*/0) {
      return;
    }
    canal.postMessage({ llamada: llamada, direccion: document.URL }).then(function (respuesta) {
      document.dispatchEvent(new CustomEvent('quillane:command-reply', { detail: String(respuesta) }));
    });
  });
})();
