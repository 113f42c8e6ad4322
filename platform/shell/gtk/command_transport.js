// How the page's command function reaches this shell: DOM events of the top-level document,
// which carry the JSON text of calls and answers to and from the bridge's own world
// (command_bridge.js), where the page cannot go. The shell calls this with
// src/main/command_page.js. The Windows shell's counterpart is win32/command_transport.js.
(function (pagina) {
  'use strict';
  pagina(function (recibir) {
    document.addEventListener('quillane:command-reply', function (evento) {
      recibir(evento.detail);
    });
  }, function (llamada) {
    document.dispatchEvent(new CustomEvent('quillane:command', { detail: llamada }));
  });
})
