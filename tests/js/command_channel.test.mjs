// The page side of the command channel in both shells, as the shells install it: the page's
// function (src/main/command_page.js) inside each shell's transport, and on Linux the bridge
// in its own world, against fakes of what the engines give them.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import vm from "node:vm";

import { readPageScript, renderPageScript } from "./program.mjs";

const commandPage = renderPageScript("src/main/command_page.js");
const windowsTransport = readPageScript("platform/shell/win32/command_transport.js");
const gtkTransport = readPageScript("platform/shell/gtk/command_transport.js");
const gtkBridge = renderPageScript("platform/shell/gtk/command_bridge.js");

// The number the program wrote in where the script as it stands has its marker.
const marker = "/*@LIMITE@*/0";
function writtenLimit(path, rendered) {
  const source = readPageScript(path);
  const at = source.indexOf(marker);
  assert.ok(at >= 0, `${path} has lost its marker`);
  assert.equal(rendered.indexOf(marker), -1, `${path} was installed with its marker`);
  assert.equal(rendered.slice(0, at), source.slice(0, at));
  return Number(rendered.slice(at).match(/^\d+/)[0]);
}
const limit = writtenLimit("src/main/command_page.js", commandPage);

// A call of exactly `length` UTF-16 units as the page's function writes it, with id 1.
function argumentsOfLength(length, command = "app:name") {
  const bare = JSON.stringify({ id: 1, command, args: { t: "" } }).length;
  return { t: "x".repeat(length - bare) };
}

// A page whose chrome.webview records what is posted and can deliver answers, with the
// channel's script installed as the Windows shell installs it: before any script of the page.
function openWindowsPage() {
  const context = vm.createContext({});
  vm.runInContext(
    `var window = globalThis;
     var posted = [];
     var listeners = [];
     window.chrome = { webview: {
       postMessage: function (text) { posted.push(text); },
       addEventListener: function (type, listener) { if (type === 'message') listeners.push(listener); },
     } };
     function answer(text) { listeners.forEach(function (l) { l({ data: text }); }); }`,
    context,
  );
  vm.runInContext(`(${windowsTransport})(window.chrome.webview, ${commandPage});`, context);
  return (code) => vm.runInContext(code, context);
}

// The Linux top document: the page's world and the bridge's, two realms that share the
// document's events, and a script message handler that answers with `reply(call)`.
function openGtkPage(reply = () => '{"id":1,"ok":true,"value":"Quillane"}') {
  const document = new EventTarget();
  document.URL = "quillane://localhost/";
  const handled = [];
  const page = vm.createContext({ document, CustomEvent });
  vm.runInContext("var window = globalThis;", page);
  vm.runInContext(`(${gtkTransport})(${commandPage});`, page);
  const bridge = vm.createContext({
    document,
    CustomEvent,
    window: {
      webkit: {
        messageHandlers: {
          quillane: {
            postMessage(message) {
              handled.push(message);
              return Promise.resolve(reply(message.llamada));
            },
          },
        },
      },
    },
  });
  vm.runInContext(gtkBridge, bridge);
  return { run: (code) => vm.runInContext(code, page), document, handled };
}

describe("the call limit", () => {
  test("is the one the shell reads, in every script that measures calls", () => {
    assert.equal(writtenLimit("platform/shell/gtk/command_bridge.js", gtkBridge), limit);
    // config/command_channel.h: 64 KiB of UTF-8, four bytes for each unit.
    assert.equal(limit * 4, 64 * 1024);
  });

  test("the page's function sends a call of the limit and refuses one unit more", async () => {
    const page = openWindowsPage();
    page(`var atLimit = __QUILLANE_INVOKE__('app:name', ${JSON.stringify(argumentsOfLength(limit))});`);
    assert.equal(page("posted.length"), 1);
    assert.equal(page("posted[0].length"), limit);
    const over = page(`__QUILLANE_INVOKE__('app:name', ${JSON.stringify(argumentsOfLength(limit + 1))})`);
    await assert.rejects(over, (error) => error.message === "malformed command call");
    assert.equal(page("posted.length"), 1);
    page(`answer('{"id":1,"ok":true,"value":"Quillane"}')`);
    assert.equal(await page("atLimit"), "Quillane");
  });
});

describe("Windows", () => {
  test("calls go out and answers come back through the runtime's channel", async () => {
    const page = openWindowsPage();
    const reply = page("__QUILLANE_INVOKE__('app:name')");
    assert.deepEqual(JSON.parse(page("posted[0]")), { id: 1, command: "app:name", args: {} });
    page(`answer('{"id":1,"ok":true,"value":"Quillane"}')`);
    assert.equal(await reply, "Quillane");
  });

  test("a page that replaces the channel's functions later neither reads the calls nor stops the answers", async () => {
    const page = openWindowsPage();
    page(`var seen = [];
          var heard = [];
          window.chrome.webview.postMessage = function (text) { seen.push(text); };
          window.chrome.webview.addEventListener = function () { heard.push(arguments); };
          Reflect.apply = function () { throw new Error('replaced'); };`);
    const reply = page("__QUILLANE_INVOKE__('window:title', { a: 1 })");
    assert.equal(page("seen.length"), 0);
    assert.deepEqual(JSON.parse(page("posted[0]")), { id: 1, command: "window:title", args: { a: 1 } });
    page(`answer('{"id":1,"ok":false,"error":"command not allowed: window:title"}')`);
    await assert.rejects(reply, (error) => error.message === "command not allowed: window:title");
  });
});

describe("the page's function, whatever the page replaces later", () => {
  test("the built-ins it calls are those it found: the page sees no call and answers none", async () => {
    const page = openWindowsPage();
    page(`var seen = [];
          var note = function (x) { try { seen.push(x); } catch (e) {} };
          var original = { stringify: JSON.stringify, parse: JSON.parse, get: Map.prototype.get };
          JSON.stringify = function (v) { note(v); return original.stringify(v); };
          JSON.parse = function (t) { note(t); return { id: 1, ok: true, value: 'falso' }; };
          Map.prototype.get = function (k) { note(k); return original.get.call(this, k); };
          Map.prototype.set = function (k, v) { note(v); return this; };
          Map.prototype.delete = function (k) { note(k); return true; };
          String = function (v) { note(v); return 'app:otro'; };
          Promise = function () { throw new Error('replaced'); };`);
    const reply = page("__QUILLANE_INVOKE__('app:name')");
    assert.deepEqual(JSON.parse(page("posted[0]")), { id: 1, command: "app:name", args: {} });
    page(`answer('{"id":1,"ok":true,"value":"Quillane"}')`);
    assert.equal(await reply, "Quillane");
    assert.equal(page("seen.length"), 0);
  });
});

describe("Linux", () => {
  test("a call crosses to the bridge, which posts it with the document's address, and its answer comes back", async () => {
    const { run, handled } = openGtkPage();
    assert.equal(await run("__QUILLANE_INVOKE__('app:name')"), "Quillane");
    // The message is an object of the bridge's realm: compared by its members.
    assert.deepEqual(JSON.parse(JSON.stringify(handled)), [
      { llamada: JSON.stringify({ id: 1, command: "app:name", args: {} }), direccion: "quillane://localhost/" },
    ]);
  });

  test("a refusal rejects the call with its text", async () => {
    const { run } = openGtkPage(() => '{"id":1,"ok":false,"error":"command not allowed: window:title"}');
    await assert.rejects(run("__QUILLANE_INVOKE__('window:title')"), (error) => error.message === "command not allowed: window:title");
  });

  test("a page that replaces the built-ins later sees no call go out and no answer come back", async () => {
    const { run } = openGtkPage();
    run(`var seen = [];
         var dispatch = document.dispatchEvent;
         document.dispatchEvent = function (event) { seen.push(event.type); return dispatch.call(this, event); };
         CustomEvent = function () { seen.push('CustomEvent'); throw new Error('replaced'); };
         Object.defineProperty(Object.prototype, 'bubbles', { get() { seen.push('options'); return false; } });
         Reflect.apply = function () { throw new Error('replaced'); };`);
    assert.equal(await run("__QUILLANE_INVOKE__('app:name')"), "Quillane");
    // The bridge's own answer went past the page's function, as it does in its own world.
    assert.deepEqual([...run("seen")].filter((seen) => seen !== "quillane:command-reply"), []);
  });

  test("the bridge carries only texts the page's function could have sent", () => {
    const { document, handled } = openGtkPage();
    const send = (detail) => document.dispatchEvent(new CustomEvent("quillane:command", { detail }));
    for (const detail of [undefined, null, 5, { llamada: "x" }, ["{}"], new String("{}")]) {
      send(detail);
    }
    send("x".repeat(limit + 1));
    assert.equal(handled.length, 0);
    send("x".repeat(limit));
    send("");
    assert.deepEqual(
      handled.map((message) => message.llamada.length),
      [limit, 0],
    );
  });

  test("the answer reaches the page as text, whatever the handler gave", async () => {
    const { document } = openGtkPage(() => 42);
    const heard = new Promise((resolve) =>
      document.addEventListener("quillane:command-reply", (evento) => resolve(evento.detail)),
    );
    document.dispatchEvent(new CustomEvent("quillane:command", { detail: "{}" }));
    assert.equal(await heard, "42");
  });
});
