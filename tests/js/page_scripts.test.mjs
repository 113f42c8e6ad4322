// Every page script of the tree, the core's and each shell's: JavaScript that compiles as it
// stands and as the program installs it, and compiled into the program.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import vm from "node:vm";

import { readPageScript, renderPageScript } from "./program.mjs";

const root = fileURLToPath(new URL("../../", import.meta.url));

function filesUnder(folder, wanted) {
  return fs
    .readdirSync(path.join(root, folder), { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile() && wanted(entry.name))
    .map((entry) => path.relative(root, path.join(entry.parentPath ?? entry.path, entry.name)))
    .sort();
}

const folders = ["src/main", "platform/shell/gtk", "platform/shell/win32"];
const scripts = folders.flatMap((folder) => filesUnder(folder, (name) => name.endsWith(".js")));

test("the page scripts are found in the core and in both shells", () => {
  for (const folder of folders) {
    assert.ok(scripts.some((script) => script.startsWith(`${folder}/`)), folder);
  }
});

for (const script of scripts) {
  test(`${script} compiles as it stands and as installed, and is embedded`, () => {
    assert.doesNotThrow(() => new vm.Script(readPageScript(script), { filename: script }));
    assert.doesNotThrow(() => new vm.Script(renderPageScript(script), { filename: script }));
    // Each folder embeds its scripts by name in a CMakeLists.txt of its own shell or the core.
    const folder = folders.find((f) => script.startsWith(`${f}/`));
    const lists = filesUnder(folder, (name) => name === "CMakeLists.txt" || name.endsWith(".cmake"));
    const name = path.basename(script);
    const embedding = new RegExp(`quillane_embed_page_scripts\\([^)]*\\b${name.replace(".", "\\.")}\\b`);
    const embedded = lists.some((list) => embedding.test(fs.readFileSync(path.join(root, list), "utf8")));
    assert.ok(embedded, `${script} is not embedded`);
  });
}
