// The playground's explanation in words against gridhost --explain, for
// every example, every file of the fuzz corpus and every settings file of
// the hostile table, at several host grids: the page shows the sentences
// explain.wasm gives (BoxesExplainWords), and they must be every line
// gridhost prints under its explanation's heading, in its order, and
// nothing more, as well as its summary's settings line.
//
// The lines are compared with each run of white space taken as one space:
// the text lines its sentences up in columns, and the page in tables. What
// only gridhost prints is left out: the summary above the explanation (but
// its settings line), the heading, which names gridhost's copy of the rules,
// and the names of the heading's parts ("keys", "warnings", "layout").
//
// Run with node --test; the builds are BOXES_WASM_DIR (explain.wasm, default
// build/wasm) and BOXES_BUILD_DIR (gridhost, boxes.so and
// boxes_hostile_cases, default build/linux).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { after, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { loadExplain } from "../src/wasm.js";
import { explanationLines, wordsLines } from "./explain-words.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const wasmDir = resolve(root, process.env.BOXES_WASM_DIR ?? "build/wasm");
const buildDir = resolve(root, process.env.BOXES_BUILD_DIR ?? "build/linux");
for (const file of [join(wasmDir, "explain.wasm"), ...["gridhost", "boxes.so", "boxes_hostile_cases"].map((f) => join(buildDir, f))]) {
    assert.ok(existsSync(file), `${file} is not built`);
}
const explainer = loadExplain(readFileSync(join(wasmDir, "explain.wasm")));

function gridhostText(path, hostRows, hostCols) {
    const args = ["--explain", "--rows", String(hostRows), "--cols", String(hostCols), join(buildDir, "boxes.so"), path];
    return execFileSync(join(buildDir, "gridhost"), args, { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
}

// The page's words for the bytes of the file at `path`, named as gridhost
// names it.
function pageWords(path, hostRows, hostCols) {
    return explainer.explain(new Uint8Array(readFileSync(path)), path, hostRows, hostCols).words;
}

function assertSameWords(path, hostRows, hostCols) {
    const text = gridhostText(path, hostRows, hostCols);
    const words = pageWords(path, hostRows, hostCols);
    const { settings, lines } = explanationLines(text);
    assert.equal(`settings ${words.settings}`, settings, "the summary's settings line");
    assert.deepEqual(wordsLines(words), lines);
}

// Host grids gridhost takes: its usual, a single full row, a wide one, none.
const kGrids = [[9, 129], [1, 257], [17, 257], [0, 64]];
const inGridhostRange = (rows, cols) => rows >= 0 && rows <= 4096 && cols >= 0 && cols <= 257;
const filesOf = (dir) => readdirSync(join(root, dir)).sort().map((name) => join(root, dir, name));

describe("the examples' and the fuzz corpus's words are gridhost's", () => {
    for (const path of [...filesOf("examples").filter((f) => f.endsWith(".ini")), ...filesOf("fuzz/corpus")]) {
        for (const [rows, cols] of kGrids) {
            test(`${path.slice(root.length + 1)} at ${rows} x ${cols}`, () => assertSameWords(path, rows, cols));
        }
    }
});

describe("the hostile table's words are gridhost's", () => {
    const dir = mkdtempSync(join(tmpdir(), "explain-words-"));
    after(() => rmSync(dir, { recursive: true, force: true }));
    execFileSync(join(buildDir, "boxes_hostile_cases"), [dir]);
    for (const line of readFileSync(join(dir, "cases.txt"), "utf8").trim().split("\n")) {
        const [name, rows, cols] = line.split(" ");
        const grids = [[Number(rows), Number(cols)], [9, 129]].filter(([r, c], i) => inGridhostRange(r, c) && !(i === 1 && r === Number(rows) && c === Number(cols)));
        for (const [r, c] of grids) test(`${name} at ${r} x ${c}`, () => assertSameWords(join(dir, `${name}.ini`), r, c));
    }
});

describe("paths the words must name with care", () => {
    const dir = mkdtempSync(join(tmpdir(), "explain-words-paths-"));
    after(() => rmSync(dir, { recursive: true, force: true }));
    // A name that would break a line or reach a terminal as a command is
    // escaped alike on both sides.
    for (const name of ["two\nlines.ini", "esc\u001b[31m.ini", "tab\there.ini", "rtl\u202e.ini"]) {
        test(JSON.stringify(name), () => {
            const path = join(dir, name);
            writeFileSync(path, "[Setup]\nBoxes0Count=1\nLevel=0\n");
            assertSameWords(path, 9, 129);
        });
    }
});
