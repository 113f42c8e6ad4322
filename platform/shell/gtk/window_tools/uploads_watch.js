// Every frame, before its own scripts: which kind of file input is about to ask for a chooser,
// told just before each way a page has to open one, and taken back just after. The engine asks
// for the chooser in between, with nothing that says whether the input wants a folder.
// A click (the user's, a label's, or a page's) opens it after the event has gone round the
// page; click(), showPicker() and dispatchEvent() open it before they return. Runs in the
// page's world, the only one whose functions the page calls: a page can make its own chooser
// the wrong kind, which it could as well by asking for that kind, and nothing more. Everything
// it uses is taken here, before the page's scripts: what the page redefines later (a getter, a
// prototype's function, Function.prototype.apply) is never called.
// Linux only: the Windows runtime chooses the kind of chooser by itself.
(function () {
  'use strict';
  var canal = window.webkit.messageHandlers.quillaneUploads;
  var decir = canal.postMessage.bind(canal);
  var luego = setTimeout;
  var aplicar = Reflect.apply;
  var lector = function (prototipo, nombre) {
    var propia = Object.getOwnPropertyDescriptor(prototipo, nombre);
    return propia && typeof propia.get === 'function' ? propia.get : function () { return undefined; };
  };
  var tipoDeCampo = lector(HTMLInputElement.prototype, 'type');
  var deCarpeta = lector(HTMLInputElement.prototype, 'webkitdirectory');
  var tipoDeEvento = lector(Event.prototype, 'type');
  var camino = Event.prototype.composedPath;
  // The engine's own getters refuse anything that is not of their kind: a check that asks the
  // page nothing.
  var leer = function (getter, objeto) {
    try {
      return aplicar(getter, objeto, []);
    } catch (e) {
      return undefined;
    }
  };
  var esCampo = function (nodo) {
    return leer(tipoDeCampo, nodo) === 'file';
  };
  var avisar = function (campo) {
    decir(leer(deCarpeta, campo) === true);
  };
  addEventListener('click', function (evento) {
    var campo = aplicar(camino, evento, [])[0];
    if (esCampo(campo)) {
      avisar(campo);
      luego(function () { decir(null); }, 0);
    }
  }, true);
  var envolver = function (prototipo, nombre, abre) {
    var original = prototipo[nombre];
    if (typeof original !== 'function') {
      return;
    }
    var envoltura = {
      [nombre]: function () {
        if (!esCampo(this) || !abre(arguments)) {
          return aplicar(original, this, arguments);
        }
        avisar(this);
        try {
          return aplicar(original, this, arguments);
        } finally {
          decir(null);
        }
      }
    }[nombre];
    Object.defineProperty(prototipo, nombre, {value: envoltura, writable: true, configurable: true, enumerable: false});
  };
  var siempre = function () { return true; };
  envolver(HTMLElement.prototype, 'click', siempre);
  envolver(HTMLInputElement.prototype, 'showPicker', siempre);
  envolver(EventTarget.prototype, 'dispatchEvent', function (argumentos) {
    return leer(tipoDeEvento, argumentos[0]) === 'click';
  });
})();
