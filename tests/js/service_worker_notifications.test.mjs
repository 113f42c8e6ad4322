// Notifications shown through a service worker's registration
// (src/main/service_worker_notifications.js), run after the page script in the fake page of
// page.mjs, with a stand-in for the engine's ServiceWorkerRegistration.
import assert from "node:assert/strict";
import fs from "node:fs";
import { describe, test } from "node:test";

import { openPage } from "./page.mjs";

const source = fs.readFileSync(new URL("../../src/main/service_worker_notifications.js", import.meta.url), "utf8");

// The engine's registrations: its getter of `scope` accepts only real ones; its own
// showNotification records what reaches it, which must be nothing.
const engine = `
  globalThis.engineShown = [];
  const real = new WeakSet();
  globalThis.ServiceWorkerRegistration = class ServiceWorkerRegistration {
    constructor() { real.add(this); }
    get scope() {
      if (!real.has(this)) throw new TypeError("Illegal invocation");
      return "https://quillane.montavel.com/";
    }
    showNotification(title, options) { engineShown.push(title); return Promise.resolve(); }
    getNotifications() { return Promise.resolve(["of the engine"]); }
  };
  globalThis.registration = new ServiceWorkerRegistration();
`;

// The page's window in page.mjs is an object of its own; in a browser it is the global object,
// where this script finds the page script's Notification.
function loaded() {
  const page = openPage({ setup: engine });
  page.load();
  page.run("globalThis.Notification = window.Notification;");
  page.run(source)();
  return page;
}

async function outcome(page, call) {
  try {
    const value = await page.run(call);
    return { resolved: value };
  } catch (e) {
    return { rejected: e.name };
  }
}

describe("registration.showNotification", () => {
  test("goes through the page script's queue and bridge; the promise resolves to undefined", async () => {
    const page = loaded();
    assert.deepEqual(await outcome(page, "registration.showNotification('Hola', {body: 'Nuevo mensaje'})"), {
      resolved: undefined,
    });
    assert.deepEqual(page.sent, [{ title: "Hola", body: "Nuevo mensaje", at: 0 }]);
    assert.equal(page.run("engineShown.length"), 0);
  });

  test("shares the 250 ms spacing with new Notification, in call order", () => {
    const page = loaded();
    page.run("registration.showNotification('uno'); new window.Notification('dos'); registration.showNotification('tres', {body: 'b'})");
    page.advance(600);
    assert.deepEqual(page.sent, [
      { title: "uno", body: "", at: 0 },
      { title: "dos", body: "", at: 250 },
      { title: "tres", body: "b", at: 500 },
    ]);
  });

  test("every registration the page gets shares the replaced method", () => {
    const page = loaded();
    page.run("new ServiceWorkerRegistration().showNotification('otra')");
    assert.equal(page.sent[0].title, "otra");
  });

  const conversions = [
    ["'t', undefined", "t", ""],
    ["'t', null", "t", ""],
    ["'t', {}", "t", ""],
    ["0, {body: 5}", "0", "5"],
    ["null, {body: null}", "null", "null"],
    ["'t', {body: 't\\u00edtulo', tag: 'x', icon: '/i.png', actions: []}", "t", "título"],
  ];
  for (const [args, title, body] of conversions) {
    test(`showNotification(${args}) sends ${JSON.stringify(title)} and ${JSON.stringify(body)}`, async () => {
      const page = loaded();
      assert.deepEqual(await outcome(page, `registration.showNotification(${args})`), { resolved: undefined });
      assert.deepEqual(page.sent.map(({ title: t, body: b }) => ({ t, b })), [{ t: title, b: body }]);
    });
  }

  const refusals = [
    ["registration.showNotification()", "TypeError"],
    ["registration.showNotification(Symbol('s'))", "TypeError"],
    ["registration.showNotification('t', 'body')", "TypeError"],
    ["registration.showNotification('t', {body: Symbol('s')})", "TypeError"],
    ["registration.showNotification('t', {get body() { throw new RangeError('page'); }})", "RangeError"],
    ["registration.showNotification.call({}, 't')", "TypeError"],
    ["ServiceWorkerRegistration.prototype.showNotification.call(window, 't')", "TypeError"],
  ];
  for (const [call, name] of refusals) {
    test(`${call} rejects with ${name} and sends nothing`, async () => {
      const page = loaded();
      assert.deepEqual(await outcome(page, call), { rejected: name });
      page.advance(1000);
      assert.deepEqual(page.sent, []);
    });
  }

  test("the page changing Notification afterwards does not take the registration's away", () => {
    const page = loaded();
    page.run("window.Notification = globalThis.Notification = function () { throw new Error('page'); }");
    page.run("registration.showNotification('sigue')");
    assert.equal(page.sent[0].title, "sigue");
  });
});

describe("registration.getNotifications", () => {
  test("resolves to an empty list, before and after a notification", async () => {
    const page = loaded();
    assert.deepEqual(await page.run("registration.getNotifications().then((l) => l.length)"), 0);
    page.run("registration.showNotification('x')");
    assert.deepEqual(await page.run("registration.getNotifications({tag: 'x'}).then((l) => Array.isArray(l) && l.length)"), 0);
  });

  test("called on something else, rejects as the engine would", async () => {
    const page = loaded();
    assert.deepEqual(await outcome(page, "registration.getNotifications.call({})"), { rejected: "TypeError" });
  });
});

describe("where it does nothing", () => {
  test("an engine without service workers keeps its globals as they were", () => {
    const page = openPage();
    page.load();
    page.run("globalThis.Notification = window.Notification;");
    page.run(source)();
    assert.equal(page.run("typeof ServiceWorkerRegistration"), "undefined");
  });

  test("the methods keep the interface's attributes: writable, enumerable, configurable", () => {
    const page = loaded();
    const attributes = page.run(
      "JSON.stringify(Object.getOwnPropertyDescriptor(ServiceWorkerRegistration.prototype, 'showNotification'))",
    );
    assert.deepEqual(JSON.parse(attributes), { writable: true, enumerable: true, configurable: true });
  });
});
