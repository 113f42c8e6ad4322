// The top document's watch over its own navigations. The Navigation API's navigate event fires in
// the document that starts a navigation, before the page is asked whether it may be left and
// before any request leaves: a navigation the policy does not plainly allow is cancelled here, so
// the page stays exactly as it was (no "leave this page?", its requests in flight go on, nothing
// reaches another server), and its address goes to the shell, which asks the navigation hook.
// The shell calls this in the top document only, before any script of the page, with
// `permitida(direccion)`, whether the policy plainly allows an address, and `salir(direccion,
// gesto, iniciada)`, its way out for the others: `gesto` whether the page had a user's activation
// at the time (which lasts for seconds after any click), `iniciada` whether the user started this
// very navigation by following a link or submitting a form. Frames have Navigation objects of their own and are never
// watched. Whatever a page changes later can only weaken this watch over its own navigations;
// the shell's own navigation check still decides every one that gets past it.
(function (permitida, salir) {
  'use strict';
  if (typeof navigation === 'undefined') {
    // An engine without the Navigation API: the shell's own check alone stands.
    return;
  }
  // Every accessor and method the watch uses is taken now, before any script of the page runs:
  // a page that redefines NavigateEvent.prototype's destination or userInitiated, or makes
  // preventDefault do nothing, would otherwise decide what the watch reads and posts when the
  // event comes. isTrusted is each event's own and cannot be redefined.
  var aplicar = Reflect.apply;
  var descriptor = Object.getOwnPropertyDescriptor;
  function lector(Clase, nombre) {
    var propiedad = typeof Clase === 'function' && Clase.prototype ? descriptor(Clase.prototype, nombre) : undefined;
    return propiedad && typeof propiedad.get === 'function' ? propiedad.get : null;
  }
  var cancelable = lector(globalThis.Event, 'cancelable');
  var destino = lector(globalThis.NavigateEvent, 'destination');
  var descarga = lector(globalThis.NavigateEvent, 'downloadRequest');
  var iniciada = lector(globalThis.NavigateEvent, 'userInitiated');
  var direccion = lector(globalThis.NavigationDestination, 'url');
  var activa = lector(globalThis.UserActivation, 'isActive');
  var cancelar = typeof Event === 'function' ? Event.prototype.preventDefault : undefined;
  var activacion = navigator.userActivation;
  if (!cancelable || !destino || !direccion || typeof cancelar !== 'function') {
    // Not the interfaces the watch knows: the shell's own check alone stands.
    return;
  }
  navigation.addEventListener('navigate', function (evento) {
    // The engine's own events only, for navigations it still lets us stop; a download leaves
    // the document where it is.
    if (evento.isTrusted !== true || aplicar(cancelable, evento, []) !== true ||
        (descarga && typeof aplicar(descarga, evento, []) === 'string')) {
      return;
    }
    var lugar = aplicar(destino, evento, []);
    var url = aplicar(direccion, lugar, []);
    if (permitida(url)) {
      return;
    }
    aplicar(cancelar, evento, []);
    salir(url, activacion !== undefined && activa !== null && aplicar(activa, activacion, []) === true,
          iniciada !== null && aplicar(iniciada, evento, []) === true);
  });
})
