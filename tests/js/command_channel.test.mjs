// The page side of the command channel on Windows: the shell's transport
// (platform/shell/win32/command_transport.js) around the page's function
// (src/main/command_page.js), against a fake of the runtime's web message channel.
import assert from "node:assert/strict";
import fs from "node:fs";
import { test } from "node:test";
import vm from "node:vm";

const read = (path) => fs.readFileSync(new URL(path, import.meta.url), "utf8").replace(/[\r\n]+$/, "");
const transport = read("../../platform/shell/win32/command_transport.js");
const commandPage = read("../../src/main/command_page.js");

// A page whose chrome.webview records what is posted and can deliver answers, with the
// channel's script installed as the shell installs it: before any script of the page.
function openPage() {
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
  vm.runInContext(`(${transport})(window.chrome.webview, ${commandPage});`, context);
  return (code) => vm.runInContext(code, context);
}

test("calls go out and answers come back through the runtime's channel", async () => {
  const page = openPage();
  const reply = page("__QUILLANE_INVOKE__('app:name')");
  assert.deepEqual(JSON.parse(page("posted[0]")), { id: 1, command: "app:name", args: {} });
  page(`answer('{"id":1,"ok":true,"value":"Quillane"}')`);
  assert.equal(await reply, "Quillane");
});

test("a page that replaces the channel's functions later neither reads the calls nor stops the answers", async () => {
  const page = openPage();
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
