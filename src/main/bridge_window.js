// The window the page script sees: the page's own, except for its location, whose href takes a
// bridge address and hands it to `avisar` instead of navigating. A notification then never
// starts a navigation of the document: no beforeunload, no request of the page cut short.
// The shell calls this function with its way to the window's owner; the page script goes where
// the marker stands.
(function (avisar) {
  'use strict';
  // Taken before any script of the page runs, which could replace them and so read whatever
  // the page script reads of its window.
  var leer = Reflect.get;
  var escribir = Reflect.set;
  var Texto = String;
  var ubicacion = {
    get href() {
      return location.href;
    },
    set href(direccion) {
      avisar(Texto(direccion));
    }
  };
  var window = new Proxy(globalThis, {
    get: function (ventana, nombre) {
      return nombre === 'location' ? ubicacion : leer(ventana, nombre);
    },
    set: function (ventana, nombre, valor) {
      return escribir(ventana, nombre, valor);
    }
  });
  /*@GUION@*/
})
