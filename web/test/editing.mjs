// Editing the playground at any speed, against a model of what was typed.
// Each sequence opens a settings file at a host grid, then types random keys
// (digits, minus, Backspace, select-all, Tab) at 0 to 200 ms a key into
// random controls of the module's schema and the host's grid fields, and
// types into the editor between them: a key's line, or a comment. Then,
// with nothing focused and the page settled, each field, the file's line
// and the module's reading must be what the model says:
//
// - a field's text that is a whole number in range is its key's value (the
//   line reads "Key=N") or the host's grid;
// - a refused text leaves the file and the grid as they were when the field
//   was entered;
// - the editor's typing is the later edit where it comes after the field's;
// - on leaving, a field shows what the module reads.
//
//   node web/test/editing.mjs PLAYGROUND_DIR [--seed N] [--sequences N] [--replay JSON]
//
// The default is a fixed seed and 300 sequences (a sixth of them at 4096 x
// 257 on a heavy file, most at full speed); --sequences 5000 is a longer
// run. A failing sequence is printed as JSON for --replay.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { parseArgs } from "node:util";
import { launchChromium } from "./chromium.mjs";

const { values: options, positionals } = parseArgs({
    allowPositionals: true,
    options: { seed: { type: "string", default: "20261215" }, sequences: { type: "string", default: "300" }, replay: { type: "string" } },
});
if (positionals.length !== 1) {
    console.error("usage: node web/test/editing.mjs PLAYGROUND_DIR [--seed N] [--sequences N] [--replay JSON]");
    process.exit(2);
}
const pageUrl = pathToFileURL(join(resolve(positionals[0]), "index.html")).href;
const seed = Number(options.seed);
const sequenceCount = Number(options.sequences);

// A small, fast, seedable generator (mulberry32).
function generator(s) {
    let a = s >>> 0;
    const next = () => {
        a = (a + 0x6d2b79f5) >>> 0;
        let t = a;
        t = Math.imul(t ^ (t >>> 15), t | 1);
        t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
        return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
    return { next, int: (n) => Math.floor(next() * n), pick: (list) => list[Math.floor(next() * list.length)] };
}

// ---- The page ------------------------------------------------------------------

const work = mkdtempSync(join(tmpdir(), "playground-editing-"));
const browser = await launchChromium(work);
const page = await browser.newPage();
await page.setViewport({ width: 1400, height: 900 });
const pageErrors = [];
page.on("pageerror", (e) => pageErrors.push(e.message));
page.on("console", (m) => m.type() === "error" && pageErrors.push(m.text()));
await page.goto(pageUrl);
await page.waitForFunction(() => window.playground && window.playground.state.runs > 0, { timeout: 15000 });

async function settled() {
    await page.waitForFunction(() => window.playground.idle(), { timeout: 60000, polling: 10 });
}

const { schema, layout } = await page.evaluate(() => ({ schema: window.playground.state.schema, layout: window.playground.state.layout }));
const numbers = schema.settings.filter((s) => s.kind === "integer").map((s) => s.name);
const switches = schema.settings.filter((s) => s.kind === "boolean").map((s) => s.name);
const defaults = Object.fromEntries(schema.settings.map((s) => [s.name, s.default]));
const tileKey = schema.kinds.find((k) => /tile/.test(k.name))?.count_key ?? schema.kinds.at(-1).count_key;
// Every key has one line but the first count and the switches, which the
// controls add; the comment at the end is typed into.
const absent = new Set([numbers[0], ...switches]);
const baseFile = (values) => `[Setup]\n${schema.settings.filter((s) => !absent.has(s.name)).map((s) => `${s.name}=${values[s.name] ?? s.default}`).join("\n")}\n; typed:`;
const grids = {
    default: { rows: 9, cols: 129, file: baseFile({ Level: 1, Size: 0 }) },
    large: { rows: layout.maxRows, cols: layout.rowSlots, file: baseFile({ Size: 2, Level: 0, [tileKey]: 500 }) },
};

// ---- Sequences -------------------------------------------------------------------

const fieldKeys = ["digit", "digit", "digit", "digit", "digit", "digit", "-", "Backspace", "Backspace", "selectAll", "Tab"];
function makeSequence(random, grid) {
    const slow = random.next() < 0.1;
    const delay = () => (slow ? random.int(201) : 0);
    const segments = [];
    for (let n = 1 + random.int(3); n > 0; --n) {
        const kind = random.next();
        if (kind < 0.55) {
            const target = random.pick([...numbers.map((k) => `key:${k}`), "host-rows", "host-cols"]);
            const keys = [];
            for (let m = 1 + random.int(12); m > 0; --m) {
                const key = random.pick(fieldKeys);
                keys.push([key === "digit" ? String(random.int(10)) : key, delay()]);
                if (key === "Tab") break;
            }
            segments.push({ target, keys });
        } else if (kind < 0.65 && switches.length > 0) {
            segments.push({ target: `switch:${random.pick(switches)}`, keys: [[" ", delay()]] });
        } else if (kind < 0.85) {
            const key = random.pick(numbers.filter((k) => !absent.has(k)));
            segments.push({ target: "line", key, text: `${key}=${random.int(2000) - 100}`, delay: delay() });
        } else {
            segments.push({ target: "comment", text: Array.from({ length: 1 + random.int(8) }, () => random.pick("abc xyz;=019")).join(""), delay: delay() });
        }
    }
    return { grid, segments };
}

const kInt32 = [-(2 ** 31), 2 ** 31 - 1];
const whole = (text, low, high) => (/^-?\d+$/.test(text) && Number(text) >= low && Number(text) <= high ? Number(text) || 0 : null);

// The model: each key's value and line (null for none), the grid, the comment.
async function runSequence(sequence) {
    const start = grids[sequence.grid];
    const model = { keys: {}, lines: {}, rows: start.rows, cols: start.cols, comment: "; typed:" };
    for (const s of schema.settings) {
        const line = start.file.split("\n").find((l) => l.startsWith(`${s.name}=`));
        model.lines[s.name] = line ?? null;
        model.keys[s.name] = line ? Number(line.slice(s.name.length + 1)) : defaults[s.name];
    }
    const opens = await page.evaluate(async (file, rows, cols) => {
        const opens = window.playground.state.opens;
        document.activeElement?.blur();
        window.playground.setGrid(rows, cols);
        window.playground.openFile(new File([file], "editing.ini"));
        return opens;
    }, start.file, start.rows, start.cols);
    await page.waitForFunction((n) => window.playground.state.opens > n, {}, opens);
    await settled();

    for (const segment of sequence.segments) {
        if (segment.target === "comment" || segment.target === "line") {
            const n = await page.evaluate((target, key) => {
                const { editor } = window.playground;
                const lines = editor.state.doc.toString().split("\n");
                const n = target === "comment" ? lines.length : lines.findIndex((l) => l.startsWith(`${key}=`)) + 1;
                window.playground.selectLine(n);
                if (target === "comment") editor.dispatch({ selection: { anchor: editor.state.doc.length } });
                return n;
            }, segment.target, segment.key);
            if (n === 0) throw new Error(`no line for ${segment.key}`);
            await page.keyboard.type(segment.text, { delay: segment.delay });
            if (segment.target === "comment") model.comment += segment.text;
            else {
                model.lines[segment.key] = segment.text;
                model.keys[segment.key] = Number(segment.text.split("=")[1]);
            }
            continue;
        }
        const selector = segment.target.startsWith("key:") || segment.target.startsWith("switch:")
            ? `#controls input[data-key="${segment.target.split(":")[1]}"]` : `#${segment.target}`;
        // A field is entered afresh, as a click elsewhere and back would.
        const shown = await page.$eval(selector, (input) => {
            document.activeElement?.blur();
            input.focus();
            if (input.type === "text") input.setSelectionRange(input.value.length, input.value.length);
            return { text: input.value, checked: input.checked };
        }, selector);
        if (segment.target.startsWith("switch:")) {
            const key = segment.target.split(":")[1];
            await page.keyboard.press(" ", { delay: segment.keys[0][1] });
            model.keys[key] = shown.checked ? 0 : 1;
            model.lines[key] = `${key}=${model.keys[key]}`;
            continue;
        }
        const isHost = !segment.target.startsWith("key:");
        const key = segment.target.split(":")[1];
        const range = segment.target === "host-rows" ? [0, layout.maxRows] : segment.target === "host-cols" ? [0, layout.rowSlots] : kInt32;
        const begin = isHost ? model[segment.target.slice(5)] : { value: model.keys[key], line: model.lines[key] };
        let text = shown.text;
        let selected = false;
        for (const [k, wait] of segment.keys) {
            const before = text;
            if (k === "selectAll") {
                await page.keyboard.down("Control");
                await page.keyboard.press("a");
                await page.keyboard.up("Control");
                selected = text.length > 0;
            } else if (k === "Backspace") {
                await page.keyboard.press("Backspace");
                text = selected ? "" : text.slice(0, -1);
                selected = false;
            } else if (k === "Tab") {
                await page.keyboard.press("Tab");
            } else {
                await page.keyboard.press(k);
                text = selected ? k : text + k;
                selected = false;
            }
            if (wait > 0) await new Promise((r) => setTimeout(r, wait));
            if (k === "Tab") break;
            // The page hears of a keystroke that changed the text.
            if (text === before) continue;
            const value = whole(text, ...range);
            if (isHost) model[segment.target.slice(5)] = value ?? begin;
            else if (value !== null) {
                model.keys[key] = value;
                model.lines[key] = `${key}=${value}`;
            } else {
                model.keys[key] = begin.value;
                model.lines[key] = begin.line;
            }
        }
    }
    await page.evaluate(() => document.activeElement?.blur());
    await settled();

    const seen = await page.evaluate(() => {
        const p = window.playground;
        const fields = {};
        for (const input of document.querySelectorAll("#controls input")) fields[input.dataset.key] = input.type === "checkbox" ? (input.checked ? 1 : 0) : input.value;
        const keys = Object.fromEntries(Object.entries(p.state.explanation.keys).map(([k, v]) => [k, { value: v.value, line: v.line }]));
        return {
            text: p.editor.state.doc.toString(), bytes: new TextDecoder("latin1").decode(p.state.file.bytes), keys, fields,
            rows: p.state.hostRows, cols: p.state.hostCols,
            rowsField: document.getElementById("host-rows").value, colsField: document.getElementById("host-cols").value,
        };
    });
    const problems = [];
    const lines = seen.text.split("\n");
    if (seen.bytes !== seen.text) problems.push("the file's bytes are not the editor's text");
    if (lines.at(-1) !== model.comment) problems.push(`the comment line is ${JSON.stringify(lines.at(-1))}, typed ${JSON.stringify(model.comment)}`);
    for (const s of schema.settings) {
        const k = seen.keys[s.name];
        if (k.value !== model.keys[s.name]) problems.push(`the module reads ${s.name}=${k.value}, the model ${model.keys[s.name]}`);
        const line = k.line ? lines[k.line - 1] : null;
        if (line !== model.lines[s.name]) problems.push(`${s.name}'s line is ${JSON.stringify(line)}, the model's ${JSON.stringify(model.lines[s.name])}`);
        const field = s.kind === "boolean" ? model.keys[s.name] : String(model.keys[s.name]);
        if (seen.fields[s.name] !== field) problems.push(`the ${s.name} field shows ${JSON.stringify(seen.fields[s.name])}, the module reads ${model.keys[s.name]}`);
    }
    if (seen.rows !== model.rows || seen.rowsField !== String(model.rows)) problems.push(`RowCount is ${seen.rows} (field ${seen.rowsField}), the model's ${model.rows}`);
    if (seen.cols !== model.cols || seen.colsField !== String(model.cols)) problems.push(`ColCount is ${seen.cols} (field ${seen.colsField}), the model's ${model.cols}`);
    return problems;
}

// Typing that once lost digits or left a refused value's prefix in the file.
function knownCases() {
    const typed = (target, text, wait = 0, first = []) => ({ target, keys: [...first, ...[...text].map((k) => [k, wait])] });
    const all = [["selectAll", 0]];
    const count = numbers.find((k) => /Count$/.test(k) && !absent.has(k)) ?? numbers[1];
    const size = numbers.includes("Size") ? "Size" : numbers.at(-1);
    return [
        { grid: "default", segments: [typed(`key:${count}`, "123456789", 0, all)] },
        { grid: "default", segments: [typed(`key:${count}`, "2147483", 5, all)] },
        { grid: "large", segments: [typed(`key:${count}`, "4567", 150, all)] },
        { grid: "default", segments: [typed("host-rows", "5000", 0, all)] },
        { grid: "default", segments: [typed(`key:${size}`, "99999999999", 0, all)] },
        { grid: "default", segments: [typed(`key:${numbers[0]}`, "12", 0, all), typed(`key:${numbers[0]}`, "99999999999", 0, all)] },
        { grid: "large", segments: [typed(`key:${count}`, "9", 0), { target: "line", key: count, text: `${count}=3`, delay: 0 }] },
    ];
}

// ---- The run ---------------------------------------------------------------------

const t0 = Date.now();
let failed = 0;
let sequences;
if (options.replay) {
    sequences = [JSON.parse(options.replay)];
    console.log("editing.mjs: replaying one sequence");
} else {
    const random = generator(seed);
    sequences = [...knownCases(), ...Array.from({ length: sequenceCount }, (_, i) => makeSequence(random, i % 6 === 5 ? "large" : "default"))];
    console.log(`editing.mjs: ${sequenceCount} sequences from seed ${seed} (replay one with --replay JSON; a longer run with --sequences N)`);
}
for (const [i, sequence] of sequences.entries()) {
    const problems = await runSequence(sequence);
    if (problems.length > 0) {
        ++failed;
        console.error(`editing.mjs: FAILED: sequence ${i} at the ${sequence.grid} grid:\n  ${problems.join("\n  ")}\n  --replay '${JSON.stringify(sequence)}'`);
        if (failed >= 3) break;
    }
}
if (pageErrors.length > 0) {
    ++failed;
    console.error(`editing.mjs: FAILED: errors on the page:\n  ${pageErrors.join("\n  ")}`);
}
await browser.close();
rmSync(work, { recursive: true, force: true });
const seconds = ((Date.now() - t0) / 1000).toFixed(1);
if (failed > 0) {
    console.error(`editing.mjs: ${failed} failure(s) (seed ${seed})`);
    process.exit(1);
}
console.log(`editing.mjs: ${sequences.length} sequences agree with the model (${seconds} s)`);
