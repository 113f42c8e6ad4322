// The navigation watch (navigation_watch.js) where the shell hears the page by web messages
// only. The shell calls this with the watch, the pattern (a regular expression's source) of the
// addresses its navigation policy plainly allows, the prefix of its leave messages and the
// page's message channel. A leave message is the prefix, "1" when the user started the
// navigation (a link followed, a form submitted; a script's navigation never is) or "0", then
// the address. The prefix ends with a secret of this run that only this closure holds: any
// script of the page can post messages, and the shell takes none without it. The channel and the
// functions used are taken before any script of the page runs, which could replace them.
(function (vigilar, patron, prefijo, canal) {
  'use strict';
  if (!canal) {
    // No way to tell the shell: its own navigation check alone stands.
    return;
  }
  var enviar = canal.postMessage;
  var aplicar = Reflect.apply;
  var buscar = RegExp.prototype.exec;
  var texto = String;
  var permitidas = new RegExp(patron);
  vigilar(
    function (direccion) {
      return aplicar(buscar, permitidas, [texto(direccion)]) !== null;
    },
    function (direccion, gesto, iniciada) {
      aplicar(enviar, canal, [prefijo + (iniciada ? '1' : '0') + texto(direccion)]);
    }
  );
})
