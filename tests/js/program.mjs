// The page scripts as the program itself renders them: through quillane-diag, which uses the
// program's own renderer, never a copy of it here. The program is the default build's
// (build/default/tools/quillane-diag), or the one QUILLANE_DIAG names; CTest names its own.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import { fileURLToPath } from "node:url";

const defaultDiag = fileURLToPath(new URL("../../build/default/tools/quillane-diag", import.meta.url));

function diag() {
  const path = process.env.QUILLANE_DIAG || defaultDiag;
  if (!fs.existsSync(path)) {
    throw new Error(
      `the page script tests render through the program: ${path} is missing; ` +
        "build it first (cmake --build --preset default --target quillane-diag) or set QUILLANE_DIAG",
    );
  }
  return path;
}

function run(args, input) {
  // The program ends what it prints with a line feed of its own.
  return execFileSync(diag(), args, { input, encoding: "utf8" }).replace(/\n$/, "");
}

const bootstraps = new Map();

// The bootstrap script for a descriptor's JSON text, as every page gets it.
export function renderBootstrap(descriptorJson) {
  if (!bootstraps.has(descriptorJson)) {
    bootstraps.set(descriptorJson, run(["--script", "--descriptor", "-"], descriptorJson));
  }
  return bootstraps.get(descriptorJson);
}

// A page script of the tree (a path relative to the repository), as a shell installs it: with
// the longest command call the shell reads written in.
export function renderPageScript(path) {
  return run(["--page-script", fileURLToPath(new URL(`../../${path}`, import.meta.url))]);
}

// A page script of the tree as it stands.
export function readPageScript(path) {
  return fs.readFileSync(new URL(`../../${path}`, import.meta.url), "utf8").replace(/[\r\n]+$/, "");
}
