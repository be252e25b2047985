// The playground's records against the built module's, byte for byte.
//
//   node web/test/records.mjs BUILD_DIR PLAYGROUND_DIR
//
// BUILD_DIR is a Linux build (boxes.so, gridhost, playground_native_records
// and boxes_hostile_cases); PLAYGROUND_DIR holds record.mjs. The random files'
// keys come from the module's schema, in explain.wasm of BOXES_WASM_DIR
// (default build/wasm, the wasm preset's build the playground is built from). Both sides get the
// same cases file, a line SETTINGS HOST_ROWS HOST_COLS ALLOC_ROWS OUT with
// tabs between the fields (a path may hold spaces), and so the same record of
// 0xCD bytes with Kind 0x77; every record must come out the same. The cases: every example and every file of the fuzz corpus at four
// host grids, the hostile table's settings files at their own host grids, and
// 2,000 seeded random settings files at the four host grids.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { loadExplain } from "../src/wasm.js";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const [buildDir, playgroundDir] = process.argv.slice(2).map((p) => resolve(p));
if (!buildDir || !playgroundDir) {
    console.error("usage: node web/test/records.mjs BUILD_DIR PLAYGROUND_DIR");
    process.exit(2);
}
const wasmDir = resolve(root, process.env.BOXES_WASM_DIR ?? "build/wasm");
const schema = loadExplain(readFileSync(join(wasmDir, "explain.wasm"))).schema;
const kRandomFiles = 2000;
// RowCount and ColCount the host sets: its usual grid, a single row of a
// full width, rows wider than a row's 257 slots, and no rows at all.
const kHostGrids = [[9, 129], [1, 257], [17, 300], [0, 64]];
// The rows gridhost allocates for each host grid, as gridhost says (the
// columns do not change them; gridhost takes at most a row's 257).
const allocated = new Map(kHostGrids.map(([rows, cols]) => {
    const args = ["--json", "--rows", String(rows), "--cols", String(Math.min(cols, 257)), join(buildDir, "boxes.so"), join(root, "examples", "all-kinds-smooth.ini")];
    return [rows, JSON.parse(execFileSync(join(buildDir, "gridhost"), args, { encoding: "utf8" })).host_grid.allocated_rows];
}));
const allocatedRows = (hostRows) => allocated.get(hostRows);

const work = mkdtempSync(join(tmpdir(), "playground-records-"));
process.on("exit", () => rmSync(work, { recursive: true, force: true }));

// The cases, as [settings path, host rows, host cols, rows allocated].
const cases = [];
const filesOf = (dir) => readdirSync(join(root, dir)).sort().map((name) => join(root, dir, name));
for (const file of [...filesOf("examples").filter((f) => f.endsWith(".ini")), ...filesOf("fuzz/corpus")]) {
    for (const [rows, cols] of kHostGrids) cases.push([file, rows, cols, allocatedRows(rows)]);
}
const counts = { files: cases.length };

const hostileDir = join(work, "hostile");
mkdirSync(hostileDir);
execFileSync(join(buildDir, "boxes_hostile_cases"), [hostileDir], { stdio: ["ignore", "ignore", "inherit"] });
const hostile = readFileSync(join(hostileDir, "cases.txt"), "utf8").trim().split("\n");
if (hostile.length < 10) throw new Error("the hostile table gave too few settings files");
for (const line of hostile) {
    const [name, rows, cols, used] = line.split(" ");
    cases.push([join(hostileDir, `${name}.ini`), Number(rows), Number(cols), Number(used)]);
}
counts.hostile = hostile.length;

// Random settings files: any of the keys (and near misses), in any order,
// with values of every form the integer read knows and some it refuses, in
// sections before, after and beside [Setup]; Windows-1252 or UTF-16LE, with
// any line ends.
function random(seed) {
    let s = seed >>> 0;
    return () => {
        s = (s + 0x6d2b79f5) >>> 0;
        let t = s;
        t = Math.imul(t ^ (t >>> 15), t | 1);
        t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
        return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
}
const next = random(20261214);
const pick = (list) => list[Math.floor(next() * list.length)];
const int = (low, high) => low + Math.floor(next() * (high - low + 1));
// The keys, as the schema has them: a count of shapes of a kind takes a
// count, any other key a value around its default, a few beyond each side.
const keys = schema.settings.map((s) => s.name);
const countKeys = new Set(schema.kinds.map((k) => k.count_key));
const defaults = new Map(schema.settings.map((s) => [s.name, s.default]));
function value(key) {
    const n = countKeys.has(key) ? int(-2, 14) : defaults.has(key) ? defaults.get(key) + int(-3, 5) : int(-2, 14);
    return pick([
        () => String(n), () => String(n), () => String(n), () => ` ${n} `, () => `"${n}"`, () => `'${n}`,
        () => `0x${n.toString(16)}`, () => `$${Math.abs(n).toString(16).toUpperCase()}`, () => `+${n}`,
        () => `${n} boxes`, () => "", () => String(pick([2147483647, -2147483648, 4294967295, 99999999999])),
        () => "x1F", () => `${n}\u0000 9`,
    ])();
}
// A name near a key's: in lower case, a letter dropped or doubled, or the
// key commented out.
function nearMiss(key) {
    const i = int(0, key.length - 1);
    return pick([
        () => key.toLowerCase(),
        () => key.slice(0, i) + key.slice(i + 1),
        () => key.slice(0, i) + key[i] + key.slice(i),
        () => `; ${key}`,
    ])();
}
function settingsText() {
    const lines = [];
    if (next() < 0.1) {
        const key = pick(keys);
        lines.push(`${key}=${value(key)}`);
    }
    if (next() < 0.2) lines.push("[Other]", `${pick(keys)}=${int(0, 9)}`);
    const section = schema.section;
    lines.push(pick([`[${section}]`, `[${section.toLowerCase()}]`, ` [ ${section} ] ; the section`, `[${section.toUpperCase()}`]));
    for (let i = int(0, 9); i > 0; --i) {
        const key = next() < 0.1 ? nearMiss(pick(keys)) : pick(keys);
        lines.push(next() < 0.1 ? `  ${key} = ${value(key)}` : `${key}=${value(key.trim())}`);
        if (next() < 0.05) lines.push("", "; a comment");
    }
    if (next() < 0.15) lines.push(`[${section}]`, `${pick([...countKeys])}=${int(0, 30)}`);
    return lines.join(pick(["\n", "\r\n", "\r"])) + (next() < 0.8 ? "\n" : "");
}
function encode(text) {
    if (next() < 0.15) {
        const bytes = Buffer.alloc(2 + 2 * text.length);
        bytes[0] = 0xff;
        bytes[1] = 0xfe;
        for (let i = 0; i < text.length; ++i) bytes.writeUInt16LE(text.charCodeAt(i), 2 + 2 * i);
        return bytes;
    }
    const bytes = Buffer.from(text, "latin1");
    return next() < 0.05 ? Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), bytes]) : bytes;
}
const randomDir = join(work, "random");
mkdirSync(randomDir);
for (let i = 0; i < kRandomFiles; ++i) {
    const file = join(randomDir, `random-${i}.ini`);
    writeFileSync(file, encode(settingsText()));
    for (const [rows, cols] of kHostGrids) cases.push([file, rows, cols, allocatedRows(rows)]);
}
counts.random = kRandomFiles * kHostGrids.length;

// Both sides, a batch at a time, so that the records never fill the disk.
const kBatch = 1000;
let compared = 0;
for (let start = 0; start < cases.length; start += kBatch) {
    const batch = cases.slice(start, start + kBatch);
    const lists = {};
    for (const side of ["wasm", "native"]) {
        mkdirSync(join(work, side), { recursive: true });
        lists[side] = join(work, `${side}.txt`);
        writeFileSync(lists[side], batch.map((c, i) => `${[...c, join(work, side, `${i}.rec`)].join("\t")}\n`).join(""));
    }
    execFileSync(process.execPath, [join(playgroundDir, "record.mjs"), "--cases", lists.wasm], { stdio: ["ignore", "ignore", "inherit"] });
    execFileSync(join(buildDir, "playground_native_records"), [join(buildDir, "boxes.so"), "--cases", lists.native], {
        stdio: ["ignore", "ignore", "inherit"],
    });
    batch.forEach((c, i) => {
        const wasm = readFileSync(join(work, "wasm", `${i}.rec`));
        const native = readFileSync(join(work, "native", `${i}.rec`));
        if (!wasm.equals(native)) {
            let at = 0;
            while (at < wasm.length && wasm[at] === native[at]) ++at;
            const copy = join(root, "out", "playground-records-failure.ini");
            mkdirSync(dirname(copy), { recursive: true });
            writeFileSync(copy, readFileSync(c[0]));
            console.error(`records.mjs: the records differ for ${c.join(" ")} (settings kept in ${copy}):` +
                ` ${wasm.length} and ${native.length} bytes, first difference at byte ${at}`);
            process.exit(1);
        }
        ++compared;
    });
}
console.log(`records.mjs: ${compared} records identical to boxes.so's: ${counts.files} of the examples and the fuzz corpus,` +
    ` ${counts.hostile} of the hostile table, ${counts.random} of ${kRandomFiles} random settings files at ${kHostGrids.length} host grids`);
