// How the page script's window hands a bridge address over: a web message, which the runtime
// delivers from the top-level document only and which is no navigation, so the page is never
// asked whether it may be left. The shell calls this with the runtime's channel, or nothing
// where there is none, before any script of the page runs and could replace the channel or
// its function. Without a channel, the address is navigated to, and the navigation hook still
// takes it. Windows only: the Linux shell gives the page script its own function from its web
// process extension.
(function (canal) {
  if (!canal) {
    return function (direccion) {
      location.href = direccion;
    };
  }
  var enviar = canal.postMessage;
  var aplicar = Reflect.apply;
  return function (direccion) {
    aplicar(enviar, canal, [direccion]);
  };
})
