// The function pages call, `__QUILLANE_INVOKE__(command, args)`, a promise of the shell's answer.
// The shell calls this with its way to itself: `escuchar(f)` hands f the JSON text of each
// answer, `enviar(llamada)` carries the JSON text of a call. It installs it with the longest
// call it reads written in at the marker below (config/command_channel.h).
(function (escuchar, enviar) {
  'use strict';
  var pendientes = new Map();
  var siguiente = 0;
  escuchar(function (texto) {
    var respuesta;
    try {
      respuesta = JSON.parse(texto);
    } catch (e) {
      return;
    }
    var espera = respuesta && pendientes.get(respuesta.id);
    if (!espera) {
      return;
    }
    pendientes.delete(respuesta.id);
    if (respuesta.ok) {
      espera.resolve(respuesta.value);
    } else {
      espera.reject(new Error(respuesta.error));
    }
  });
  function invocar(comando, argumentos) {
    return new Promise(function (resolve, reject) {
      siguiente += 1;
      var id = siguiente;
      var llamada = JSON.stringify({ id: id, command: String(comando), args: argumentos === undefined ? {} : argumentos });
      // The longest call the shell reads, in UTF-16 units, written in when it installs this.
      if (llamada.length > /*@LIMITE@*/0) {
        reject(new Error('malformed command call'));
        return;
      }
      pendientes.set(id, { resolve: resolve, reject: reject });
      enviar(llamada);
    });
  }
  Object.defineProperty(window, '__QUILLANE_INVOKE__', { value: Object.freeze(invocar) });
})
