// How the page's command function reaches this shell: the runtime's web message channel. The
// shell calls this with the channel and src/main/command_page.js. The channel's functions are
// taken here, before any script of the page runs, so that a page that later replaces
// postMessage or addEventListener neither reads the calls nor stops their answers.
(function (canal, pagina) {
  'use strict';
  var enviar = canal.postMessage;
  var escuchar = canal.addEventListener;
  var aplicar = Reflect.apply;
  // The answer's own accessor, likewise: a page that redefined MessageEvent's data would answer
  // the calls itself.
  var propiedad = typeof MessageEvent === 'function' ? Object.getOwnPropertyDescriptor(MessageEvent.prototype, 'data') : undefined;
  var datos = propiedad && typeof propiedad.get === 'function' ? propiedad.get : null;
  function leer(evento) {
    if (datos !== null) {
      try {
        return aplicar(datos, evento, []);
      } catch (e) {
        // Not a MessageEvent: what the page redefined on MessageEvent does not reach it.
      }
    }
    return evento.data;
  }
  pagina(function (recibir) {
    aplicar(escuchar, canal, ['message', function (evento) {
      recibir(leer(evento));
    }]);
  }, function (llamada) {
    aplicar(enviar, canal, [llamada]);
  });
})
