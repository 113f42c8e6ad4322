// Notifications a page shows through its service worker's registration,
// `registration.showNotification(title, options)`, go the way of `new Notification(title,
// options)`: into the page script's own queue, to the desktop by its bridge, with its limits.
// The shell calls this in the top document only, right after the page script and before any
// script of the page, so the Notification it finds is the page script's. Every registration
// the page gets shares the prototype replaced here. `getNotifications()` gives an empty list:
// nothing shown on the desktop stays open in the page. A notification the service worker shows
// on its own, with no page, never passes here.
(function () {
  'use strict';
  var Registro = globalThis.ServiceWorkerRegistration;
  var Aviso = globalThis.Notification;
  var Promesa = Promise;
  var resolver = Promise.resolve;
  var rechazar = Promise.reject;
  var ErrorDeTipo = TypeError;
  var aplicar = Reflect.apply;
  var construir = Reflect.construct;
  var definir = Object.defineProperty;
  var descriptor = Object.getOwnPropertyDescriptor;
  var Texto = String;
  if (typeof Registro !== 'function' || !Registro.prototype || typeof Aviso !== 'function') {
    return;
  }
  // A registration is what the engine's own getter accepts; anything else is refused as the
  // engine's method would refuse it.
  var alcance = descriptor(Registro.prototype, 'scope');
  var leerAlcance = alcance && typeof alcance.get === 'function' ? alcance.get : null;

  function esRegistro(objeto) {
    if (leerAlcance === null) {
      return objeto instanceof Registro;
    }
    try {
      aplicar(leerAlcance, objeto, []);
      return true;
    } catch (e) {
      return false;
    }
  }

  // DOMString, as the interface converts it: a symbol cannot be one.
  function texto(valor) {
    if (typeof valor === 'symbol') {
      throw new ErrorDeTipo('Cannot convert a Symbol to a string.');
    }
    return Texto(valor);
  }

  function fallo(error) {
    return aplicar(rechazar, Promesa, [error]);
  }

  var metodos = {
    showNotification: function showNotification(titulo, opciones) {
      if (!esRegistro(this)) {
        return fallo(new ErrorDeTipo('Illegal invocation'));
      }
      if (arguments.length === 0) {
        return fallo(new ErrorDeTipo('Not enough arguments'));
      }
      try {
        var cabecera = texto(titulo);
        if (opciones !== undefined && opciones !== null && typeof opciones !== 'object' &&
            typeof opciones !== 'function') {
          throw new ErrorDeTipo('The options must be an object.');
        }
        var cuerpo = opciones === undefined || opciones === null ? undefined : opciones.body;
        construir(Aviso, [cabecera, {body: cuerpo === undefined ? '' : texto(cuerpo)}]);
      } catch (e) {
        return fallo(e);
      }
      return aplicar(resolver, Promesa, [undefined]);
    },
    getNotifications: function getNotifications() {
      if (!esRegistro(this)) {
        return fallo(new ErrorDeTipo('Illegal invocation'));
      }
      return aplicar(resolver, Promesa, [[]]);
    }
  };
  definir(Registro.prototype, 'showNotification',
          {value: metodos.showNotification, writable: true, enumerable: true, configurable: true});
  definir(Registro.prototype, 'getNotifications',
          {value: metodos.getNotifications, writable: true, enumerable: true, configurable: true});
})
