// How the page's command function reaches this shell: DOM events of the top-level document,
// which carry the JSON text of calls and answers to and from the bridge's own world
// (command_bridge.js), where the page cannot go. The shell calls this with
// src/main/command_page.js. The Windows shell's counterpart is win32/command_transport.js.
// Everything it uses is taken when it is installed, before any script of the page: a page that
// redefines the document's functions, CustomEvent or its `detail` later changes nothing here.
(function (pagina) {
  'use strict';
  var documento = document;
  var escuchar = documento.addEventListener;
  var lanzar = documento.dispatchEvent;
  var Evento = CustomEvent;
  var detalle = Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get;
  var aplicar = Reflect.apply;
  pagina(function (recibir) {
    aplicar(escuchar, documento, ['quillane:command-reply', function (evento) {
      recibir(aplicar(detalle, evento, []));
    }]);
  }, function (llamada) {
    // Without a prototype, the event's options read nothing the page put on Object.prototype.
    aplicar(lanzar, documento, [new Evento('quillane:command', {__proto__: null, detail: llamada})]);
  });
})
