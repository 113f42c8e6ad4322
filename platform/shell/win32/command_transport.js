// How the page's command function reaches this shell: the runtime's web message channel. The
// shell calls this with the channel and src/main/command_page.js. The channel's functions are
// taken here, before any script of the page runs, so that a page that later replaces
// postMessage or addEventListener neither reads the calls nor stops their answers.
(function (canal, pagina) {
  'use strict';
  var enviar = canal.postMessage;
  var escuchar = canal.addEventListener;
  var aplicar = Reflect.apply;
  pagina(function (recibir) {
    aplicar(escuchar, canal, ['message', function (evento) {
      recibir(evento.data);
    }]);
  }, function (llamada) {
    aplicar(enviar, canal, [llamada]);
  });
})
