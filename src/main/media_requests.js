// Runs in every document, in the page's world, before any of the page's scripts: a window
// has at most one request for the camera, one for the microphone and one for the screen
// waiting for the user. The engine keeps every request a page makes in a queue of its own
// while the first waits, even one whose document is gone, and a page that asks in a loop, or
// from fresh frames, would grow that queue without end; a request for a kind that already
// waits is refused at once, as a browser refuses it.
// A function expression of two optional parameters, the shell's count for the whole window:
// `ocupar(clases)`, whether none of these kinds waits (they then wait), and `soltar(clases)`,
// the request's promise settled. Without them the document counts on its own. Calling it puts
// the guard in place. Everything it uses is taken before the page can change it.
(function (ocupar, soltar) {
  'use strict';
  var CAMARA = 1;
  var MICROFONO = 2;
  var PANTALLA = 4;
  var Medios = globalThis.MediaDevices;
  var Promesa = Promise;
  var rechazar = Promise.reject;
  var entonces = Promise.prototype.then;
  var Excepcion = globalThis.DOMException;
  var aplicar = Reflect.apply;
  var borrar = Reflect.deleteProperty;
  var definir = Object.defineProperty;
  var descriptor = Object.getOwnPropertyDescriptor;
  if (typeof Medios !== 'function' || !Medios.prototype) {
    return;
  }
  var esperando = 0;
  var tomar = typeof ocupar === 'function' ? ocupar : function (clases) {
    if ((esperando & clases) !== 0) {
      return false;
    }
    esperando |= clases;
    return true;
  };
  var dejar = typeof soltar === 'function' ? soltar : function (clases) {
    esperando &= ~clases;
  };

  // Whether the engine takes the member as a request for the device: anything but a value
  // that converts to false. Counting too much only refuses a request; too little lets it in.
  function pide(valor) {
    return !(valor === undefined || valor === null || valor === false || valor === 0 || valor === '' ||
             valor !== valor || (typeof valor === 'bigint' && valor === 0n));
  }

  // The constraints as the engine will read them: each member read once, so that a getter of
  // the page's cannot answer one thing here and another there.
  function medios(restricciones) {
    if (restricciones === null || typeof restricciones !== 'object') {
      return {clases: 0, argumentos: [restricciones]};
    }
    var video = restricciones.video;
    var audio = restricciones.audio;
    return {
      clases: (pide(video) ? CAMARA : 0) | (pide(audio) ? MICROFONO : 0),
      argumentos: [{video: video, audio: audio}]
    };
  }

  function pantalla(restricciones) {
    return {clases: PANTALLA, argumentos: [restricciones]};
  }

  function vigilar(nombre, leer) {
    var propia = descriptor(Medios.prototype, nombre);
    if (!propia || typeof propia.value !== 'function') {
      return;
    }
    var original = propia.value;
    var vigilada = {
      [nombre]: function () {
        var pedido;
        try {
          pedido = leer(arguments[0]);
        } catch (e) {
          return aplicar(rechazar, Promesa, [e]);
        }
        var clases = pedido.clases;
        if (clases !== 0 && !tomar(clases)) {
          return aplicar(rechazar, Promesa, [new Excepcion('Ya hay una solicitud igual en espera.', 'NotAllowedError')]);
        }
        var respuesta;
        try {
          respuesta = aplicar(original, this, pedido.argumentos);
        } catch (e) {
          if (clases !== 0) dejar(clases);
          throw e;
        }
        var libre = function () {
          if (clases !== 0) dejar(clases);
        };
        // `then` asks the promise for its constructor, and Promise.prototype's is the page's to
        // redefine (a getter that throws would free the slot at once). With a constructor of its
        // own that says nothing, undefined, for the moment of the call, `then` takes the
        // engine's Promise and runs none of the page's code.
        try {
          definir(respuesta, 'constructor', {value: undefined, configurable: true});
          aplicar(entonces, respuesta, [libre, libre]);
          borrar(respuesta, 'constructor');
        } catch (e) {
          libre();
        }
        return respuesta;
      }
    }[nombre];
    // The page may still put its own function in its place, as it could the engine's; the
    // engine's own stays out of its reach.
    definir(Medios.prototype, nombre, {
      value: vigilada,
      writable: propia.writable,
      enumerable: propia.enumerable,
      configurable: propia.configurable
    });
  }

  vigilar('getUserMedia', medios);
  vigilar('getDisplayMedia', pantalla);
})
