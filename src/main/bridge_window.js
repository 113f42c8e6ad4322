// The window the page script sees: the page's own, except for its location, whose href takes a
// bridge address and hands it to `avisar` instead of navigating. A notification then never
// starts a navigation of the document: no beforeunload, no request of the page cut short.
// The shell calls this function with its way to the window's owner; the page script goes where
// the marker stands.
(function (avisar) {
  'use strict';
  var ubicacion = {
    get href() {
      return location.href;
    },
    set href(direccion) {
      avisar(String(direccion));
    }
  };
  var window = new Proxy(globalThis, {
    get: function (ventana, nombre) {
      return nombre === 'location' ? ubicacion : Reflect.get(ventana, nombre);
    },
    set: function (ventana, nombre, valor) {
      return Reflect.set(ventana, nombre, valor);
    }
  });
  /*@GUION@*/
})
