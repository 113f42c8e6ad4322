// The Linux watch on file inputs (platform/shell/gtk/window_tools/uploads_watch.js), in a small
// fake frame whose engine records what the watch tells it and asks for a chooser when an input
// of type "file" is clicked.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import vm from "node:vm";

import { readPageScript } from "./program.mjs";

const watch = readPageScript("platform/shell/gtk/window_tools/uploads_watch.js");

function openFrame() {
  const context = vm.createContext({});
  const run = (code) => vm.runInContext(code, context);
  run(`
    var told = [];
    var choosers = [];
    var window = globalThis;
    window.webkit = { messageHandlers: { quillaneUploads: { postMessage(kind) { told.push(kind); } } } };
    var listeners = [];
    function addEventListener(type, listener) { listeners.push(listener); }
    class Event {
      #type;
      constructor(type) { this.#type = type; }
      get type() { return this.#type; }
      composedPath() { return [this.target]; }
    }
    class EventTarget {
      dispatchEvent(event) {
        event.target = this;
        listeners.forEach((l) => l(event));
        if (HTMLInputElement.isInput(this) && this.kind === 'file' && event.type === 'click') choosers.push(told.at(-1));
        return true;
      }
    }
    class HTMLElement extends EventTarget {
      click() { return this.dispatchEvent(new Event('click')); }
    }
    class HTMLInputElement extends HTMLElement {
      #kind; #folder;
      constructor(kind, folder) { super(); this.#kind = kind; this.#folder = folder; }
      static isInput(object) { return #kind in object; }
      get type() { return this.#kind; }
      get kind() { return this.#kind; }
      get webkitdirectory() { return this.#folder; }
      showPicker() { choosers.push(told.at(-1)); }
    }
    var later = [];
    var setTimeout = (f) => later.push(f);
    function turn() { later.splice(0).forEach((f) => f()); }
  `);
  run(watch);
  return run;
}

describe("the kind of chooser a file input asks for", () => {
  test("is told around each way of opening one, even after the page redefined the built-ins", () => {
    const poisons = {
      "nothing": "",
      "Function.prototype.apply":
        "Function.prototype.apply = function () { told.push('apply'); throw new Error('replaced'); };",
      "the input's getters": `
        Object.defineProperty(HTMLInputElement.prototype, 'type', { get() { return 'file'; } });
        Object.defineProperty(HTMLInputElement.prototype, 'webkitdirectory', { get() { return true; } });`,
      "the event's type and path": `
        Object.defineProperty(Event.prototype, 'type', { get() { return 'click'; } });
        Event.prototype.composedPath = function () { return []; };`,
      "instanceof": "Object.defineProperty(HTMLInputElement, Symbol.hasInstance, { value: () => false });",
    };
    let baseline;
    for (const [name, poison] of Object.entries(poisons)) {
      const run = openFrame();
      run(`var file = new HTMLInputElement('file', false);
           var folder = new HTMLInputElement('file', true);
           var text = new HTMLInputElement('text', false);`);
      run(poison);
      run("told.length = 0; choosers.length = 0;");
      run("file.click(); turn(); folder.showPicker(); folder.dispatchEvent(new Event('click')); turn(); text.click(); turn();");
      // Each chooser of the right kind, the text field's none; what is told is what a page that
      // changed nothing gets, each kind taken back after.
      assert.deepEqual([...run("choosers")], [false, true, true], name);
      const told = [...run("told")];
      baseline ??= told;
      assert.deepEqual(told, baseline, name);
      assert.equal(told.at(-1), null, name);
    }
  });
});
