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
// Between the typing come the page's own events: a file switch of every kind
// (an example, Open, a drop, Reset), a link opened by navigation, a reload,
// Back and Forward, Copy link, and a second tab that writes the stored
// visit. After each, the editor, the fields (the focused one too), the
// module's reading, the address bar and the stored visit must agree with a
// model of the tab's history: a reload shows exactly what was on the screen,
// Back the file before, and the stored visit is the last file either tab
// showed.
//
//   node web/test/editing.mjs PLAYGROUND_DIR [--seed N] [--sequences N] [--replay JSON]
//
// The default is a fixed seed and 300 sequences (a sixth of them at 4096 x
// 257 on a heavy file, most at full speed); --sequences 5000 is a longer
// run. A failing sequence is printed as JSON for --replay.
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { deflateRawSync, inflateRawSync } from "node:zlib";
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

// The examples as the page's menu offers them, and links as the page writes them.
const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const menuNames = await page.$$eval("#examples option", (o) => o.filter((x) => x.value !== "current").map((x) => x.textContent));
const exampleFiles = menuNames.map((name) => ({ name, text: readFileSync(join(root, "examples", name), "latin1") }));
void readdirSync;
const linkTo = ({ text, name, rows, cols }) => `${pageUrl}#${new URLSearchParams({ name, rows, cols })}&bytes=${deflateRawSync(Buffer.from(text, "latin1")).toString("base64url")}`;

// ---- Sequences -------------------------------------------------------------------

const fieldKeys = ["digit", "digit", "digit", "digit", "digit", "digit", "-", "Backspace", "Backspace", "selectAll", "Tab"];
function makeSequence(random, grid) {
    const slow = random.next() < 0.1;
    const delay = () => (slow ? random.int(201) : 0);
    const segments = [];
    for (let n = 1 + random.int(3); n > 0; --n) {
        // A page event before a third of the typing.
        if (random.next() < 0.35) segments.push(pageEvent(random));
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
    if (random.next() < 0.3) segments.push(pageEvent(random));
    return { grid, segments };
}
const kPageEvents = ["example", "open", "drop", "link", "reload", "reload", "back", "back", "forward", "copy", "reset", "tab2"];
function pageEvent(random) {
    const event = random.pick(kPageEvents);
    const values = Object.fromEntries(numbers.filter((k) => !absent.has(k)).map((k) => [k, random.int(4)]));
    // A link names a grid of its own, or none (the page's stays).
    const grid = random.pick(["", "default", "large"]);
    return { target: "page", event, example: random.int(exampleFiles.length), file: baseFile({ ...values, Size: 0 }), comment: `tab ${random.int(100)}`, grid };
}

const kInt32 = [-(2 ** 31), 2 ** 31 - 1];
const whole = (text, low, high) => (/^-?\d+$/.test(text) && Number(text) >= low && Number(text) <= high ? Number(text) || 0 : null);

// The model: each key's value and line (null for none), the grid, the comment.
// The model of a file: each key's value and line (null for none), as a
// file of "Key=N" lines reads; its last line, which typing extends; its grid.
function modelOf({ text, rows, cols }) {
    const model = { keys: {}, lines: {}, rows, cols, comment: text.split("\n").at(-1) };
    for (const s of schema.settings) {
        const line = text.split("\n").find((l) => l.startsWith(`${s.name}=`));
        model.lines[s.name] = line ?? null;
        model.keys[s.name] = line ? Number(line.slice(s.name.length + 1)) : defaults[s.name];
    }
    return model;
}
// The tab's history as the model has it: its entries ({text, name, rows,
// cols}) and the one shown; and the file the stored visit must hold.
// `sent`: the number of runs the page had sent when last looked at; each
// run keeps the file shown as the stored visit.
const tab = { entries: [], at: -1, stored: null, sent: -1 };
const pageSent = () => page.evaluate(() => window.playground.state.sent);
// The stored visit is this tab's file if it has run since it was last looked at.
async function noteRuns() {
    const sent = await pageSent();
    if (sent !== tab.sent) tab.stored = shownEntry();
    tab.sent = sent;
}
const shownEntry = () => tab.entries[tab.at];
function pushEntry(entry) {
    tab.entries.splice(tab.at + 1, Infinity, entry);
    tab.at = tab.entries.length - 1;
    tab.stored = entry;
}

async function runSequence(sequence) {
    const start = grids[sequence.grid];
    let model = modelOf({ text: start.file, rows: start.rows, cols: start.cols });
    // The grid is set while the last sequence's file is still shown: its
    // entry keeps that grid.
    if (shownEntry()) Object.assign(shownEntry(), { rows: start.rows, cols: start.cols });
    const opens = await page.evaluate(async (file, rows, cols) => {
        const opens = window.playground.state.opens;
        document.activeElement?.blur();
        window.playground.setGrid(rows, cols);
        window.playground.openFile(new File([file], "editing.ini"));
        return opens;
    }, start.file, start.rows, start.cols);
    await page.waitForFunction((n) => window.playground.state.opens > n, {}, opens);
    await settled();
    pushEntry({ text: start.file, name: "editing.ini", rows: start.rows, cols: start.cols });
    tab.sent = await pageSent();

    for (const segment of sequence.segments) {
        if (segment.target === "page") {
            // The file as typed so far, which the page's history keeps.
            await settled();
            const before = await page.evaluate(() => new TextDecoder("latin1").decode(window.playground.state.file.bytes));
            const lost = typingProblems(model, before);
            if (lost.length > 0) return [`before the ${segment.event}:`, ...lost];
            Object.assign(shownEntry(), { text: before, rows: model.rows, cols: model.cols });
            await noteRuns();
            const problems = await pageEventRun(segment);
            if (problems.length > 0) return problems;
            tab.sent = await pageSent();
            model = modelOf(shownEntry());
            const after = await agree(model, true, !stayed);
            if (after.length > 0) return [`after the ${segment.event}:`, ...after];
            continue;
        }
        if (segment.target === "comment" || segment.target === "line") {
            const n = await page.evaluate((target, key) => {
                const { editor } = window.playground;
                const lines = editor.state.doc.toString().split("\n");
                const n = target === "comment" ? lines.length : lines.findIndex((l) => l.startsWith(`${key}=`)) + 1;
                window.playground.selectLine(n);
                if (target === "comment") editor.dispatch({ selection: { anchor: editor.state.doc.length } });
                return n;
            }, segment.target, segment.key);
            // A file switched to may have no line for the key.
            if (n === 0) continue;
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
    Object.assign(shownEntry(), { rows: model.rows, cols: model.cols });
    const problems = await agree(model, false);
    shownEntry().text = lastText;
    await noteRuns();
    return problems;
}

// The text's key lines and last line against the model's.
function typingProblems(model, text) {
    const problems = [];
    const lines = text.split("\n");
    if (lines.at(-1) !== model.comment) problems.push(`the comment line is ${JSON.stringify(lines.at(-1))}, typed ${JSON.stringify(model.comment)}`);
    for (const s of schema.settings) {
        if (model.lines[s.name] !== null && !lines.includes(model.lines[s.name])) problems.push(`${s.name}'s line ${JSON.stringify(model.lines[s.name])} is not in the file`);
    }
    return problems;
}

// The stored visit's file, as the page keeps it; null for none.
const storedVisit = (p = page) => p.evaluate(() => {
    const text = localStorage.getItem("boxes-playground");
    if (text === null) return null;
    const kept = JSON.parse(text);
    if (!kept.bytes) return null;
    const binary = atob(kept.bytes.replace(/-/g, "+").replace(/_/g, "/"));
    return { text: binary, name: kept.name, rows: kept.rows, cols: kept.cols };
});

// Everything the page shows against the model; with `whole`, the address
// bar, the stored visit and the tab's history's file too, and the fields
// before the focus leaves them.
let lastText = "";
async function agree(model, whole, switched = false) {
    const problems = [];
    if (switched) {
        await settled();
        const focused = await page.evaluate(() => {
            const input = document.activeElement;
            return input?.closest?.("#controls") && input.type === "text" ? { key: input.dataset.key, text: input.value } : null;
        });
        if (focused && focused.text !== String(model.keys[focused.key])) problems.push(`the focused ${focused.key} field shows ${JSON.stringify(focused.text)} after the switch, the file reads ${model.keys[focused.key]}`);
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
            rows: p.state.hostRows, cols: p.state.hostCols, hash: location.hash, path: p.state.path,
            rowsField: document.getElementById("host-rows").value, colsField: document.getElementById("host-cols").value,
        };
    });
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
    lastText = seen.text;
    if (whole) {
        const entry = shownEntry();
        if (seen.text !== entry.text) problems.push(`the editor holds ${JSON.stringify(seen.text.slice(0, 80))}, the model's file ${JSON.stringify(entry.text.slice(0, 80))}`);
        if (seen.rows !== entry.rows || seen.cols !== entry.cols) problems.push(`the grid is ${seen.rows} x ${seen.cols}, the model's ${entry.rows} x ${entry.cols}`);
        const params = new URLSearchParams(seen.hash.slice(1));
        if (params.has("bytes")) {
            const named = inflateRawSync(Buffer.from(params.get("bytes"), "base64url")).toString("latin1");
            if (named !== seen.text || params.get("name") !== seen.path) problems.push(`the address bar names ${params.get("name")} ${JSON.stringify(named.slice(0, 60))}, not the file shown`);
        }
        // The visit is kept within a moment of the change.
        const want = tab.stored;
        let stored = null;
        for (let i = 0; i < 40; ++i) {
            stored = await storedVisit();
            if (stored && stored.text === want.text) break;
            await new Promise((r) => setTimeout(r, 50));
        }
        if (!stored || stored.text !== want.text) problems.push(`the stored visit holds ${JSON.stringify(stored?.text.slice(0, 60))}, the model's ${JSON.stringify(want.text.slice(0, 60))}`);
    }
    return problems;
}

// Waits for the page to show `text`, after an event that opens a file.
async function showing(text, timeout = 20000) {
    await page.waitForFunction((t) => window.playground?.state.runs > 0 && window.playground.editor.state.doc.toString() === t, { timeout, polling: 20 }, text).catch(() => {});
    await settled();
}
const started = () => page.waitForFunction(() => window.playground && window.playground.state.runs > 0, { timeout: 30000 });
let fileNumber = 0;

// One of the page's events, done as a person does it, and the model's
// history moved with it. Returns what went wrong with the doing itself.
// Whether the last event left the file shown as it was.
let stayed = false;
async function pageEventRun(segment) {
    stayed = false;
    const entry = shownEntry();
    const grid = { rows: entry.rows, cols: entry.cols };
    switch (segment.event) {
        case "example": {
            const example = exampleFiles[segment.example];
            pushEntry({ text: example.text, name: example.name, ...grid });
            await page.select("#examples", String(segment.example));
            break;
        }
        case "open":
        case "drop": {
            const name = `${segment.event}-${++fileNumber}.ini`;
            pushEntry({ text: segment.file, name, ...grid });
            if (segment.event === "open") {
                const path = join(work, name);
                writeFileSync(path, segment.file, "latin1");
                await (await page.$("#open-file")).uploadFile(path);
            } else {
                await page.evaluate((text, n) => {
                    const data = new DataTransfer();
                    data.items.add(new File([text], n));
                    document.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));
                }, segment.file, name);
            }
            break;
        }
        case "link": {
            const own = grids[segment.grid];
            const linked = { text: segment.file, name: `link-${++fileNumber}.ini`, ...(own ? { rows: own.rows, cols: own.cols } : grid) };
            pushEntry(linked);
            await page.goto(linkTo(linked));
            break;
        }
        case "reload":
            tab.stored = shownEntry();
            await page.reload();
            await started();
            break;
        case "back":
        case "forward": {
            const back = segment.event === "back";
            // The tab's first page is not the playground's: Back stops at
            // the first file.
            if (back ? tab.at === 0 : tab.at === tab.entries.length - 1) {
                stayed = true;
                return [];
            }
            tab.at += back ? -1 : 1;
            tab.stored = shownEntry();
            if (back) await page.goBack();
            else await page.goForward();
            break;
        }
        case "copy":
            stayed = true;
            await page.click("#copy-link");
            await page.waitForFunction(() => document.getElementById("message").textContent !== "", { timeout: 5000 }).catch(() => {});
            break;
        case "reset":
            pushEntry({ ...exampleFiles[0], rows: 9, cols: 129 });
            await page.click("#reset");
            break;
        case "tab2": {
            // A second tab opens the last visit, is typed into, and keeps it.
            const other = await browser.newPage();
            await other.goto(pageUrl);
            await other.waitForFunction(() => window.playground && window.playground.state.runs > 0, { timeout: 30000 });
            await other.waitForFunction(() => window.playground.idle(), { timeout: 60000, polling: 10 });
            const text = await other.evaluate((comment) => {
                const { editor } = window.playground;
                editor.dispatch({ changes: { from: editor.state.doc.length, insert: `\n; ${comment}` }, userEvent: "input.type" });
                return editor.state.doc.toString();
            }, segment.comment);
            await other.waitForFunction((t) => {
                const kept = JSON.parse(localStorage.getItem("boxes-playground") ?? "{}");
                return kept.bytes && atob(kept.bytes.replace(/-/g, "+").replace(/_/g, "/")) === t;
            }, { timeout: 30000, polling: 50 }, text).catch(() => {});
            await other.close();
            stayed = true;
            await noteRuns();
            tab.stored = { ...tab.stored, text };
            const stored = await storedVisit();
            if (stored?.text !== text) return [`the second tab's file was not kept: ${JSON.stringify(stored?.text.slice(-40))}`];
            // This tab's own file stays as it is, and a reload still shows it.
            return [];
        }
    }
    await showing(shownEntry().text);
    return [];
}

// Typing that once lost digits or left a refused value's prefix in the file,
// a field left waiting for a queued value that the editor's typing then
// dropped, and switches that once gave the file left the new file's grid
// (Reset, a link naming another grid), so that Back showed it at the wrong
// grid.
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
        { grid: "large", segments: [{ target: `key:${count}`, keys: [["0", 0], ["8", 0], ["-", 0], ["Backspace", 0]] }, { target: "line", key: count, text: `${count}=1876`, delay: 0 }] },
        { grid: "large", segments: [{ target: "page", event: "reset" }, { target: "page", event: "back" }] },
        { grid: "large", segments: [{ target: "page", event: "link", file: baseFile({ Size: 0 }), grid: "default" }, { target: "page", event: "back" }, { target: "page", event: "forward" }] },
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
    if (i > 0 && i % 100 === 0) console.log(`editing.mjs: ${i} sequences run, ${failed} failed (${((Date.now() - t0) / 1000).toFixed(0)} s)`);
    let problems;
    try {
        problems = await runSequence(sequence);
    } catch (e) {
        // The page lost: say so, and start it afresh for the next sequence.
        problems = [`the page did not answer: ${String(e.message ?? e).split("\n")[0]}`];
        await page.goto(pageUrl).catch(() => {});
        await started().catch(() => {});
    }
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
