// The URL parsing reference: Node.js's own URL parser (ada, which Node.js carries inside) on the
// same inputs as url_bench, through URL.canParse, which parses without building a URL object.
// Prints one JSON object: nanoseconds per URL for each set of inputs. The call from JavaScript
// into C++ is part of each figure, and an input with a base has its base parsed again each time.
//   node bench/url_reference.js ROOT   (ROOT: the top of the source tree)
"use strict";
const fs = require("node:fs");
const path = require("node:path");

const root = process.argv[2] || path.join(__dirname, "..");
const conformance = [];
for (const name of ["url-cases.json", "toascii-cases.json"]) {
  for (const test of JSON.parse(fs.readFileSync(path.join(root, "tests", "data", name), "utf8"))) {
    if (typeof test !== "object" || test === null) continue;
    if ("output" in test) conformance.push([`https://${test.input}/`, undefined]);
    else conformance.push([test.input, typeof test.base === "string" ? test.base : undefined]);
  }
}
const addresses = fs.readFileSync(path.join(root, "bench", "url-addresses.txt"), "utf8").split("\n").filter(Boolean);
const app = ["https://quillane.montavel.com/?qx_client=desktop"];

function nsPerUrl(inputs, withBase) {
  let parsed = 0;
  const once = () => {
    for (const input of inputs) {
      if (withBase ? URL.canParse(input[0], input[1]) : URL.canParse(input)) parsed++;
    }
  };
  for (let i = 0; i < 1000; i++) once();  // warm-up: the optimising compiler's turn
  let best = Infinity;
  for (let round = 0; round < 5; round++) {
    let urls = 0;
    const start = process.hrtime.bigint();
    let elapsed = 0n;
    while (elapsed < 60_000_000n) {
      once();
      urls += inputs.length;
      elapsed = process.hrtime.bigint() - start;
    }
    best = Math.min(best, Number(elapsed) / urls);
  }
  if (parsed === 0) throw new Error("nothing parsed");
  return best;
}

console.log(JSON.stringify({
  app_address: nsPerUrl(app, false),
  conformance: nsPerUrl(conformance, true),
  e2e_addresses: nsPerUrl(addresses, false),
}));
