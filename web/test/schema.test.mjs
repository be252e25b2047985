// gridhost --schema and the page's WebAssembly export one document: the
// contract's tables, made by the same C++ function in both, member for
// member and in the same order.
//
//   node web/test/schema.test.mjs GRIDHOST WASM_DIR
//
// Exits 77 (a skipped test to ctest) when WASM_DIR holds no explain.wasm: the
// linux preset does not build the playground; scripts/test-all builds it first.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { loadExplain } from "../src/wasm.js";

const [gridhost, wasmDir] = process.argv.slice(2);
if (!gridhost || !wasmDir) {
    console.error("usage: node web/test/schema.test.mjs GRIDHOST WASM_DIR");
    process.exit(2);
}
const wasm = join(wasmDir, "explain.wasm");
if (!existsSync(wasm)) {
    console.log(`skipped: no ${wasm} (scripts/playground --build makes it)`);
    process.exit(77);
}

const hostText = execFileSync(gridhost, ["--schema"], { encoding: "utf8" });
const host = JSON.parse(hostText);
const page = loadExplain(readFileSync(wasm)).schema;

// The same members in the same order, then the same values: a table that one
// side built from a stale copy shows up as its member's difference.
assert.deepEqual(Object.keys(page), Object.keys(host), "the documents' members");
for (const member of Object.keys(host)) assert.deepEqual(page[member], host[member], `the member "${member}"`);
assert.equal(JSON.stringify(page), JSON.stringify(host), "the documents, in order");

// The tables the page and the documents read are all there and not empty.
for (const member of ["settings", "kinds", "outputs", "options", "exit_statuses"]) {
    assert.ok(Array.isArray(host[member]) && host[member].length > 0, `"${member}" holds rows`);
}
assert.equal(hostText, `${JSON.stringify(host)}\n`, "gridhost prints the document compactly, on one line");
console.log(`the schema agrees: ${Object.keys(host).length} members, ${hostText.length} bytes`);
