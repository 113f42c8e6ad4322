// The badge script (app_badge.js) where the shell hears the page by web messages only. The
// shell calls this with the badge script, the prefix of its badge messages and the page's
// message channel; each request goes over the channel as the prefix and the request's text. The
// prefix ends with a secret of this run that only this closure holds: any script of the page can
// post messages, and the shell takes none without it. The channel's function is taken before any
// script of the page runs, which could replace it.
(function (insignia, prefijo, canal) {
  'use strict';
  if (!canal) {
    // No way to tell the shell: the page gets no badge of ours.
    return;
  }
  var enviar = canal.postMessage;
  var aplicar = Reflect.apply;
  insignia(function (texto) {
    aplicar(enviar, canal, [prefijo + texto]);
  });
})
