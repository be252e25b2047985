// The playground's explanation as JSON against gridhost --json, for every
// example and every settings file of the hostile table, each at host grids
// gridhost takes: the page builds its download from what explain.wasm and
// boxes.wasm give, and that must be gridhost's document.
//
// Compared member by member: "file", "keys", "warnings" and "layout" (the
// explanation, from BoxesExplainJson), "grid", "faces" and "bounds" (the
// surface's figures), "name", "kind" and "host_grid". Where gridhost gives a
// path (file.path) the page gives the file's name. Members only gridhost can
// know are left out: "module" (its path), "module_version" (a version
// resource), "outputs" (the files it wrote), and whatever gridhost adds about
// the loaded module and its checks of the record; the list below names the
// members compared, so that a new member of gridhost's is not taken for one
// of the page's.
//
// Run with node --test; the builds are BOXES_WASM_DIR (boxes.wasm and
// explain.wasm, default build/wasm) and BOXES_BUILD_DIR (gridhost, boxes.so
// and boxes_hostile_cases, default build/linux).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, dirname, join, resolve } from "node:path";
import { after, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { loadExplain, loadRun } from "../src/wasm.js";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const wasmDir = resolve(root, process.env.BOXES_WASM_DIR ?? "build/wasm");
const buildDir = resolve(root, process.env.BOXES_BUILD_DIR ?? "build/linux");
for (const file of ["boxes.wasm", "explain.wasm"].map((f) => join(wasmDir, f)).concat(["gridhost", "boxes.so", "boxes_hostile_cases"].map((f) => join(buildDir, f)))) {
    assert.ok(existsSync(file), `${file} is not built`);
}
const run = loadRun(readFileSync(join(wasmDir, "boxes.wasm")));
const explainer = loadExplain(readFileSync(join(wasmDir, "explain.wasm")));

// The members of gridhost's document the page gives too.
const kShared = ["name", "host_grid", "kind", "grid", "faces", "bounds", "file", "keys", "warnings", "layout"];

// The page's side: the members above from the two modules, for the bytes of
// the file called `name`.
function pageDocument(bytes, name, hostRows, hostCols) {
    const allocRows = run.allocatedRows(hostRows);
    const record = run.run(bytes, { hostRows, hostCols, allocRows });
    const head = new DataView(record.buffer, record.byteOffset, 12);
    const kind = head.getUint8(0);
    explainer.setSurface(record, head.getInt32(4, true), head.getInt32(8, true), kind, run.layout);
    const { grid, faces, bounds } = explainer.summary();
    const { doc } = explainer.explain(bytes, name, hostRows, hostCols);
    return { name: run.name, host_grid: { rows: hostRows, cols: hostCols, allocated_rows: allocRows }, kind, grid, faces, bounds, ...doc };
}

function gridhostDocument(path, hostRows, hostCols) {
    const args = ["--json", "--rows", String(hostRows), "--cols", String(hostCols), join(buildDir, "boxes.so"), path];
    return JSON.parse(execFileSync(join(buildDir, "gridhost"), args, { encoding: "utf8" }));
}

function assertSameExplanation(path, hostRows, hostCols) {
    const page = pageDocument(new Uint8Array(readFileSync(path)), basename(path), hostRows, hostCols);
    const host = gridhostDocument(path, hostRows, hostCols);
    assert.equal(page.file.path, basename(path), "the page names the file");
    assert.equal(host.file.path, path, "gridhost gives the path");
    const pick = (doc) => Object.fromEntries(kShared.map((k) => [k, k === "file" ? { ...doc.file, path: undefined } : doc[k]]));
    assert.deepEqual(pick(page), pick(host));
    // Nothing the page gives beyond gridhost's.
    assert.deepEqual(Object.keys(page).filter((k) => !(k in host)), []);
}

// Host grids gridhost takes: its usual, a single full row, a wide one, none.
const kGrids = [[9, 129], [1, 257], [17, 257], [0, 64]];
const inGridhostRange = (rows, cols) => rows >= 0 && rows <= 4096 && cols >= 0 && cols <= 257;

describe("the examples' explanation is gridhost's", () => {
    for (const name of readdirSync(join(root, "examples")).filter((n) => n.endsWith(".ini")).sort()) {
        for (const [rows, cols] of kGrids) {
            test(`${name} at ${rows} x ${cols}`, () => assertSameExplanation(join(root, "examples", name), rows, cols));
        }
    }
});

describe("the hostile table's explanation is gridhost's", () => {
    const dir = mkdtempSync(join(tmpdir(), "explain-json-"));
    after(() => rmSync(dir, { recursive: true, force: true }));
    execFileSync(join(buildDir, "boxes_hostile_cases"), [dir]);
    for (const line of readFileSync(join(dir, "cases.txt"), "utf8").trim().split("\n")) {
        const [name, rows, cols] = line.split(" ");
        // Each at its own host grid where gridhost takes it (some of the
        // table's are beyond what it emulates), and at the usual one.
        const grids = [[Number(rows), Number(cols)], [9, 129]].filter(([r, c], i) => inGridhostRange(r, c) && !(i === 1 && r === Number(rows) && c === Number(cols)));
        for (const [r, c] of grids) {
            test(`${name} at ${r} x ${c}`, () => assertSameExplanation(join(dir, `${name}.ini`), r, c));
        }
    }
});
