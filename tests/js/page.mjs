// Runs the bootstrap script, rendered by the program itself, in a small fake page: a vm
// context with a `window`, a location that records assignments, and a clock that only moves
// when a test advances it.
import vm from "node:vm";

import { renderBootstrap } from "./program.mjs";

export const templatePath = new URL("../../src/main/bootstrap.js", import.meta.url);

// The bootstrap script for a descriptor's JSON text, through the program's own renderer.
export const render = renderBootstrap;

export const sampleDescriptor = {
  clientVersion: "1.0.0",
  deviceFingerprint: "desktop-1a2b3c4d",
  deviceName: "PUESTO-7",
  installId: "9f8e7d6c",
  machineGuidHash: "ab".repeat(32),
  osVersion: "Microsoft Windows NT 10.0.19045.4651",
  windowsUser: "lucia",
};

// Options: descriptor (an object written as compact JSON), setup (page code that runs first).
export function openPage({ descriptor = sampleDescriptor, setup = "" } = {}) {
  const timers = [];
  const navigations = [];
  let now = 0;
  let nextTimer = 1;
  let href = "https://quillane.montavel.com/?qx_client=desktop";

  const context = vm.createContext({});
  const page = {
    navigations,
    get now() {
      return now;
    },
    run(code) {
      return vm.runInContext(code, context);
    },
    // Runs every timer that falls due within the next `ms` milliseconds, in time order.
    advance(ms) {
      const end = now + ms;
      for (;;) {
        timers.sort((a, b) => a.at - b.at || a.id - b.id);
        if (timers.length === 0 || timers[0].at > end) break;
        const timer = timers.shift();
        now = timer.at;
        timer.callback();
      }
      now = end;
    },
    get pendingTimers() {
      return timers.length;
    },
    // Bridge addresses as the page sent them, decoded back to title and body.
    get sent() {
      return navigations.map(({ href: address, at }) => {
        const query = new URL(address).searchParams;
        return { title: query.get("title"), body: query.get("body"), at };
      });
    },
  };

  context.__host = {
    setTimeout(callback, ms) {
      timers.push({ at: now + ms, callback, id: nextTimer });
      return nextTimer++;
    },
    setHref(value) {
      navigations.push({ href: String(value), at: now });
    },
    getHref() {
      return href;
    },
  };
  // `window` is an ordinary object of the page's realm rather than the context's global: the
  // vm global is an interceptor that does not keep non-configurable properties the way an
  // ordinary object (or a browser window) does. Page code in the tests says `window.` openly.
  vm.runInContext(
    `(function (host) {
       globalThis.setTimeout = host.setTimeout;
       var window = {};
       window.location = {
         get href() { return host.getHref(); },
         set href(value) { host.setHref(value); },
       };
       // As in a browser: the page's own constructor, writable, configurable, not enumerable.
       Object.defineProperty(window, "Notification", {
         value: function Notification() {}, writable: true, configurable: true, enumerable: false,
       });
       Object.defineProperty(globalThis, "window", { value: window });
       delete globalThis.__host;
     })(__host);`,
    context,
  );
  if (setup) page.run(setup);
  page.script = render(JSON.stringify(descriptor));
  page.load = () => page.run(page.script);
  return page;
}
