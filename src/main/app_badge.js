// The Badging API for the top document: navigator.setAppBadge(contents) and
// navigator.clearAppBadge(). Neither engine hands a page's badge to the program, so this one
// stands in place of the engine's, wherever the engine has one or not. The shell calls this in
// the top document only, before any script of the page, with `enviar(texto)`, its way to the
// shell: the count in decimal ("0" clears) or "marca" for a badge without a number. The
// argument is converted as the API's interface declares it (a whole number from 0 to 2^53 - 1,
// refused with a TypeError when it is not a number, infinite or out of range; a fraction loses
// its fractional part); the promise resolves once the request is on its way. Requests made in
// one task go out as one, the last; the shell paces the rest.
(function (enviar) {
  'use strict';
  var Navegador = globalThis.Navigator;
  var navegador = globalThis.navigator;
  var Promesa = Promise;
  var resolver = Promise.resolve;
  var rechazar = Promise.reject;
  var entonces = Promise.prototype.then;
  var ErrorDeTipo = TypeError;
  var aplicar = Reflect.apply;
  var definir = Object.defineProperty;
  var truncar = Math.trunc;
  var Texto = String;
  var MAYOR = 9007199254740991;
  if (!navegador || globalThis.isSecureContext === false) {
    // The API exists in secure contexts only.
    return;
  }
  var pendiente = null;

  function llevar() {
    var texto = pendiente;
    pendiente = null;
    if (texto !== null) {
      enviar(texto);
    }
  }

  function pedir(texto) {
    var programado = pendiente !== null;
    pendiente = texto;
    if (!programado) {
      aplicar(entonces, aplicar(resolver, Promesa, [undefined]), [llevar]);
    }
    return aplicar(resolver, Promesa, [undefined]);
  }

  // [EnforceRange] unsigned long long, as the interface declares it.
  function cuenta(valor) {
    var numero = +valor;
    if (numero !== numero || numero === Infinity || numero === -Infinity) {
      throw new ErrorDeTipo('The badge must be a finite number.');
    }
    numero = truncar(numero);
    if (numero < 0 || numero > MAYOR) {
      throw new ErrorDeTipo('The badge is out of range.');
    }
    return numero === 0 ? '0' : Texto(numero);
  }

  function propio(objeto) {
    return objeto === navegador;
  }

  var metodos = {
    // The argument is optional, so the method's length is 0, as the engine's would be.
    setAppBadge: function setAppBadge() {
      if (!propio(this)) {
        return aplicar(rechazar, Promesa, [new ErrorDeTipo('Illegal invocation')]);
      }
      var contenido = arguments[0];
      var texto;
      try {
        texto = contenido === undefined ? 'marca' : cuenta(contenido);
      } catch (e) {
        return aplicar(rechazar, Promesa, [e]);
      }
      return pedir(texto);
    },
    clearAppBadge: function clearAppBadge() {
      if (!propio(this)) {
        return aplicar(rechazar, Promesa, [new ErrorDeTipo('Illegal invocation')]);
      }
      return pedir('0');
    }
  };
  // Where the engine keeps its own, as the interface has it: the page may replace them, as it
  // could the engine's.
  var donde = typeof Navegador === 'function' && Navegador.prototype ? Navegador.prototype : navegador;
  definir(donde, 'setAppBadge', {value: metodos.setAppBadge, writable: true, enumerable: true, configurable: true});
  definir(donde, 'clearAppBadge', {value: metodos.clearAppBadge, writable: true, enumerable: true, configurable: true});
})
