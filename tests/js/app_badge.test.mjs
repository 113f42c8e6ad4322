// The Badging API of the top document (src/main/app_badge.js) in a small fake page: what the
// page's calls give back, and what reaches the shell's function.
import assert from "node:assert/strict";
import fs from "node:fs";
import { describe, test } from "node:test";
import vm from "node:vm";

const source = fs.readFileSync(new URL("../../src/main/app_badge.js", import.meta.url), "utf8");

function openPage({ secure = true, navigator = true } = {}) {
  const context = vm.createContext({});
  const run = (code) => vm.runInContext(code, context);
  const sent = [];
  context.__sent = (text) => sent.push(text);
  run(`
    globalThis.isSecureContext = ${secure};
    ${navigator ? "globalThis.Navigator = class Navigator {}; globalThis.navigator = new Navigator();" : ""}
  `);
  run(`(${source.replace(/[\r\n]+$/, "")})(__sent); delete globalThis.__sent;`);
  return {
    run,
    sent,
    async outcome(call) {
      try {
        return { resolved: await run(call) };
      } catch (e) {
        return { rejected: e.name };
      }
    },
    // Lets the microtasks of the current task run.
    async settle() {
      for (let i = 0; i < 3; i++) await new Promise((r) => setImmediate(r));
    },
  };
}

describe("what a call gives the page and the shell", () => {
  const cases = [
    ["navigator.setAppBadge(3)", "3"],
    ["navigator.setAppBadge(0)", "0"],
    ["navigator.setAppBadge()", "marca"],
    ["navigator.setAppBadge(undefined)", "marca"],
    ["navigator.setAppBadge(null)", "0"],
    ["navigator.setAppBadge(2.9)", "2"],
    ["navigator.setAppBadge(-0.5)", "0"],
    ["navigator.setAppBadge('12')", "12"],
    ["navigator.setAppBadge(' 7 ')", "7"],
    ["navigator.setAppBadge(true)", "1"],
    ["navigator.setAppBadge({valueOf() { return 40; }})", "40"],
    ["navigator.setAppBadge(1e15)", "1000000000000000"],
    ["navigator.setAppBadge(Number.MAX_SAFE_INTEGER)", "9007199254740991"],
    ["navigator.clearAppBadge()", "0"],
  ];
  for (const [call, text] of cases) {
    test(`${call} resolves and sends ${JSON.stringify(text)}`, async () => {
      const page = openPage();
      assert.deepEqual(await page.outcome(call), { resolved: undefined });
      await page.settle();
      assert.deepEqual(page.sent, [text]);
    });
  }

  const refusals = [
    ["navigator.setAppBadge(-1)", "TypeError"],
    ["navigator.setAppBadge(NaN)", "TypeError"],
    ["navigator.setAppBadge('tres')", "TypeError"],
    ["navigator.setAppBadge(Infinity)", "TypeError"],
    ["navigator.setAppBadge(-Infinity)", "TypeError"],
    ["navigator.setAppBadge(2 ** 53)", "TypeError"],
    ["navigator.setAppBadge(1e300)", "TypeError"],
    ["navigator.setAppBadge(5n)", "TypeError"],
    ["navigator.setAppBadge(Symbol('x'))", "TypeError"],
    ["navigator.setAppBadge({})", "TypeError"],
    ["navigator.setAppBadge({valueOf() { throw new RangeError('page'); }})", "RangeError"],
    ["navigator.setAppBadge.call({}, 1)", "TypeError"],
    ["navigator.clearAppBadge.call(undefined)", "TypeError"],
  ];
  for (const [call, name] of refusals) {
    test(`${call} rejects with ${name} and sends nothing`, async () => {
      const page = openPage();
      assert.deepEqual(await page.outcome(call), { rejected: name });
      await page.settle();
      assert.deepEqual(page.sent, []);
    });
  }
});

describe("floods", () => {
  test("a thousand calls in one task reach the shell as one, the last", async () => {
    const page = openPage();
    page.run("for (let i = 1; i <= 1000; i++) navigator.setAppBadge(i);");
    await page.settle();
    assert.deepEqual(page.sent, ["1000"]);
  });

  test("a refused call among them leaves the last good one in place", async () => {
    const page = openPage();
    page.run("navigator.setAppBadge(4); navigator.setAppBadge(-1).catch(() => {}); navigator.clearAppBadge(); navigator.setAppBadge(9)");
    await page.settle();
    assert.deepEqual(page.sent, ["9"]);
  });

  test("calls in separate tasks each go out", async () => {
    const page = openPage();
    page.run("navigator.setAppBadge(1)");
    await page.settle();
    page.run("navigator.clearAppBadge()");
    await page.settle();
    assert.deepEqual(page.sent, ["1", "0"]);
  });

  test("a page that replaces Promise.prototype.then afterwards still gets its badge out", async () => {
    const page = openPage();
    page.run("Promise.prototype.then = function () { throw new Error('page'); }");
    page.run("navigator.setAppBadge(6)");
    await page.settle();
    assert.deepEqual(page.sent, ["6"]);
  });
});

describe("where it stands", () => {
  test("on Navigator.prototype, as the engine's: writable, enumerable, configurable", () => {
    const page = openPage();
    const attributes = JSON.parse(
      page.run("JSON.stringify(Object.getOwnPropertyDescriptor(Navigator.prototype, 'setAppBadge'))"),
    );
    assert.deepEqual(attributes, { writable: true, enumerable: true, configurable: true });
    assert.equal(page.run("Object.hasOwn(navigator, 'setAppBadge')"), false);
    assert.equal(page.run("navigator.setAppBadge.length"), 0);
    assert.equal(page.run("navigator.clearAppBadge.length"), 0);
  });

  test("outside a secure context there is no Badging API", () => {
    const page = openPage({ secure: false });
    assert.equal(page.run("typeof navigator.setAppBadge"), "undefined");
  });

  test("the script runs as it stands: a function expression of one parameter", () => {
    const fn = new vm.Script(source).runInNewContext({});
    assert.equal(typeof fn, "function");
    assert.equal(fn.length, 1);
  });
});

describe("over web messages (web_message_badge.js)", () => {
  const wrapper = fs.readFileSync(new URL("../../src/main/web_message_badge.js", import.meta.url), "utf8");

  function openChannelPage(withChannel) {
    const context = vm.createContext({});
    const run = (code) => vm.runInContext(code, context);
    const posted = [];
    context.__posted = posted;
    run(`
      globalThis.isSecureContext = true;
      globalThis.Navigator = class Navigator {};
      globalThis.navigator = new Navigator();
      globalThis.canal = ${withChannel ? "{ postMessage(m) { __posted.push(m); } }" : "undefined"};
    `);
    run(`(${wrapper.trim()})((${source.trim()}), "quillane-insignia:SECRETO", canal);`);
    return { run, posted };
  }

  test("each request goes out as the prefix with the secret and its text", async () => {
    const page = openChannelPage(true);
    page.run("navigator.setAppBadge(12)");
    await new Promise((r) => setImmediate(r));
    page.run("navigator.clearAppBadge()");
    await new Promise((r) => setImmediate(r));
    assert.deepEqual([...page.posted], ["quillane-insignia:SECRETO12", "quillane-insignia:SECRETO0"]);
  });

  test("a page that replaces the channel's postMessage afterwards does not see the secret", async () => {
    const page = openChannelPage(true);
    page.run("globalThis.leido = []; canal.postMessage = (m) => leido.push(m);");
    page.run("navigator.setAppBadge(3)");
    await new Promise((r) => setImmediate(r));
    assert.equal(page.run("leido.length"), 0);
    assert.deepEqual([...page.posted], ["quillane-insignia:SECRETO3"]);
  });

  test("without a channel the page gets no badge of ours", () => {
    const page = openChannelPage(false);
    assert.equal(page.run("typeof navigator.setAppBadge"), "undefined");
  });
});
