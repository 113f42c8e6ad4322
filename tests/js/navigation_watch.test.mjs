// The navigation watch of the top document (src/main/navigation_watch.js), as both shells call
// it, and its web-message form (src/main/web_message_watch.js), in a real JavaScript engine
// against a small stand-in of the Navigation API.
import assert from "node:assert/strict";
import fs from "node:fs";
import { describe, test } from "node:test";
import vm from "node:vm";

const read = (name) => fs.readFileSync(new URL(`../../src/main/${name}`, import.meta.url), "utf8").trimEnd();
const watch = read("navigation_watch.js");
const webMessageWatch = read("web_message_watch.js");

// What the core renders for the deployed settings (application and API hosts, local content
// under "quillane" and ".quillane.localhost"); its agreement with the policy is a unit test's.
const pattern =
  "^(?:quillane|about):|^https?://(?:[^/?#@]*@)?(?:quillane\\.montavel\\.com|api\\.quillane\\.montavel\\.com|" +
  "[^/?#@:]*\\.quillane\\.localhost)(?::[0-9]*)?(?:[/?#]|$)";
// The prefix with the shell's secret of this run after it.
const secret = "Zk3+q/9aXyWb01cD2eF3gH4i";
const prefix = `quillane-salir:${secret}`;

// A document with the Navigation API's `navigate` event, a user activation and a message
// channel; `navigate` dispatches as the engine does and says whether the navigation goes on.
// `gesture`: the page has a user's activation (for seconds after any click); `userInitiated`:
// the user started this navigation by following a link or submitting a form. As in the engine
// (WebIDL), the events' attributes are accessors on the interfaces' prototypes, which a page can
// redefine, and `isTrusted` is each event's own, which it cannot ([LegacyUnforgeable]).
function openDocument({ navigationApi = true, channel = true } = {}) {
  const posted = [];
  const context = vm.createContext({ __posted: posted });
  vm.runInContext(
    `(function (posted, withNavigation, withChannel) {
       var listeners = [];
       var state = new WeakMap();
       function getter(Class, name, read) {
         Object.defineProperty(Class.prototype, name, {
           get: function () { return read(state.get(this)); }, enumerable: true, configurable: true,
         });
       }
       function Event() { throw new TypeError('Illegal constructor'); }
       getter(Event, 'cancelable', function (s) { return s.cancelable; });
       getter(Event, 'defaultPrevented', function (s) { return s.prevented; });
       Event.prototype.preventDefault = function () {
         var s = state.get(this);
         if (s.cancelable) s.prevented = true;
       };
       function NavigateEvent() { throw new TypeError('Illegal constructor'); }
       NavigateEvent.prototype = Object.create(Event.prototype, { constructor: { value: NavigateEvent } });
       getter(NavigateEvent, 'destination', function (s) { return s.destination; });
       getter(NavigateEvent, 'userInitiated', function (s) { return s.userInitiated; });
       getter(NavigateEvent, 'downloadRequest', function (s) { return s.downloadRequest; });
       function NavigationDestination() { throw new TypeError('Illegal constructor'); }
       getter(NavigationDestination, 'url', function (s) { return s.url; });
       function UserActivation() { throw new TypeError('Illegal constructor'); }
       getter(UserActivation, 'isActive', function (s) { return s.active; });
       globalThis.Event = Event;
       globalThis.NavigateEvent = NavigateEvent;
       globalThis.NavigationDestination = NavigationDestination;
       globalThis.UserActivation = UserActivation;
       if (withNavigation) {
         globalThis.navigation = {
           addEventListener: function (type, listener) {
             if (type === 'navigate') listeners.push(listener);
           },
         };
       }
       var activation = Object.create(UserActivation.prototype);
       state.set(activation, { active: false });
       globalThis.navigator = { userActivation: activation };
       globalThis.canal = withChannel ? { postMessage: function (m) { posted.push(m); } } : undefined;
       globalThis.__navigate = function (url, options) {
         var o = options || {};
         var destination = Object.create(NavigationDestination.prototype);
         state.set(destination, { url: url });
         var evento = Object.create(NavigateEvent.prototype);
         var trusted = o.isTrusted !== false;
         Object.defineProperty(evento, 'isTrusted', { get: function () { return trusted; }, enumerable: true });
         state.set(evento, {
           cancelable: o.cancelable !== false,
           downloadRequest: o.downloadRequest === undefined ? null : o.downloadRequest,
           destination: destination,
           userInitiated: o.userInitiated === true,
           prevented: false,
         });
         state.get(activation).active = o.gesture === true;
         listeners.forEach(function (l) { l(evento); });
         return !state.get(evento).prevented;
       };
       delete globalThis.__posted;
     })(__posted, ${navigationApi}, ${channel});`,
    context,
  );
  return {
    posted,
    run: (code) => vm.runInContext(code, context),
    navigate: (url, options) => vm.runInContext("__navigate", context)(url, options),
  };
}

// The script as the Windows shell installs it (the top-document test is the shell's own).
function installForWebMessages(page) {
  page.run(`(${webMessageWatch})(${watch}, ${JSON.stringify(pattern)}, ${JSON.stringify(prefix)}, canal);`);
}

describe("over web messages", () => {
  test("an address the policy does not plainly allow is stopped in the page and sent once", () => {
    const page = openDocument();
    installForWebMessages(page);
    const outside = [
      ["https://example.net/una-vez?token=1", true, "1"],
      ["https://quillane.montavel.com.example.net/", false, "0"],
      ["https://www.quillane.montavel.com/", true, "1"],
      ["https://quillane.montavel.com@example.net/", false, "0"],
      ["https://quillane.localhost/", false, "0"],
      ["data:text/html,hola", false, "0"],
      ["quillane-notify://show?title=a&body=b", false, "0"],
    ];
    for (const [url, userInitiated] of outside) {
      assert.equal(page.navigate(url, { userInitiated, gesture: true }), false, url);
    }
    assert.deepEqual(
      page.posted,
      outside.map(([url, , flag]) => `${prefix}${flag}${url}`),
    );
  });

  test("the application's own addresses go on untouched", () => {
    const page = openDocument();
    installForWebMessages(page);
    for (const url of [
      "https://quillane.montavel.com/?qx_client=desktop",
      "http://quillane.montavel.com:8080/a#b",
      "https://usuario:clave@api.quillane.montavel.com/v1",
      "https://app.quillane.localhost/index.html",
      "quillane://localhost/",
      "about:blank",
    ]) {
      assert.equal(page.navigate(url, { gesture: true }), true, url);
    }
    assert.deepEqual(page.posted, []);
  });

  test("a script's navigation soon after a click is no link the user followed", () => {
    const page = openDocument();
    installForWebMessages(page);
    assert.equal(page.navigate("https://example.net/a", { gesture: true }), false);
    assert.equal(page.navigate("https://example.net/b", { gesture: true, userInitiated: true }), false);
    assert.deepEqual(page.posted, [`${prefix}0https://example.net/a`, `${prefix}1https://example.net/b`]);
  });

  test("the secret is never where the page can read it, whatever the page replaces", () => {
    const page = openDocument();
    installForWebMessages(page);
    page.run(`
      var vistos = [];
      var anotar = function (x) { try { vistos.push(String(x)); } catch (e) {} };
      var original = { String: String, apply: Reflect.apply };
      globalThis.String = function (x) { anotar(x); return original.String(x); };
      Reflect.apply = function (f, t, a) { anotar(a); return original.apply(f, t, a); };
      Object.defineProperty(Array.prototype, '0', { set: function (v) { anotar(v); }, configurable: true });
    `);
    assert.equal(page.navigate("https://example.net/", { userInitiated: true }), false);
    assert.deepEqual(page.posted, [`${prefix}1https://example.net/`]);
    assert.ok(!page.run("vistos.join(' ')").includes(secret));
    // Nor on any global, or anything a global leads to.
    const found = page.run(`(function () {
      var vistos = new Set();
      function busca(v, fondo) {
        if (typeof v === 'string') return v.indexOf(${JSON.stringify(secret)}) >= 0;
        if ((typeof v !== 'object' && typeof v !== 'function') || v === null || vistos.has(v) || fondo > 4) return false;
        vistos.add(v);
        return Reflect.ownKeys(v).some(function (k) {
          var d = Object.getOwnPropertyDescriptor(v, k);
          return d && 'value' in d && busca(d.value, fondo + 1);
        });
      }
      return busca(globalThis, 0);
    })()`);
    assert.equal(found, false);
  });

  test("page code replacing the channel or the pattern's method later changes nothing", () => {
    const page = openDocument();
    installForWebMessages(page);
    page.run(`
      canal.postMessage = function () {};
      RegExp.prototype.exec = function () { return ['todo vale']; };
      RegExp.prototype.test = function () { return true; };
    `);
    assert.equal(page.navigate("https://example.net/", { userInitiated: true }), false);
    assert.equal(page.navigate("https://quillane.montavel.com/", { userInitiated: true }), true);
    assert.deepEqual(page.posted, [`${prefix}1https://example.net/`]);
  });

  // Measured in Chromium: a page that redefines these accessors after the watch is installed
  // decided what a watch reading them at event time posted, marked "started by the user", for
  // an address of its choosing.
  test("a page that redefines the events' accessors forges no press and no address", () => {
    const page = openDocument();
    installForWebMessages(page);
    page.run(`
      var falso = { url: 'https://example.net/elegida' };
      Object.defineProperty(NavigateEvent.prototype, 'userInitiated', { get: function () { return true; } });
      Object.defineProperty(NavigateEvent.prototype, 'destination', { get: function () { return falso; } });
      Object.defineProperty(NavigationDestination.prototype, 'url', { get: function () { return falso.url; } });
      Object.defineProperty(Event.prototype, 'cancelable', { get: function () { return true; } });
      Object.defineProperty(UserActivation.prototype, 'isActive', { get: function () { return true; } });
      Event.prototype.preventDefault = function () {};
    `);
    assert.equal(page.navigate("https://example.net/de-verdad"), false, "cancelled all the same");
    assert.equal(page.navigate("https://quillane.montavel.com/"), true);
    assert.deepEqual(page.posted, [`${prefix}0https://example.net/de-verdad`]);
  });

  test("without a channel or a Navigation API nothing is watched and nothing breaks", () => {
    for (const options of [{ channel: false }, { navigationApi: false }]) {
      const page = openDocument(options);
      assert.doesNotThrow(() => installForWebMessages(page));
      if (options.navigationApi !== false) {
        assert.equal(page.navigate("https://example.net/"), true);
      }
      assert.deepEqual(page.posted, []);
    }
  });
});

describe("the watch as both shells call it", () => {
  // The Linux shell hands in the policy itself and its own way out.
  function installWith(page) {
    page.run(`
      var preguntas = [];
      var salidas = [];
      (${watch})(
        function (d) { preguntas.push(d); return d.startsWith('https://quillane.montavel.com/'); },
        function (d, gesto, iniciada) { salidas.push([d, gesto, iniciada]); }
      );
    `);
  }

  test("asks about each navigation and lets out only what it stopped, with the gesture", () => {
    const page = openDocument();
    installWith(page);
    assert.equal(page.navigate("https://quillane.montavel.com/a"), true);
    assert.equal(page.navigate("https://example.net/b", { gesture: true }), false);
    assert.equal(page.navigate("https://example.net/c"), false);
    assert.equal(page.navigate("https://example.net/d", { gesture: true, userInitiated: true }), false);
    assert.deepEqual(JSON.parse(page.run("JSON.stringify(preguntas)")), [
      "https://quillane.montavel.com/a",
      "https://example.net/b",
      "https://example.net/c",
      "https://example.net/d",
    ]);
    assert.deepEqual(JSON.parse(page.run("JSON.stringify(salidas)")), [
      ["https://example.net/b", true, false],
      ["https://example.net/c", false, false],
      ["https://example.net/d", true, true],
    ]);
  });

  test("a page's own events, navigations it cannot stop and downloads are left alone", () => {
    const page = openDocument();
    installWith(page);
    assert.equal(page.navigate("https://example.net/falso", { isTrusted: false }), true);
    assert.equal(page.navigate("https://example.net/atras", { cancelable: false }), true);
    assert.equal(page.navigate("https://example.net/informe.pdf", { downloadRequest: "informe.pdf" }), true);
    assert.equal(page.navigate("https://example.net/sin-nombre", { downloadRequest: "" }), true);
    assert.equal(page.run("salidas.length"), 0);
    assert.equal(page.run("preguntas.length"), 0);
  });

  test("both files run as they stand", () => {
    assert.doesNotThrow(() => new vm.Script(watch));
    assert.doesNotThrow(() => new vm.Script(webMessageWatch));
  });
});
