(function () {
  "use strict";
  var DATOS = /*@DATOS@*/{};
  var ESQUEMA = '@ESQUEMA@';

  // Runs at document start in every page of the window, before the page's own scripts.
  // The two declarations above are filled in by the host when it renders this template:
  // the host descriptor as a JSON object literal, then the bridge scheme.

  // The descriptor: read-only for the page, its top-level fields frozen. The freeze follows a
  // successful definition so that the fallback below hands over the object unfrozen.
  try {
    Object.defineProperty(window, "__QUILLANE_DESKTOP__", {
      value: DATOS,
      writable: false,
      configurable: false,
      enumerable: false
    });
    Object.freeze(DATOS);
  } catch (e) {
    // Something already holds the name; a plain assignment is the best left to try.
    window.__QUILLANE_DESKTOP__ = DATOS;
  }

  // The built-ins used later are taken now, before any script of the page runs: a page that
  // replaces them afterwards neither sees the notifications nor changes what is sent.
  var codificar = encodeURIComponent;
  var Texto = String;
  var esperar = setTimeout;
  var Promesa = Promise;
  var resolver = Promise.resolve;
  var aplicar = Reflect.apply;

  // Notifications waiting for the bridge, oldest first: a chain of plain records, so that no
  // array method the page may replace is ever called. A second assignment to the location
  // within the same moment would replace the first, so requests go out at least 250 ms apart.
  var cola = { primero: null, ultimo: null };
  var enviando = false;

  function encolar(titulo, cuerpo) {
    var nodo = { title: titulo, body: cuerpo, siguiente: null };
    if (cola.ultimo === null) {
      cola.primero = nodo;
    } else {
      cola.ultimo.siguiente = nodo;
    }
    cola.ultimo = nodo;
  }

  function bombear() {
    if (enviando || cola.primero === null) {
      return;
    }
    enviando = true;
    var aviso = cola.primero;
    cola.primero = aviso.siguiente;
    if (cola.primero === null) {
      cola.ultimo = null;
    }
    try {
      window.location.href = ESQUEMA + "://show?title=" + codificar(aviso.title) +
        "&body=" + codificar(aviso.body);
    } catch (e) {
      // An unpaired surrogate makes encodeURIComponent throw; that notification is dropped.
      // The host cancels every bridge navigation, so there is nothing else to collect.
    }
    esperar(function () {
      enviando = false;
      bombear();
    }, 250);
  }

  function texto(valor) {
    return valor === null || valor === undefined ? "" : Texto(valor);
  }

  // Stands in for the page's Notification. Only `new` gives it an object of its own: called
  // as a method, `this` would be window or whatever object it hangs from, so it refuses
  // before it writes or queues anything.
  function AvisoNativo(titulo, opciones) {
    if (new.target === undefined) {
      throw new TypeError("Notification constructor: 'new' is required");
    }
    if (!opciones) {
      opciones = {};
    }
    this.title = texto(titulo);
    this.body = texto(opciones.body);
    this.tag = texto(opciones.tag);
    this.onclick = null;
    this.onclose = null;
    this.onerror = null;
    this.onshow = null;
    encolar(this.title, this.body);
    bombear();
  }

  AvisoNativo.prototype.close = function () {};
  AvisoNativo.prototype.addEventListener = function () {};
  AvisoNativo.prototype.removeEventListener = function () {};
  AvisoNativo.prototype.dispatchEvent = function () {
    return false;
  };
  AvisoNativo.permission = "granted";
  AvisoNativo.maxActions = 0;
  AvisoNativo.requestPermission = function (callback) {
    if (typeof callback === "function") {
      try {
        callback("granted");
      } catch (e) {
        // The page's callback is its own business.
      }
    }
    return aplicar(resolver, Promesa, ["granted"]);
  };

  // No enumerable attribute: an existing property keeps its own, a new one is not enumerable.
  try {
    Object.defineProperty(window, "Notification", {
      value: AvisoNativo,
      writable: true,
      configurable: true
    });
  } catch (e) {
    window.Notification = AvisoNativo;
  }
})();
