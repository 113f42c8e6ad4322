// The guard on camera, microphone and screen requests (src/main/media_requests.js), run in a
// small fake page whose engine records what reaches it and answers when a test says so.
import assert from "node:assert/strict";
import fs from "node:fs";
import { describe, test } from "node:test";
import vm from "node:vm";

const source = fs.readFileSync(new URL("../../src/main/media_requests.js", import.meta.url), "utf8");

function openPage(counts = []) {
  const context = vm.createContext({});
  const run = (code) => vm.runInContext(code, context);
  const engine = { requests: [], answers: [] };
  context.engine = engine;
  run(`
    class DOMException extends Error {
      constructor(message, name) { super(message); this.name = name; }
    }
    globalThis.DOMException = DOMException;
    globalThis.MediaDevices = class MediaDevices {
      getUserMedia(constraints) {
        engine.requests.push({what: 'media', constraints});
        return new Promise((resolve, reject) => engine.answers.push({resolve, reject}));
      }
      getDisplayMedia(constraints) {
        engine.requests.push({what: 'screen', constraints});
        return new Promise((resolve, reject) => engine.answers.push({resolve, reject}));
      }
    };
    globalThis.devices = new MediaDevices();
  `);
  run(source)(...counts);
  const page = {
    engine,
    run,
    // Starts a request in the page; its outcome lands in outcomes[i] once settled.
    outcomes: [],
    ask(call) {
      const i = page.outcomes.length;
      page.outcomes.push("waiting");
      run(call).then(
        () => (page.outcomes[i] = "granted"),
        (e) => (page.outcomes[i] = e.name),
      );
    },
    async settle() {
      for (let i = 0; i < 5; i++) await new Promise((r) => setImmediate(r));
    },
  };
  return page;
}

describe("one waiting request of each kind per document", () => {
  test("a page asking in a loop: one request reaches the engine, the rest are refused at once", async () => {
    const page = openPage();
    for (let i = 0; i < 1000; i++) page.ask("devices.getUserMedia({video: true})");
    await page.settle();
    assert.equal(page.engine.requests.length, 1);
    assert.deepEqual(page.outcomes.filter((o) => o === "NotAllowedError").length, 999);
    assert.equal(page.outcomes[0], "waiting");
    // Answered, the page may ask again; refused, too.
    page.engine.answers[0].resolve({});
    await page.settle();
    assert.equal(page.outcomes[0], "granted");
    page.ask("devices.getUserMedia({video: true})");
    await page.settle();
    assert.equal(page.engine.requests.length, 2);
    page.engine.answers[1].reject(new Error("no"));
    await page.settle();
    page.ask("devices.getUserMedia({video: true})");
    await page.settle();
    assert.equal(page.engine.requests.length, 3);
  });

  test("each kind waits on its own; one that asks for a waiting kind is refused", async () => {
    const page = openPage();
    const cases = [
      // [the page's call, reaches the engine]
      ["devices.getUserMedia({video: true})", true],
      ["devices.getUserMedia({audio: true, video: true})", false],
      ["devices.getUserMedia({audio: true})", true],
      ["devices.getUserMedia({audio: {echoCancellation: true}})", false],
      ["devices.getDisplayMedia({video: true})", true],
      ["devices.getDisplayMedia()", false],
      // Nothing asked for: the engine says what is wrong with it, every time.
      ["devices.getUserMedia({})", true],
      ["devices.getUserMedia({video: false, audio: 0})", true],
      ["devices.getUserMedia()", true],
    ];
    for (const [call, reaches] of cases) {
      const before = page.engine.requests.length;
      page.ask(call);
      await page.settle();
      assert.equal(page.engine.requests.length - before, reaches ? 1 : 0, call);
    }
  });

  test("truthy members of any type ask for the device", async () => {
    for (const value of ["1", "'x'", "{}", "[]", "() => 0", "1n", "Symbol()"]) {
      const page = openPage();
      page.ask(`devices.getUserMedia({video: ${value}})`);
      page.ask(`devices.getUserMedia({video: true})`);
      await page.settle();
      assert.equal(page.engine.requests.length, 1, value);
    }
  });

  test("a getter cannot answer the guard one thing and the engine another", async () => {
    const page = openPage();
    page.ask("devices.getUserMedia({video: true})");
    page.ask("let n = 0; devices.getUserMedia({get video() { return n++ > 0; }})");
    page.ask("devices.getUserMedia(new Proxy({}, {get() { throw new TypeError('mine'); }}))");
    await page.settle();
    assert.deepEqual(page.outcomes, ["waiting", "waiting", "TypeError"]);
    // The second asked for nothing, and the engine got nothing else.
    assert.deepEqual(
      page.engine.requests.map((r) => r.constraints.video),
      [true, false],
    );
  });

  test("a page that changes the built-ins afterwards gets no further", async () => {
    const page = openPage();
    const then = page.run("Promise.prototype.then");
    page.run(`
      Promise.prototype.then = function () { return this; };
      Promise.reject = () => ({then() {}});
      Object.defineProperty(Promise, Symbol.hasInstance, {value: () => false});
      Reflect.apply = () => {};
    `);
    const refused = [];
    for (let i = 0; i < 10; i++) {
      then.call(page.run("devices.getUserMedia({video: true})"), null, (e) => refused.push(e.name));
    }
    await page.settle();
    assert.equal(page.engine.requests.length, 1);
    assert.deepEqual(refused, Array(9).fill("NotAllowedError"));
  });

  test("a built-in the page makes throw at each call never frees a waiting request", async () => {
    const poisons = {
      "Promise.prototype.constructor, a getter that throws":
        "Object.defineProperty(Promise.prototype, 'constructor', {get() { throw new Error('x'); }, configurable: true});",
      "Promise[Symbol.species], a getter that throws":
        "Object.defineProperty(Promise, Symbol.species, {get() { throw new Error('x'); }, configurable: true});",
      "Promise.prototype.constructor, not a constructor":
        "Object.defineProperty(Promise.prototype, 'constructor', {value: 5, configurable: true});",
      "a species that settles at once":
        "Object.defineProperty(Promise, Symbol.species, {get() { return function (run) { run(() => {}, () => {}); }; }, configurable: true});",
      "BigInt, gone": "globalThis.BigInt = () => { throw new Error('x'); };",
    };
    for (const [name, poison] of Object.entries(poisons)) {
      const page = openPage();
      const then = page.run("Promise.prototype.then");
      const refused = [];
      // The refusals counted, through a `then` that the poison cannot reach.
      const watch = (promise) => {
        Object.defineProperty(promise, "constructor", { value: undefined });
        then.call(promise, null, (e) => refused.push(e.name));
      };
      page.run(poison);
      for (let i = 0; i < 10; i++) watch(page.run("devices.getUserMedia({video: 1n})"));
      // What the page sees of the promise is as the engine made it.
      const last = page.run("devices.getUserMedia({video: true})");
      assert.equal(Object.hasOwn(last, "constructor"), false, name);
      watch(last);
      await page.settle();
      assert.equal(page.engine.requests.length, 1, name);
      assert.deepEqual(refused, Array(10).fill("NotAllowedError"), name);
    }
  });

  test("with the shell's count, one request of a kind waits in the whole window, whichever document asks", async () => {
    // The shell's two functions, as the web process extension gives them to every document.
    let waiting = 0;
    const window = [
      (kinds) => ((waiting & kinds) !== 0 ? false : ((waiting |= kinds), true)),
      (kinds) => (waiting &= ~kinds),
    ];
    const top = openPage(window);
    top.ask("devices.getUserMedia({video: true})");
    // Fresh documents, each asking once while the first request waits.
    const frames = Array.from({ length: 50 }, () => openPage(window));
    for (const frame of frames) frame.ask("devices.getUserMedia({video: true})");
    frames[0].ask("devices.getUserMedia({audio: true})");
    await top.settle();
    assert.equal(top.engine.requests.length, 1);
    assert.deepEqual(frames.map((f) => f.outcomes[0]), Array(50).fill("NotAllowedError"));
    assert.equal(frames[0].engine.requests.length, 1, "another kind has its own turn");
    // The first document's request settles: the kind may wait again, from any document.
    top.engine.answers[0].resolve({});
    await top.settle();
    frames[1].ask("devices.getUserMedia({video: true})");
    await frames[1].settle();
    assert.equal(frames[1].engine.requests.length, 1);
    assert.equal(waiting, 3);
  });

  test("the page may put its own function in place, and never reaches the engine's", () => {
    const page = openPage();
    const found = page.run(`
      const own = Object.getOwnPropertyDescriptor(MediaDevices.prototype, 'getUserMedia');
      MediaDevices.prototype.getUserMedia = function shim(c) { return own.value.call(this, c); };
      [own.writable, own.enumerable, own.configurable, own.value.name]
    `);
    assert.deepEqual([...found], [true, false, true, "getUserMedia"]);
  });
});
