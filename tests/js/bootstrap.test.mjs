// The page bootstrap script in a real JavaScript engine, against a fake page.
import assert from "node:assert/strict";
import fs from "node:fs";
import { describe, test } from "node:test";
import vm from "node:vm";

import { openPage, render, sampleDescriptor, templatePath } from "./page.mjs";

// Errors thrown inside the page come from its own realm, so compare by name.
function throwsInPage(page, code, name) {
  assert.throws(() => page.run(code), (error) => error.name === name, code);
}

describe("rendered text", () => {
  test("one strict IIFE whose first declarations are the two insertions", () => {
    const json = JSON.stringify(sampleDescriptor);
    const script = render(json);
    assert.ok(
      script.startsWith(
        `(function () {\n  "use strict";\n  var DATOS = ${json};\n  var ESQUEMA = 'quillane-notify';\n`,
      ),
    );
    assert.ok(script.endsWith("})();"));
    assert.doesNotThrow(() => new vm.Script(script));
  });

  test("the template runs as it stands, so it can be linted and loaded unrendered", () => {
    assert.doesNotThrow(() => new vm.Script(fs.readFileSync(templatePath, "utf8")));
  });

  test("descriptor text that looks like the scheme insertion is left alone", () => {
    const descriptor = { deviceName: "@ESQUEMA@ /*@DATOS@*/{} '); x('" };
    const page = openPage({ descriptor });
    page.load();
    assert.equal(page.run("window.__QUILLANE_DESKTOP__.deviceName"), descriptor.deviceName);
    page.run("new window.Notification('t')");
    assert.ok(page.navigations[0].href.startsWith("quillane-notify://show?"));
  });
});

describe("__QUILLANE_DESKTOP__", () => {
  test("any text the JSON writer gives stands as an object literal and reads back the same", () => {
    // Quotes, backslashes, control characters, line and paragraph separators, a closing script
    // tag, non-ASCII letters and characters outside the BMP, as names and user names can hold.
    const descriptor = {
      ...sampleDescriptor,
      deviceName: 'PUESTO "7" \\ C:\\x \u0001\u001f\n\t',
      windowsUser: "Luc\u00eda \u2028 \u2029 </script><script>x() \ud83d\ude00 \u007f",
    };
    const page = openPage({ descriptor });
    page.load();
    assert.equal(page.run("JSON.stringify(window.__QUILLANE_DESKTOP__)"), JSON.stringify(descriptor));
  });

  test("holds the descriptor, read-only, hidden from enumeration, shallow-frozen", () => {
    const page = openPage({ descriptor: { ...sampleDescriptor, nested: { count: 1 } } });
    page.load();
    const property = page.run("Object.getOwnPropertyDescriptor(window, '__QUILLANE_DESKTOP__')");
    assert.equal(property.writable, false);
    assert.equal(property.configurable, false);
    assert.equal(property.enumerable, false);
    assert.equal(page.run("Object.keys(window).indexOf('__QUILLANE_DESKTOP__')"), -1);
    assert.equal(page.run("(function () { for (var k in window) if (k === '__QUILLANE_DESKTOP__') return true; return false; })()"), false);
    assert.equal(page.run("Object.isFrozen(window.__QUILLANE_DESKTOP__)"), true);
    assert.equal(page.run("window.__QUILLANE_DESKTOP__.deviceName"), "PUESTO-7");

    // Page code in strict mode gets a TypeError for each kind of change.
    throwsInPage(page, "'use strict'; window.__QUILLANE_DESKTOP__ = {};", "TypeError");
    throwsInPage(page, "'use strict'; delete window.__QUILLANE_DESKTOP__;", "TypeError");
    throwsInPage(page, "'use strict'; window.__QUILLANE_DESKTOP__.deviceName = 'x';", "TypeError");
    throwsInPage(page, "'use strict'; window.__QUILLANE_DESKTOP__.extra = 1;", "TypeError");

    // Sloppy mode: silently without effect.
    page.run("window.__QUILLANE_DESKTOP__ = {}; window.__QUILLANE_DESKTOP__.deviceName = 'x'; delete window.__QUILLANE_DESKTOP__;");
    assert.equal(page.run("window.__QUILLANE_DESKTOP__.deviceName"), "PUESTO-7");

    // The freeze is shallow.
    page.run("'use strict'; window.__QUILLANE_DESKTOP__.nested.count = 2;");
    assert.equal(page.run("window.__QUILLANE_DESKTOP__.nested.count"), 2);
  });

  test("when the name is already taken but writable, the descriptor is assigned unfrozen", () => {
    const page = openPage({
      setup: "Object.defineProperty(window, '__QUILLANE_DESKTOP__', { value: 1, writable: true, enumerable: true, configurable: false });",
    });
    page.load();
    assert.equal(page.run("window.__QUILLANE_DESKTOP__.deviceName"), "PUESTO-7");
    assert.equal(page.run("Object.isFrozen(window.__QUILLANE_DESKTOP__)"), false);
    // The rest of the script still ran.
    assert.equal(page.run("window.Notification.permission"), "granted");
  });

  test("when the name is taken read-only, the script stops there and the page keeps its Notification", () => {
    const page = openPage({
      setup: "Object.defineProperty(window, '__QUILLANE_DESKTOP__', { value: 1, writable: false, configurable: false });",
    });
    assert.throws(() => page.load(), (error) => error.name === "TypeError");
    assert.equal(page.run("window.__QUILLANE_DESKTOP__"), 1);
    assert.equal(page.run("window.Notification.name"), "Notification");
  });
});

describe("Notification replaced", () => {
  test("the page's property keeps its attributes and takes AvisoNativo", () => {
    const page = openPage();
    page.load();
    const property = page.run("Object.getOwnPropertyDescriptor(window, 'Notification')");
    assert.equal(property.value.name, "AvisoNativo");
    assert.deepEqual([property.writable, property.configurable, property.enumerable], [true, true, false]);
  });

  test("an enumerable Notification stays enumerable; a new one is not enumerable", () => {
    const enumerable = openPage({
      setup: "Object.defineProperty(window, 'Notification', { value: 0, writable: true, configurable: true, enumerable: true });",
    });
    enumerable.load();
    assert.equal(enumerable.run("Object.getOwnPropertyDescriptor(window, 'Notification').enumerable"), true);

    const absent = openPage({ setup: "delete window.Notification;" });
    absent.load();
    const property = absent.run("Object.getOwnPropertyDescriptor(window, 'Notification')");
    assert.deepEqual([property.writable, property.configurable, property.enumerable], [true, true, false]);
  });

  test("a Notification that cannot be redefined is assigned instead", () => {
    const page = openPage({
      setup: "Object.defineProperty(window, 'Notification', { value: 0, writable: true, configurable: false });",
    });
    page.load();
    assert.equal(page.run("window.Notification.name"), "AvisoNativo");
  });

  test("constructor members", () => {
    const page = openPage();
    page.load();
    assert.equal(page.run("window.Notification.permission"), "granted");
    assert.equal(page.run("window.Notification.maxActions"), 0);
    const fields = page.run(
      "var n = new window.Notification('t', { body: 'b', tag: 'g' });" +
        "JSON.stringify([n.title, n.body, n.tag, n.onclick, n.onclose, n.onerror, n.onshow," +
        " n.close(), n.addEventListener('show', function () {}), n.removeEventListener('show', function () {})," +
        " n.dispatchEvent({ type: 'show' }), Object.keys(n).indexOf('close')])",
    );
    assert.equal(fields, JSON.stringify(["t", "b", "g", null, null, null, null, null, null, null, false, -1]));
  });

  test("requestPermission grants in both forms and survives a throwing callback", async () => {
    const page = openPage();
    page.load();
    assert.equal(await page.run("window.Notification.requestPermission()"), "granted");
    assert.equal(
      await page.run("var seen; window.Notification.requestPermission(function (p) { seen = p; }).then(function (r) { return [seen, r].join(); })"),
      "granted,granted",
    );
    assert.equal(await page.run("window.Notification.requestPermission(function () { throw new Error('page'); })"), "granted");
    assert.equal(await page.run("window.Notification.requestPermission('not a function')"), "granted");
  });

  // Every way of calling it without `new`: unbound, as a method of window or of another object
  // (where `this` would be an object to fill), and through call/apply/bind.
  const callsWithoutNew = [
    "var N = window.Notification; N('t', { body: 'b' })",
    "window.Notification('t', { body: 'b' })",
    "window['Notification']('t')",
    "var o = { N: window.Notification }; o.N('t')",
    "window.Notification.call(window, 't')",
    "window.Notification.apply({}, ['t'])",
    "window.Notification.bind(window)('t')",
  ];
  for (const call of callsWithoutNew) {
    test(`${call} throws a TypeError, queues nothing and changes nothing`, () => {
      const page = openPage();
      page.load();
      page.run("window.title = 'page title'; window.onclick = 'page handler';");
      throwsInPage(page, call, "TypeError");
      page.advance(1000);
      assert.deepEqual(page.navigations, []);
      assert.equal(page.run("window.title"), "page title");
      assert.equal(page.run("window.onclick"), "page handler");
      assert.equal(page.run("'body' in window || 'tag' in window || 'onshow' in window"), false);
      // The pump was not left busy: the next one goes at once.
      page.run("new window.Notification('after')");
      assert.deepEqual(page.sent, [{ title: "after", body: "", at: 1000 }]);
    });
  }

  test("a subclass still constructs through super()", () => {
    const page = openPage();
    page.load();
    page.run("class Aviso extends window.Notification {}; new Aviso('sub', { body: 'b' })");
    assert.deepEqual(page.sent, [{ title: "sub", body: "b", at: 0 }]);
  });
});

describe("bridge requests", () => {
  test("everything still works on a page whose Object.prototype was frozen first", () => {
    const page = openPage({ setup: "Object.freeze(Object.prototype);" });
    page.load();
    assert.equal(page.run("Object.isFrozen(window.__QUILLANE_DESKTOP__)"), true);
    page.run("new window.Notification('uno', { body: 'b', tag: 't' }); new window.Notification('dos');");
    page.advance(250);
    assert.deepEqual(page.sent.map(({ title, at }) => [title, at]), [["uno", 0], ["dos", 250]]);
  });

  test("a page that replaces the built-ins later neither sees its notifications nor changes what is sent", () => {
    const page = openPage();
    page.load();
    page.run(`var seen = [];
      var note = function (x) { try { seen.push(x); } catch (e) {} };
      var original = { encode: encodeURIComponent, push: Array.prototype.push, shift: Array.prototype.shift };
      encodeURIComponent = function (t) { note(t); return 'otra'; };
      String = function (t) { note(t); return 'otra'; };
      Array.prototype.push = function (v) { note(v); return original.push.call(this, v); };
      Array.prototype.shift = function () { var v = original.shift.call(this); note(v); return v; };
      Object.defineProperty(Array.prototype, '0', { set: function (v) { note(v); }, configurable: true });
      setTimeout = function () { note('timer'); };
      Promise = function () { throw new Error('replaced'); };`);
    page.run("new window.Notification('uno', { body: 'b' }); new window.Notification(2, { body: 3 });");
    page.advance(250);
    assert.deepEqual(page.sent.map(({ title, body, at }) => [title, body, at]), [["uno", "b", 0], ["2", "3", 250]]);
    assert.equal(page.run("seen.length"), 0);
    assert.equal(page.run("typeof window.Notification.requestPermission().then"), "function");
  });

  test("the address is the scheme, show, and both fields encoded with encodeURIComponent", () => {
    const page = openPage();
    page.load();
    page.run("new window.Notification('Hola', { body: 'Nuevo mensaje' })");
    page.advance(250);
    page.run("new window.Notification('a+b&c=d', { body: \"é 100% -_.!~*'()\" })");
    assert.deepEqual(
      page.navigations.map((n) => n.href),
      [
        "quillane-notify://show?title=Hola&body=Nuevo%20mensaje",
        "quillane-notify://show?title=a%2Bb%26c%3Dd&body=%C3%A9%20100%25%20-_.!~*'()",
      ],
    );
  });

  // [arguments of the constructor, title sent, body sent]
  const conversions = [
    ["", "", ""],
    ["'t', null", "t", ""],
    ["'t', undefined", "t", ""],
    ["'t', false", "t", ""],
    ["'t', 0", "t", ""],
    ["'t', ''", "t", ""],
    ["'t', { body: 5 }", "t", "5"],
    ["0", "0", ""],
    ["null, { body: null }", "", ""],
    ["undefined, {}", "", ""],
    ["false, { body: false }", "false", "false"],
    ["{ toString: function () { return 'obj'; } }", "obj", ""],
  ];
  for (const [args, title, body] of conversions) {
    test(`new Notification(${args}) sends title ${JSON.stringify(title)} and body ${JSON.stringify(body)}`, () => {
      const page = openPage();
      page.load();
      page.run(`new window.Notification(${args})`);
      assert.deepEqual(page.sent, [{ title, body, at: 0 }]);
    });
  }

  test("three in one task go out in order at 0, 250 and 500 ms", () => {
    const page = openPage();
    page.load();
    page.run("new window.Notification('uno'); new window.Notification('dos'); new window.Notification('tres');");
    assert.deepEqual(page.sent.map((s) => s.title), ["uno"]);
    page.advance(249);
    assert.equal(page.navigations.length, 1);
    page.advance(1000);
    assert.deepEqual(
      page.sent.map(({ title, at }) => [title, at]),
      [["uno", 0], ["dos", 250], ["tres", 500]],
    );
    // Once the queue is empty the pump goes idle: one spacing timer after the last, then none.
    assert.equal(page.pendingTimers, 0);
  });

  test("a notification created while spacing waits; one created when idle goes at once", () => {
    const page = openPage();
    page.load();
    page.run("new window.Notification('a')");
    page.advance(100);
    page.run("new window.Notification('b')");
    page.advance(500);
    page.run("new window.Notification('c')");
    assert.deepEqual(
      page.sent.map(({ title, at }) => [title, at]),
      [["a", 0], ["b", 250], ["c", 600]],
    );
  });

  test("an unpaired surrogate drops that notification only, and the spacing still follows", () => {
    const page = openPage();
    page.load();
    page.run("new window.Notification('\\uD800x'); new window.Notification('ok', { body: '\\uDC00' }); new window.Notification('siguiente');");
    page.advance(1000);
    assert.deepEqual(page.sent.map(({ title, at }) => [title, at]), [["siguiente", 500]]);
  });

  test("a location that throws on assignment costs only that notification", () => {
    const page = openPage();
    page.load();
    page.run(
      "var real = window.location; var failing = true;" +
        "window.location = { set href(v) { if (failing) { failing = false; throw new Error('blocked'); } real.href = v; } };" +
        "new window.Notification('uno'); new window.Notification('dos');",
    );
    page.advance(1000);
    assert.deepEqual(page.sent.map(({ title, at }) => [title, at]), [["dos", 250]]);
  });

  test("two notifications with the same tag are both sent", () => {
    const page = openPage();
    page.load();
    page.run("new window.Notification('a', { tag: 'chat' }); new window.Notification('b', { tag: 'chat' });");
    page.advance(250);
    assert.deepEqual(page.sent.map((s) => s.title), ["a", "b"]);
    assert.ok(page.navigations.every((n) => !n.href.includes("chat")));
  });
});

// The shells run the script inside src/main/bridge_window.js, whose window hands bridge
// addresses to the shell's function instead of navigating the document.
describe("in the shells' bridge window", () => {
  const frame = fs.readFileSync(new URL("../../src/main/bridge_window.js", import.meta.url), "utf8");
  const marker = "/*@GUION@*/";

  function loadInFrame(page) {
    const at = frame.indexOf(marker);
    assert.ok(at > 0, "the frame lost its marker");
    const wrapped = frame.slice(0, at) + page.script + "\n" + frame.slice(at + marker.length).replace(/[\r\n]+$/, "");
    const delivered = [];
    page.run(wrapped)((address) => delivered.push(address));
    return delivered;
  }

  test("notifications reach the shell's function in order and never move the document", () => {
    const page = openPage();
    const delivered = loadInFrame(page);
    page.run("new Notification('Hola', { body: 'Nuevo mensaje' }); new Notification('dos');");
    page.advance(1000);
    assert.deepEqual(page.navigations, []);
    assert.deepEqual(delivered, [
      "quillane-notify://show?title=Hola&body=Nuevo%20mensaje",
      "quillane-notify://show?title=dos&body=",
    ]);
  });

  test("the rest of the window is the page's own", () => {
    const page = openPage({ setup: "globalThis.location = { href: 'https://quillane.montavel.com/' };" });
    loadInFrame(page);
    assert.equal(page.run("__QUILLANE_DESKTOP__.deviceName"), sampleDescriptor.deviceName);
    assert.equal(page.run("Object.isFrozen(__QUILLANE_DESKTOP__)"), true);
    assert.equal(page.run("Notification.permission"), "granted");
    assert.equal(page.run("location.href"), "https://quillane.montavel.com/");
  });
});
