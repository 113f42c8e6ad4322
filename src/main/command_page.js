// The function pages call, `__QUILLANE_INVOKE__(command, args)`, a promise of the shell's answer.
// The shell calls this with its way to itself: `escuchar(f)` hands f the JSON text of each
// answer, `enviar(llamada)` carries the JSON text of a call. It installs it with the longest
// call it reads written in at the marker below (config/command_channel.h).
(function (escuchar, enviar) {
  'use strict';
  // Taken before any script of the page runs: a page that replaces them later neither reads
  // the calls in flight nor answers them.
  var aplicar = Reflect.apply;
  var construir = Reflect.construct;
  var leerJson = JSON.parse;
  var escribirJson = JSON.stringify;
  var Promesa = Promise;
  var Texto = String;
  var Fallo = Error;
  var tomar = Map.prototype.get;
  var poner = Map.prototype.set;
  var quitar = Map.prototype.delete;
  var pendientes = new Map();
  var siguiente = 0;
  escuchar(function (texto) {
    var respuesta;
    try {
      respuesta = leerJson(texto);
    } catch (e) {
      return;
    }
    var espera = respuesta && aplicar(tomar, pendientes, [respuesta.id]);
    if (!espera) {
      return;
    }
    aplicar(quitar, pendientes, [respuesta.id]);
    if (respuesta.ok) {
      espera.resolve(respuesta.value);
    } else {
      espera.reject(new Fallo(respuesta.error));
    }
  });
  function invocar(comando, argumentos) {
    return construir(Promesa, [function (resolve, reject) {
      siguiente += 1;
      var id = siguiente;
      var llamada = escribirJson({ id: id, command: Texto(comando), args: argumentos === undefined ? {} : argumentos });
      // The longest call the shell reads, in UTF-16 units, written in when it installs this.
      if (typeof llamada !== 'string' || llamada.length > /*@LIMITE@*/0) {
        reject(new Fallo('malformed command call'));
        return;
      }
      aplicar(poner, pendientes, [id, { resolve: resolve, reject: reject }]);
      enviar(llamada);
    }]);
  }
  Object.defineProperty(window, '__QUILLANE_INVOKE__', { value: Object.freeze(invocar) });
})
