// The playground in a real browser: Debian's chromium, headless, driven by
// puppeteer-core, opens index.html from file:// and uses the page as a person
// would. Every fact it checks comes from gridhost on the settings file the
// page hands out. It also prints, as figures and not as pass or fail, the
// longest task on the page's thread while typing and while large files open.
//
//   node web/test/browser.mjs PLAYGROUND_DIR BUILD_DIR [SCREENSHOT_DIR]
//
// BUILD_DIR is a Linux build (gridhost, boxes.so, boxes_hostile_cases). The
// pictures (playground.png, playground-phone.png, playground-dark.png) go to
// out/ and, when given, to SCREENSHOT_DIR.
import { execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import { randomBytes } from "node:crypto";
import { appendFileSync, closeSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, readdirSync, rmSync, truncateSync, writeFileSync, writeSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { isDeepStrictEqual } from "node:util";
import { createDeflateRaw, deflateRawSync } from "node:zlib";
import { chromium, launchChromium } from "./chromium.mjs";
import { explanationLines, oneSpaced } from "./explain-words.mjs";

const validator = createRequire(import.meta.url)("gltf-validator");

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const [playgroundDir, buildDir, screenshotDir] = process.argv.slice(2).map((p) => resolve(p));
if (!playgroundDir || !buildDir) {
    console.error("usage: node web/test/browser.mjs PLAYGROUND_DIR BUILD_DIR [SCREENSHOT_DIR]");
    process.exit(2);
}
const pageUrl = pathToFileURL(join(playgroundDir, "index.html")).href;

const work = mkdtempSync(join(tmpdir(), "playground-browser-"));
const downloads = join(work, "downloads");
mkdirSync(downloads);
let browser = null;
const failures = [];
const t0 = Date.now();
const progress = (what) => process.env.BROWSER_PROGRESS && console.error(`[${((Date.now() - t0) / 1000).toFixed(1)} s] ${what}`);
function check(ok, what, detail = "") {
    if (ok) return;
    failures.push(what);
    console.error(`browser.mjs: FAILED: ${what}${detail ? `\n  ${detail}` : ""}`);
}
async function finish(code) {
    if (browser) await browser.close().catch(() => {});
    rmSync(work, { recursive: true, force: true });
    process.exit(code);
}
process.on("unhandledRejection", async (e) => {
    console.error("browser.mjs:", e);
    await finish(1);
});

// gridhost on a settings file, run where the file is so that it names the
// file as the page does: its JSON document, its OBJ text, and the text of
// its --explain.
function gridhost(settingsFile, { rows = 9, cols = 129 } = {}) {
    const dir = dirname(settingsFile);
    const obj = join(dir, "gridhost.obj");
    const gltf = join(dir, "gridhost.glb");
    const args = ["--rows", String(rows), "--cols", String(cols), join(buildDir, "boxes.so"), basename(settingsFile)];
    const json = execFileSync(join(buildDir, "gridhost"), ["--json", "--obj", obj, "--gltf", gltf, ...args], { cwd: dir, encoding: "utf8" });
    const text = execFileSync(join(buildDir, "gridhost"), ["--explain", ...args], { cwd: dir, encoding: "utf8" });
    return { doc: JSON.parse(json), obj: readFileSync(obj, "utf8"), glb: readFileSync(gltf), text };
}

// The file a click on a download button saves, once it is complete.
async function downloaded(page, button, name) {
    const path = join(downloads, name);
    rmSync(path, { force: true });
    await page.click(button);
    for (let i = 0; i < 400; ++i) {
        if (existsSync(path) && !readdirSync(downloads).some((f) => f.endsWith(".crdownload"))) return readFileSync(path);
        await new Promise((r) => setTimeout(r, 25));
    }
    throw new Error(`no download ${name} from ${button}`);
}

// Bytes kept under the page's name for them, in a folder of their own.
function keep(bytes, folder, name) {
    mkdirSync(join(work, folder), { recursive: true });
    writeFileSync(join(work, folder, name), bytes);
    return join(work, folder, name);
}

// Waits for the page to have run the module on what it has now, and drawn it.
async function settled(page, timeout = 30000) {
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    await page.waitForFunction(() => window.playground.idle(), { timeout, polling: 10 });
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}
const pageState = (page) =>
    page.evaluate(() => {
        const p = window.playground;
        return { text: p.editor.state.doc.toString(), triangles: p.view.triangles, explanation: p.state.explanation,
            summary: p.state.summary, path: p.state.path, runs: p.state.runs, hostRows: p.state.hostRows, hostCols: p.state.hostCols,
            shownExplanation: document.getElementById("explanation").innerText, shownSummary: document.getElementById("summary").innerText };
    });

// The page's explanation and figures against gridhost's document.
function compareWithGridhost(state, host, what) {
    for (const member of ["file", "keys", "warnings", "layout"]) {
        check(isDeepStrictEqual(state.explanation[member], host.doc[member]), `${what}: the explanation's "${member}" is gridhost's`,
            `page ${JSON.stringify(state.explanation[member])}\n  gridhost ${JSON.stringify(host.doc[member])}`);
    }
    for (const member of ["grid", "faces", "bounds"]) {
        check(isDeepStrictEqual(state.summary[member], host.doc[member]), `${what}: the summary's "${member}" is gridhost's`,
            `page ${JSON.stringify(state.summary[member])}, gridhost ${JSON.stringify(host.doc[member])}`);
    }
    check(state.triangles === 2 * host.doc.faces.with_area, `${what}: triangles drawn are twice gridhost's faces with area`,
        `${state.triangles} triangles, ${host.doc.faces.with_area} faces`);
    // The page says, whole, every sentence gridhost's --explain says.
    const { settings, lines } = explanationLines(host.text);
    const shown = oneSpaced(state.shownExplanation);
    const unsaid = lines.filter((line) => !shown.includes(line));
    check(lines.length > 0 && unsaid.length === 0, `${what}: the page's explanation says every line of gridhost --explain's`,
        `not on the page: ${JSON.stringify(unsaid.slice(0, 5))}\n  page: ${JSON.stringify(shown.slice(0, 2000))}`);
    check(oneSpaced(state.shownSummary).includes(settings), `${what}: the page's summary has gridhost's settings line`,
        `${JSON.stringify(settings)} in ${JSON.stringify(state.shownSummary)}`);
}

async function selectAll(page) {
    await page.keyboard.down("Control");
    await page.keyboard.press("a");
    await page.keyboard.up("Control");
}

async function setField(page, selector, text) {
    await page.click(selector, { clickCount: 3 });
    await selectAll(page);
    if (text === "") await page.keyboard.press("Backspace");
    else await page.keyboard.type(text);
}

// Opens a file from disk through the page's file chooser.
async function upload(page, path, timeout = 30000) {
    const opens = await page.evaluate(() => window.playground.state.opens);
    await (await page.$("#open-file")).uploadFile(path);
    await page.waitForFunction((n) => window.playground.state.opens > n, { timeout }, opens);
    await settled(page, timeout);
}

// The longest task on the page's thread while `action` runs, from the long
// task timing the page collects (tasks of 50 ms or more).
async function longestTask(page, action) {
    await page.evaluate(() => (window.longTasks.length = 0));
    const t0 = Date.now();
    await action();
    const longest = await page.evaluate(() => Math.max(0, ...window.longTasks));
    return { longest, seconds: (Date.now() - t0) / 1000 };
}
const taskText = ({ longest }) => (longest > 0 ? `${Math.round(longest)} ms` : "under 50 ms (no long task)");

browser = await launchChromium(work);
const page = await browser.newPage();
await page.setViewport({ width: 1400, height: 900 });
await page.evaluateOnNewDocument(() => {
    window.longTasks = [];
    new PerformanceObserver((list) => list.getEntries().forEach((e) => window.longTasks.push(e.duration))).observe({ type: "longtask" });
});
const session = await page.createCDPSession();
await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
const consoleErrors = [];
page.on("console", (m) => m.type() === "error" && consoleErrors.push(m.text()));
page.on("pageerror", (e) => consoleErrors.push(e.message));
// Nothing may leave the page but its own file.
const requests = [];
page.on("request", (r) => !r.url().startsWith("file://") && !r.url().startsWith("data:") && !r.url().startsWith("blob:") && requests.push(r.url()));

async function load() {
    await page.goto(pageUrl);
    await page.waitForFunction(() => window.playground && window.playground.state.runs > 0, { timeout: 15000 });
    await settled(page);
}
await load();

// Controls from the module's schema: one per key, in the table's order, a
// check box for each Boolean key and a field for each other.
const schema = await page.evaluate(() => window.playground.state.schema);
const controls = await page.$$eval("#controls input", (inputs) => inputs.map((i) => [i.dataset.key, i.type]));
const expectedControls = schema.settings.map((s) => [s.name, s.kind === "boolean" ? "checkbox" : "text"]);
check(isDeepStrictEqual(controls, expectedControls), "the controls are the schema's keys and kinds",
    `page ${JSON.stringify(controls)}\n  schema ${JSON.stringify(expectedControls)}`);
// One name for the page: the tab's title is the heading, module name and all.
const names = await page.evaluate(() => ({ title: document.title, heading: document.querySelector("h1").textContent }));
check(names.title === names.heading && names.heading === `${await page.evaluate(() => window.playground.state.name)} playground`,
    "the tab's title is the page's heading", JSON.stringify(names));
const menu = await page.$$eval("#examples option", (options) => options.filter((o) => o.value !== "current").map((o) => o.textContent));
// The menu's first entry says where the file came from.
const source = (p = page) => p.$eval("#examples", (select) => select.selectedOptions[0]?.textContent);
check(await source() === "example: all-kinds-smooth.ini", "the menu shows the first example's name", await source());
const examples = readdirSync(join(root, "examples")).filter((n) => n.endsWith(".ini"));
check(menu.length === examples.length && examples.every((e) => menu.includes(e)), "the menu offers every example", JSON.stringify(menu));

progress('Typing settings: a misspelt key');
// Typing settings: a misspelt key and a repeated one give two warnings.
const typed = "[Setup]\nBoxes0Count=1\nBoxes1Count=1\nBoxes2Count=1\nBoxe3Count=2\nLevel=2\nCrystallized=0\nSize=0\nLevel=3\n";
await page.click(".cm-content");
await selectAll(page);
await page.keyboard.press("Backspace");
await page.keyboard.type(typed);
await settled(page);
let state = await pageState(page);
check(state.text === typed, "the editor holds the typed text", JSON.stringify(state.text));
check(await source() === "example: all-kinds-smooth.ini (edited)", "the menu marks an edited file", await source());
const settingsBytes = await downloaded(page, "#download-settings", state.path);
check(settingsBytes.toString("latin1") === typed, "the settings file downloaded is the typed text, byte for byte");
let host = gridhost(join(downloads, state.path));
compareWithGridhost(state, host, "typed settings");
const objBytes = await downloaded(page, "#download-obj", state.path.replace(/\.[^.]*$/, "") + ".obj");
check(objBytes.toString("utf8") === host.obj, "the OBJ downloaded is gridhost --obj's for the same settings");
const json = JSON.parse(await downloaded(page, "#download-json", state.path.replace(/\.[^.]*$/, "") + ".json"));
for (const member of ["name", "host_grid", "kind", "grid", "faces", "bounds", "file", "keys", "warnings", "layout"]) {
    check(isDeepStrictEqual(json[member], host.doc[member]), `the JSON downloaded has gridhost's "${member}"`,
        `page ${JSON.stringify(json[member])}\n  gridhost ${JSON.stringify(host.doc[member])}`);
}
const glb = await downloaded(page, "#download-glb", state.path.replace(/\.[^.]*$/, "") + ".glb");
const glbReport = await validator.validateBytes(new Uint8Array(glb), { uri: "typed.glb", maxIssues: 20 });
check(glbReport.issues.numErrors + glbReport.issues.numWarnings === 0 && glbReport.info.totalTriangleCount === 2 * host.doc.faces.with_area,
    "the glTF downloaded is valid, with two triangles for each of gridhost's faces with area", JSON.stringify({ issues: glbReport.issues, info: glbReport.info }));
check(glb.equals(host.glb), "the glTF downloaded is gridhost --gltf's for the same settings, byte for byte", `${glb.length} and ${host.glb.length} bytes`);
check(state.explanation.warnings.length === 2, "two warnings for the typed text", JSON.stringify(state.explanation.warnings));
const diagnostics = await page.$$eval(".cm-lintRange-warning", (ranges) => ranges.length);
check(diagnostics >= 2, "the warnings are marked in the editor", `${diagnostics} marks`);

// A click on a warning selects its line in the editor.
const warning = state.explanation.warnings.find((w) => w.kind === "misspelt-key");
await page.click(`#warnings li[data-line="${warning.line}"] button.line`);
const selected = await page.evaluate(() => {
    const { editor } = window.playground;
    const range = editor.state.selection.main;
    return { text: editor.state.sliceDoc(range.from, range.to), focused: editor.hasFocus };
});
check(selected.focused && selected.text === typed.split("\n")[warning.line - 1], "a click on a warning selects its line",
    JSON.stringify(selected));

// The canvas shows the surface: many pixels unlike the background.
const drawnPixels = () => page.evaluate(async () => {
    const { data: pixels } = await window.playground.view.pixels();
    const [r, g, b] = pixels;
    let differing = 0;
    const colours = new Set();
    for (let i = 0; i < pixels.length; i += 4) {
        if (Math.abs(pixels[i] - r) + Math.abs(pixels[i + 1] - g) + Math.abs(pixels[i + 2] - b) > 30) ++differing;
        colours.add((pixels[i] >> 4) * 256 + (pixels[i + 1] >> 4) * 16 + (pixels[i + 2] >> 4));
    }
    return { fraction: differing / (pixels.length / 4), colours: colours.size, background: [r, g, b] };
});
const drawn = await drawnPixels();
check(drawn.fraction > 0.02 && drawn.colours > 4, "the canvas is not blank", JSON.stringify(drawn));
// A drag on the view orbits it: the view's worker gets the page's pointer.
{
    const box = await (await page.$("#view")).boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + 120, box.y + box.height / 2 + 30, { steps: 6 });
    await page.mouse.up();
    await settled(page);
    const orbited = await drawnPixels();
    check(Math.abs(orbited.fraction - drawn.fraction) > 0.001, "a drag orbits the view", `${drawn.fraction} -> ${orbited.fraction}`);
    await page.click("#fit");
}

progress('A control rewrites the text');
// A control rewrites the text and the view: Boxes3Count is absent (only a
// misspelling of it is there), so its line goes into [Setup].
const before = state;
await setField(page, '#controls input[data-key="Boxes3Count"]', "5");
await settled(page);
state = await pageState(page);
check(state.text.split("\n")[1] === "Boxes3Count=5", "the control adds its key's line to [Setup]", JSON.stringify(state.text));
check(state.triangles !== before.triangles && state.explanation.keys.Boxes3Count.value === 5, "the view follows the control",
    `${before.triangles} -> ${state.triangles} triangles`);
await setField(page, '#controls input[data-key="Level"]', "1");
await settled(page);
state = await pageState(page);
check(state.text.split("\n")[6] === "Level=1", "the control rewrites its key's line", JSON.stringify(state.text));
const afterControls = keep(await downloaded(page, "#download-settings", state.path), "after-controls", state.path);
compareWithGridhost(state, gridhost(afterControls), "after the controls");

// A control shows what the module reads, and refuses what is no whole number.
const control = (key) => page.$eval(`#controls input[data-key="${key}"]`, (i) =>
    ({ value: i.value, invalid: i.getAttribute("aria-invalid"), note: document.getElementById(`${i.id}-note`).textContent }));
const levelText = state.text;
// An entry is pasted whole: typed, "2.5" would pass through "2".
const paste = (selector, text) => page.$eval(selector, (input, value) => {
    input.focus();
    input.value = value;
    input.dispatchEvent(new Event("input", { bubbles: true }));
}, text);
for (const entry of ["1e3", "", "-", "2.5", "99999999999"]) {
    await paste('#controls input[data-key="Level"]', entry);
    await settled(page);
    const shown = await control("Level");
    const words = entry === "99999999999" ? /out of range: at most 2147483647/ : /not a whole number/;
    check(shown.invalid === "true" && words.test(shown.note) && (await pageState(page)).text === levelText,
        `an entry of ${JSON.stringify(entry)} is marked and leaves the file unchanged`, JSON.stringify(shown));
}
await page.click(".cm-content");
await page.evaluate((line) => window.playground.selectLine(line), 7);
await page.keyboard.type("Level=1e3");
await settled(page);
const reads = await control("Level");
// The module's integer read takes "1e3" as no number: the control shows the
// default it reads instead, and says why.
check(reads.value === "2" && /1e3/.test(reads.note) && reads.invalid !== "true", "1e3 in the file shows as the default the module reads, and says so",
    JSON.stringify(reads));
await page.evaluate((line) => window.playground.selectLine(line), 7);
await page.keyboard.type("Level=1");
await settled(page);

progress("The host's grid fields refuse");
// The host's grid fields refuse what the host cannot take, visibly.
for (const [field, entry, words] of [["#host-cols", "999", /out of range: at most 257/], ["#host-cols", "-5", /out of range: at least 0/],
    ["#host-rows", "5000", /out of range: at most 4096/], ["#host-rows", "x", /not a whole number/]]) {
    await paste(field, entry);
    await settled(page);
    const shown = await page.$eval(field, (i) => ({ invalid: i.getAttribute("aria-invalid"), note: document.getElementById("host-note").textContent }));
    state = await pageState(page);
    check(shown.invalid === "true" && words.test(shown.note) && state.hostRows === 9 && state.hostCols === 129,
        `${field} refuses ${entry}`, JSON.stringify({ shown, rows: state.hostRows, cols: state.hostCols }));
}

// The picture of the page: the surface framed, the misspelt key selected.
await page.click("#fit");
await page.evaluate((line) => window.playground.selectLine(line), warning.line + 1);
await settled(page);
const shots = join(root, "out");
mkdirSync(shots, { recursive: true });
await page.screenshot({ path: join(shots, "playground.png") });

// The host's grid, for a Size that keeps it.
await setField(page, '#controls input[data-key="Size"]', "2");
await setField(page, "#host-rows", "20");
await setField(page, "#host-cols", "257");
await settled(page);
state = await pageState(page);
const hostGrid = keep(await downloaded(page, "#download-settings", state.path), "host-grid", state.path);
compareWithGridhost(state, gridhost(hostGrid, { rows: 20, cols: 257 }), "the host's grid");

progress('Figures: the longest task');
// Figures: the longest task on the page's thread while typing at the
// default grid and at 4096 x 257, and how long a keystroke takes to be drawn.
async function typingFigures(rows, cols) {
    await setField(page, "#host-rows", String(rows));
    await setField(page, "#host-cols", String(cols));
    await settled(page);
    await page.evaluate(() => {
        const { editor } = window.playground;
        editor.dispatch({ selection: { anchor: editor.state.doc.length } });
        editor.focus();
        window.playground.keystrokes.length = 0;
    });
    const task = await longestTask(page, async () => {
        await page.keyboard.type("; typed to time the page\n", { delay: 30 });
        await settled(page);
    });
    const drawnIn = await page.evaluate(() => window.playground.keystrokes.map((k) => k.drawn).filter((d) => d > 0).sort((a, b) => a - b));
    const median = drawnIn[drawnIn.length >> 1] ?? NaN;
    return { task, median };
}
const figures = [];
const typingDefault = await typingFigures(9, 129);
figures.push(["typing at the default grid", `${taskText(typingDefault.task)}; keystroke to redraw, median ${typingDefault.median.toFixed(1)} ms`]);
const typingLarge = await typingFigures(4096, 257);
figures.push(["typing at 4096 x 257", `${taskText(typingLarge.task)}; keystroke to redraw, median ${typingLarge.median.toFixed(1)} ms`]);
await setField(page, "#host-rows", "9");
await setField(page, "#host-cols", "129");
await settled(page);

progress('A file from disk is read');
// A file from disk is read as its raw bytes: UTF-16LE with its mark and CR LF.
const utf16 = join(work, "utf16.ini");
copyFileSync(join(root, "fuzz/corpus/utf16.ini"), utf16);
await upload(page, utf16);
state = await pageState(page);
check(state.explanation.file.encoding === "utf-16le", "a UTF-16LE file reads as UTF-16LE");
const loaded = await downloaded(page, "#download-settings", "utf16.ini");
check(loaded.equals(readFileSync(utf16)), "the file loaded is handed out byte for byte");
compareWithGridhost(state, gridhost(utf16), "a UTF-16LE file");

// A file dropped on the page, with a UTF-8 mark, as its raw bytes.
const marked = join(work, "dropped", "utf8-mark.ini");
mkdirSync(dirname(marked));
copyFileSync(join(root, "fuzz/corpus/utf8-mark.ini"), marked);
const opensBefore = await page.evaluate(() => window.playground.state.opens);
await page.evaluate((base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const data = new DataTransfer();
    data.items.add(new File([bytes], "utf8-mark.ini"));
    document.getElementById("view").dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));
}, readFileSync(marked).toString("base64"));
await page.waitForFunction((n) => window.playground.state.opens > n, {}, opensBefore);
await settled(page);
state = await pageState(page);
check(state.explanation.file.mark === "utf-8", "a dropped file keeps its UTF-8 mark", JSON.stringify(state.explanation.file));
check((await downloaded(page, "#download-settings", "utf8-mark.ini")).equals(readFileSync(marked)),
    "the file dropped is handed out byte for byte");
compareWithGridhost(state, gridhost(marked), "a dropped file with a UTF-8 mark");

progress('An edit touches only its own line');
// An edit touches only its own line: for every file of the hostile table and
// UTF-16LE files with an odd last byte, lone surrogates, NULs and mixed line
// ends, a control changes Level, and the file handed out differs from the
// original only in Level's line (or, where there was none, by that line, or
// by a [Setup] section at the end).
const linesOf = (bytes) => {
    const wide = bytes.length >= 2 && bytes[0] === 0xff && bytes[1] === 0xfe;
    const step = wide ? 2 : 1;
    const unit = (i) => (wide ? bytes[i] | ((bytes[i + 1] ?? 0) << 8) : bytes[i]);
    const lines = [];
    let start = wide ? 2 : 0;
    if (wide) lines.push({ text: "mark", bytes: bytes.subarray(0, 2) });
    for (let i = start; i < bytes.length; i += step) {
        const u = unit(i);
        if (u !== 10 && u !== 13) continue;
        if (u === 13 && unit(i + step) === 10 && i + step < bytes.length) i += step;
        lines.push({ bytes: bytes.subarray(start, i + step) });
        start = i + step;
    }
    lines.push({ bytes: bytes.subarray(start) });
    // An odd last byte is one more unit, as the reader takes it.
    const text = (b) => (wide ? Buffer.concat([b, Buffer.alloc(b.length % 2)]).toString("utf16le") : Buffer.from(b).toString("latin1"));
    return lines.map((l) => ({ bytes: l.bytes, text: text(l.bytes) }));
};
function onlyKeyLineDiffers(original, edited, entry) {
    const a = linesOf(original);
    const b = linesOf(edited);
    let p = 0;
    while (p < a.length && p < b.length && Buffer.compare(a[p].bytes, b[p].bytes) === 0) ++p;
    let s = 0;
    while (s < a.length - p && s < b.length - p && Buffer.compare(a[a.length - 1 - s].bytes, b[b.length - 1 - s].bytes) === 0) ++s;
    const removed = a.slice(p, a.length - s);
    const added = b.slice(p, b.length - s).map((l) => l.text.replace(/[\r\n]+$/, ""));
    if (removed.length === 0 && added.length === 1) return added[0] === entry;
    if (removed.length === 1 && added.length === 1) return added[0] === entry;
    // A section at the end: the last line takes a line end, then the section.
    const last = removed.map((l) => l.text);
    return removed.length <= 1 && (last.length === 0 || added[0] === last[0]) &&
        added.slice(last.length).join("\n").replace(/\n$/, "") === `[Setup]\n${entry}`;
}
const hostileDir = join(work, "hostile");
mkdirSync(hostileDir);
execFileSync(join(buildDir, "boxes_hostile_cases"), [hostileDir], { stdio: ["ignore", "ignore", "inherit"] });
const editCases = readdirSync(hostileDir).filter((n) => n.endsWith(".ini")).map((n) => join(hostileDir, n));
const utf16Case = (name, text, ...tail) => {
    const path = join(work, "utf16-cases", name);
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, "utf16le"), Buffer.from(tail)]));
    return path;
};
editCases.push(
    utf16Case("odd-last-byte.ini", "[Setup]\r\nSize=0\r\nLevel=", 0x33),
    utf16Case("lone-surrogates.ini", "; \ud800 \udc00\n[Setup]\nLevel=1\n\ud800"),
    utf16Case("nuls-and-line-ends.ini", "[Setup]\rA=\0\0\nLevel=1\r\nSize=1\n\0"),
    utf16Case("mark-in-text.ini", "\ufeff[Setup]\r\nBoxes0Count=1"),
    utf16Case("no-setup.ini", "[Other]\r\nLevel=1", 0x41),
);
let editsChecked = 0;
for (const file of editCases) {
    await upload(page, file);
    const before = await page.$eval('#controls input[data-key="Level"]', (i) => i.value);
    const level = before === "4" ? "5" : "4";
    await setField(page, '#controls input[data-key="Level"]', level);
    await settled(page);
    const out = await downloaded(page, "#download-settings", basename(file));
    const original = readFileSync(file);
    check(onlyKeyLineDiffers(original, out, `Level=${level}`), `${basename(file)}: a control's edit changes only its key's line`,
        `${original.length} -> ${out.length} bytes`);
    const after = await pageState(page);
    check(after.explanation.keys.Level.value === Number(level), `${basename(file)}: the module reads the control's Level`,
        JSON.stringify(after.explanation.keys.Level));
    ++editsChecked;
}

progress('A link holds the file');
// A link holds the file's exact bytes: a UTF-16LE file with an odd last
// byte, opened from the link in a fresh tab.
await upload(page, join(work, "utf16-cases", "odd-last-byte.ini"));
await page.click("#copy-link");
await page.waitForFunction(() => location.hash.includes("bytes="));
const link = await page.evaluate(() => location.href);
const linked = await browser.newPage();
await linked.goto(link);
await linked.waitForFunction(() => window.playground && window.playground.state.runs > 0 && window.playground.idle());
const linkedBytes = Buffer.from(await linked.evaluate(() => Array.from(window.playground.state.file.bytes)));
check(linkedBytes.equals(readFileSync(join(work, "utf16-cases", "odd-last-byte.ini"))), "a link restores the file's exact bytes",
    `${linkedBytes.length} bytes`);
check(await source(linked) === "link: odd-last-byte.ini", "the menu shows a file from a link", await source(linked));
await linked.close();
// A file too large for a link says so.
const big = join(work, "big", "random.ini");
mkdirSync(dirname(big));
writeFileSync(big, randomBytes(200000));
await upload(page, big);
await page.click("#copy-link");
await page.waitForFunction(() => /too large for a link/.test(document.getElementById("message").textContent));

progress("Links and stored state are untrusted");
// A link is untrusted input: one that inflates past the editable limit, a
// gigabyte in 1.4 MB of link, stops at the limit; a damaged one says what is
// wrong with it. The page opens what it would have opened without it.
async function zerosDeflated(size) {
    const chunks = [];
    const stream = createDeflateRaw({ level: 9 });
    stream.on("data", (c) => chunks.push(c));
    const zeros = Buffer.alloc(1 << 20);
    for (let left = size; left > 0; left -= zeros.length) {
        if (!stream.write(left >= zeros.length ? zeros : zeros.subarray(0, left))) await new Promise((r) => stream.once("drain", r));
    }
    await new Promise((r) => {
        stream.on("end", r);
        stream.end();
    });
    return Buffer.concat(chunks);
}
const base64url = (bytes) => Buffer.from(bytes).toString("base64url");
const goodPacked = base64url(deflateRawSync(Buffer.from("[Setup]\nLevel=2\n")));
// The browser itself takes many seconds to navigate to a link of a
// megabyte, so the longest are handed to the page as it reads a link.
const linkCases = [
    ["a link whose file inflates to 1 GB", `name=a.ini&bytes=${base64url(await zerosDeflated(2 ** 30))}`, /the link's file is larger than 1 MB/],
    ["a link whose file is one byte over 1 MB", `name=a.ini&bytes=${base64url(await zerosDeflated((1 << 20) + 1))}`, /the link's file is larger than 1 MB/],
    ["a link whose bytes are not base64url", "name=a.ini&bytes=@@not+base64", /not base64url/],
    ["a link cut short", `name=a.ini&bytes=${base64url(deflateRawSync(randomBytes(3000))).slice(0, 2000)}`, /do not inflate/],
    ["a link with rows that are no number", `name=a.ini&rows=abc&bytes=${goodPacked}`, /rows, "abc", are not a whole number/],
    ["a link with too many columns", `name=a.ini&cols=999&bytes=${goodPacked}`, /columns, "999", are not a whole number from 0 to 257/],
    ["a link with a name of 300 characters", `name=${"n".repeat(300)}&bytes=${goodPacked}`, /name is empty or longer than 255/],
];
for (const [what, fragment, words] of linkCases) {
    const before = await page.evaluate(() => window.playground.state.opens);
    const opened = await page.evaluate(async (hash) => {
        const started = performance.now();
        const opened = await window.playground.openLink(hash);
        return { opened, ms: performance.now() - started };
    }, `#${fragment}`);
    const seen = await page.evaluate(() => ({ message: document.getElementById("message").textContent, opens: window.playground.state.opens }));
    if (what.includes("1 GB")) figures.push(["a 1 GB link is refused", `in ${opened.ms.toFixed(0)} ms`]);
    check(words.test(seen.message) && !opened.opened && seen.opens === before, `${what} is refused, and says why`, JSON.stringify({ ...seen, ...opened }));
}
{
    // The limit itself opens; and a damaged link, opened as a person opens
    // it, leaves the page working.
    const opened = await page.evaluate((hash) => window.playground.openLink(hash), `#name=a.ini&bytes=${base64url(await zerosDeflated(1 << 20))}`);
    await settled(page);
    const seen = await page.evaluate(() => ({ path: window.playground.state.path, size: window.playground.state.file?.bytes.length }));
    check(opened && seen.path === "a.ini" && seen.size === 1 << 20, "a link whose file is 1 MB opens", JSON.stringify(seen));
    const tab = await browser.newPage();
    const errors = [];
    tab.on("pageerror", (e) => errors.push(e.message));
    await tab.goto(`${pageUrl}#name=a.ini&bytes=${base64url(deflateRawSync(randomBytes(3000))).slice(0, 2000)}`);
    await tab.waitForFunction(() => window.playground && window.playground.state.runs > 0 && window.playground.idle(), { timeout: 30000 });
    const shown = await tab.evaluate(() => ({ message: document.getElementById("message").textContent, path: window.playground.state.path }));
    check(/^The link cannot be opened: the link's bytes do not inflate/.test(shown.message) && shown.path !== "" && errors.length === 0,
        "a damaged link, opened, says what is wrong and opens the page", JSON.stringify({ ...shown, errors }));
    await tab.close();
}

// Stored state is untrusted too: each field is checked, and a bad one is
// left out with a note, while the good ones are used.
const goodStored = base64url(Buffer.from("[Setup]\nLevel=2\n"));
const storedCases = [
    ["a stored name that is a number", JSON.stringify({ name: 42, bytes: goodStored, rows: 12, cols: 129 }), /name \(not a text/, { path: "settings.ini", rows: 12 }],
    ["stored rows that are a text", JSON.stringify({ name: "kept.ini", bytes: goodStored, rows: "12", cols: 100 }), /rows \(not a whole number/, { path: "kept.ini", rows: 9, cols: 100 }],
    ["stored columns past the limit", JSON.stringify({ name: "kept.ini", bytes: goodStored, rows: 12, cols: 1e9 }), /cols \(not a whole number/, { path: "kept.ini", rows: 12, cols: 129 }],
    ["stored bytes that are not base64url", JSON.stringify({ name: "kept.ini", bytes: "!!", rows: 12 }), /bytes \(not base64url/, { path: "all-kinds-smooth.ini", rows: 12 }],
    ["stored bytes over 1 MB", JSON.stringify({ name: "kept.ini", bytes: base64url(Buffer.alloc((1 << 20) + 1, 0x20)) }), /bytes \(not base64url text of at most 1 MB/, { path: "all-kinds-smooth.ini" }],
    ["stored state that is not JSON", "{not json", /not the page's record of a visit/, { path: "all-kinds-smooth.ini", rows: 9 }],
    ["stored state that is a list", "[1, 2]", /not the page's record of a visit/, { path: "all-kinds-smooth.ini", rows: 9 }],
];
for (const [what, stored, words, expected] of storedCases) {
    // The last page goes first, and its save still waiting on a timer with
    // it; the stored text is then put in place before the next page's own
    // scripts run, so that nothing the page writes can come between.
    await page.goto("about:blank");
    const { identifier } = await page.evaluateOnNewDocument((key, value) => {
        if (location.protocol === "file:") localStorage.setItem(key, value);
    }, "boxes-playground", stored);
    await load();
    await page.removeScriptToEvaluateOnNewDocument(identifier);
    const seen = await page.evaluate(() => ({ message: document.getElementById("message").textContent, path: window.playground.state.path,
        rows: window.playground.state.hostRows, cols: window.playground.state.hostCols }));
    const same = Object.entries(expected).every(([k, v]) => seen[k] === v);
    check(words.test(seen.message) && same, `${what} is left out with a note`, JSON.stringify(seen));
    // The downloads that name the file still work.
    const stemName = seen.path.replace(/\.[^.]*$/, "");
    const doc = JSON.parse(await downloaded(page, "#download-json", `${stemName}.json`));
    check(doc.name !== undefined && doc.file.path === seen.path, `${what}: the JSON downloads`, JSON.stringify(doc.file));
}
await page.click("#reset");
await settled(page);

progress('The last file and grid come back');
// The last file and grid come back on the next visit; Reset returns to the
// example.
await upload(page, utf16);
await setField(page, "#host-rows", "12");
await settled(page);
await new Promise((r) => setTimeout(r, 500));
await page.goto("about:blank");
await load();
state = await pageState(page);
check(state.path === "utf16.ini" && state.hostRows === 12, "the last file and grid come back", `${state.path} ${state.hostRows}`);
check(await source() === "last visit: utf16.ini", "the menu shows the last visit's file", await source());
await page.click("#reset");
await settled(page);
state = await pageState(page);
check(state.path === "all-kinds-smooth.ini" && state.hostRows === 9,
    "Reset returns to the example", `${state.path} ${state.hostRows}`);
await page.select("#examples", "1");
await settled(page);
state = await pageState(page);
check(state.path === menu[1] && await source() === `example: ${menu[1]}`, "the menu opens an example", state.path);
{
    // Choosing the example a file came from opens it again, edits and all.
    const fresh = state.text;
    await page.evaluate(() => window.playground.selectLine(1));
    await page.keyboard.type("; an edit");
    await settled(page);
    check(await source() === `example: ${menu[1]} (edited)`, "an edited example is marked", await source());
    await page.select("#examples", "1");
    await settled(page);
    check((await pageState(page)).text === fresh && await source() === `example: ${menu[1]}`, "choosing the same example opens it again", await source());
}

progress('A file that cannot be read');
// A file that cannot be read gives a message: chromium refuses to read a
// chosen file that changed on disk since it was chosen.
const changing = join(work, "changing", "changing.ini");
mkdirSync(dirname(changing));
writeFileSync(changing, "[Setup]\nLevel=1\n");
await upload(page, changing);
appendFileSync(changing, "Size=0\n");
await page.evaluate(() => window.playground.openFile(window.playground.lastFile()));
await page.waitForFunction(() => /cannot be read/.test(document.getElementById("message").textContent), { timeout: 10000 });

progress('Large files:');
// Large files: the editor shows the start of the file, read-only, and the
// module reads all of it from disk, a block at a time.
const twenty = join(work, "large", "twenty.ini");
mkdirSync(dirname(twenty));
{
    const line = "; a comment line that pads the file to twenty megabytes of text, as a log might\n";
    const fd = openSync(twenty, "w");
    writeSync(fd, "[Setup]\nLevel=1\nSize=0\nBoxes0Count=2\n");
    const block = Buffer.from(line.repeat(Math.ceil(65536 / line.length)));
    for (let n = 0; n < (20 << 20) / block.length; ++n) writeSync(fd, block);
    writeSync(fd, "[Setup]\nLevel=3\n");
    closeSync(fd);
}
const twentyTask = await longestTask(page, () => upload(page, twenty, 120000));
state = await pageState(page);
check(state.explanation.keys.Level.value === 1 && state.explanation.keys.Boxes0Count.value === 2, "a 20 MB file reads as the module reads it",
    JSON.stringify(state.explanation.keys.Level));
const readOnly = await page.evaluate(() => window.playground.editor.state.readOnly && !document.getElementById("editor-note").hidden);
check(readOnly, "a large file shows read-only, with a note");
check(await source() === "file: twenty.ini", "the menu shows a file from disk", await source());
{
    // A line link past the lines the editor shows moves its window there;
    // a line past the file's end says so.
    const far = state.explanation.warnings.find((w) => w.kind === "repeated-section" && w.line > 100000);
    const farText = far.line;
    await page.click(`#warnings li[data-line="${far.line}"] button.line`);
    await page.waitForFunction(() => window.playground.state.disk.first > 1, { timeout: 60000 });
    const moved = await page.evaluate(() => {
        const { editor } = window.playground;
        const range = editor.state.selection.main;
        const gutter = [...document.querySelectorAll(".cm-lineNumbers .cm-gutterElement")].map((e) => e.textContent);
        return { text: editor.state.sliceDoc(range.from, range.to), first: window.playground.state.disk.first, gutter,
            message: document.getElementById("message").textContent, note: document.getElementById("editor-note").textContent };
    });
    check(moved.text === "[Setup]" && moved.first === farText - 10 && moved.gutter.includes(String(far.line)) && moved.message === "" &&
        new RegExp(`from line ${(farText - 10).toLocaleString("en")}, read-only`).test(moved.note),
        "a line link past the editor's window moves the window there", JSON.stringify({ ...moved, gutter: moved.gutter.slice(0, 3) }));
    await page.evaluate(() => window.playground.selectLine(1));
    await page.waitForFunction(() => window.playground.state.disk.first === 1, { timeout: 60000 });
    await page.evaluate(() => window.playground.selectLine(99999999));
    await page.waitForFunction(() => /there is no line 99,999,999|ends before line 99,999,999/.test(document.getElementById("message").textContent), { timeout: 60000 });
}
compareWithGridhost(state, gridhost(twenty), "a 20 MB file");
figures.push(["a 20 MB file opens", `${taskText(twentyTask)}; ${twentyTask.seconds.toFixed(1)} s to the explanation`]);

const huge = join(work, "large", "huge.ini");
writeFileSync(huge, "[Setup]\nLevel=0\nBoxes3Count=1\n");
truncateSync(huge, 2 ** 31);
// While the run reads it, the page shows how far it has come.
let sawProgress = "";
const watching = page.waitForFunction(() => !document.getElementById("progress").hidden && document.getElementById("progress-text").textContent,
    { timeout: 300000, polling: 50 }).then((h) => h.jsonValue()).then((text) => (sawProgress = text)).catch(() => {});
const hugeTask = await longestTask(page, () => upload(page, huge, 300000));
await watching;
check(/^Reading huge\.ini for the (run|explanation): [\d,]+ MB of 2,048 MB$/.test(sawProgress), "a large file's reading shows its progress", sawProgress);
check(await page.$eval("#progress", (p) => p.hidden), "the progress goes once the run is over");
state = await pageState(page);
check(state.explanation.keys.Level.value === 0 && state.explanation.keys.Boxes3Count.value === 1, "a 2 GiB file opens and reads",
    JSON.stringify(state.explanation.keys));
figures.push(["a 2 GiB file opens", `${taskText(hugeTask)}; ${hugeTask.seconds.toFixed(1)} s to the explanation`]);
await page.click("#reset");
await settled(page);

progress("The view shows what the module wrote");
// The view shows what the module wrote: the quads' edges, on by default, so
// that the stepped form differs from the smooth one; a note for a scene
// without faces; and framing that follows a surface that grows, until the
// camera is moved by hand.
async function openText(text, name) {
    const opens = await page.evaluate(() => window.playground.state.opens);
    await page.evaluate((t, n) => window.playground.openFile(new File([t], n)), text, name);
    await page.waitForFunction((n) => window.playground.state.opens > n, {}, opens);
    await settled(page);
}
const viewPixels = () => page.evaluate(async () => Array.from((await window.playground.view.pixels()).data));
const differing = (a, b) => {
    let n = 0;
    for (let i = 0; i < a.length; i += 4) if (Math.abs(a[i] - b[i]) + Math.abs(a[i + 1] - b[i + 1]) + Math.abs(a[i + 2] - b[i + 2]) > 30) ++n;
    return n / (a.length / 4);
};
{
    check(await page.$eval("#edges", (box) => box.checked), "the Edges toggle is on by default");
    const smoothIndex = menu.indexOf("all-kinds-smooth.ini");
    const steppedIndex = menu.indexOf("all-kinds-stepped.ini");
    await page.select("#examples", String(smoothIndex));
    await settled(page);
    const smooth = await viewPixels();
    await page.select("#examples", String(steppedIndex));
    await settled(page);
    const stepped = await viewPixels();
    // Measured against the scene's own pixels (those not the background's),
    // since the framing leaves room around the scene for its labels.
    let scene = 0;
    for (let i = 0; i < smooth.length; i += 4) {
        if (Math.abs(smooth[i] - smooth[0]) + Math.abs(smooth[i + 1] - smooth[1]) + Math.abs(smooth[i + 2] - smooth[2]) > 30) ++scene;
    }
    const apart = differing(smooth, stepped) / Math.max(scene / (smooth.length / 4), 1e-9);
    check(apart > 0.03, "the stepped example differs visibly from the smooth one", `${(apart * 100).toFixed(3)}% of the scene's pixels differ`);
    await page.click("#edges");
    await settled(page);
    const bare = await viewPixels();
    check(differing(stepped, bare) > 0.001, "the Edges toggle takes the edges away", `${(differing(stepped, bare) * 100).toFixed(3)}%`);
    await page.click("#edges");
    await settled(page);

    await openText("[Setup]\nSize=0\n", "empty scene.ini");
    const note = await page.$eval("#view-note", (p) => ({ hidden: p.hidden, text: p.textContent, shown: p.checkVisibility() }));
    check(!note.hidden && note.shown && note.text === "no faces with area", "an empty scene says there are no faces with area", JSON.stringify(note));

    // A scene that grows is framed again; once the camera is dragged, it
    // is left as it is, until Fit view.
    const fits = () => page.evaluate(() => window.playground.view.fits);
    const control = '#controls input[data-key="Boxes0Count"]';
    await setField(page, control, "1");
    await settled(page);
    check(await page.$eval("#view-note", (p) => p.hidden), "the note goes once there are faces");
    let before = await fits();
    await setField(page, '#controls input[data-key="Boxes3Count"]', "3");
    await settled(page);
    check((await fits()) > before, "a surface that grows is framed again", `${before} -> ${await fits()} fits`);
    const box = await (await page.$("#view")).boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + 80, box.y + box.height / 2 + 20, { steps: 4 });
    await page.mouse.up();
    before = await fits();
    await setField(page, '#controls input[data-key="Boxes2Count"]', "4");
    await settled(page);
    check((await fits()) === before, "once the camera is moved by hand, a grown surface is not framed", `${before} -> ${await fits()} fits`);
    await page.click("#fit");
    await settled(page);
    before = await fits();
    await setField(page, '#controls input[data-key="Boxes1Count"]', "4");
    await setField(page, '#controls input[data-key="Level"]', "3");
    await settled(page);
    check((await fits()) > before, "after Fit view, a grown surface is framed again", `${before} -> ${await fits()} fits`);
}
await page.click("#reset");
await settled(page);

progress('Any screen:');
// A large value, which once broke the table's words.
await setField(page, '#controls input[data-key="Boxes0Count"]', "99999999");
await page.click("#fit");
await settled(page);
// Any screen: no sideways scroll from 360 px up, and no WCAG 2.1 A or AA
// violation that axe-core finds, light and dark, desktop and phone.
const axeSource = readFileSync(join(root, "web/node_modules/axe-core/axe.min.js"), "utf8");
const kScreens = [["desktop", { width: 1400, height: 900 }], ["laptop", { width: 800, height: 600 }],
    ["phone", { width: 390, height: 844, isMobile: true, hasTouch: true }], ["narrow phone", { width: 360, height: 740, isMobile: true, hasTouch: true }]];
for (const scheme of ["light", "dark"]) {
    await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
    for (const [screen, viewport] of kScreens) {
        await page.setViewport(viewport);
        await settled(page);
        const width = await page.evaluate(() => ({ scroll: document.documentElement.scrollWidth, inner: window.innerWidth }));
        check(width.scroll <= width.inner, `${screen}, ${scheme}: no sideways scroll`, JSON.stringify(width));
        if (await page.evaluate(() => typeof window.axe === "undefined")) await page.evaluate(axeSource);
        const result = await page.evaluate(() => window.axe.run(document, { runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"] } }));
        check(result.violations.length === 0, `${screen}, ${scheme}: axe-core finds no WCAG 2.1 A or AA violation`,
            result.violations.map((v) => `${v.id}: ${v.nodes.slice(0, 3).map((n) => n.target.join(" ")).join(", ")}`).join("\n  "));
        // The layout: no word of a table is broken; the summary wraps
        // rather than being cut; what belongs together in the header wraps
        // together; on a phone the view comes right after the controls; a
        // touch screen has no drop hint.
        const layout = await page.evaluate(() => {
            const broken = [];
            for (const cell of document.querySelectorAll("#explanation td, #explanation th")) {
                const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
                for (let node = walker.nextNode(); node; node = walker.nextNode()) {
                    for (const match of node.textContent.matchAll(/\S+/g)) {
                        const range = document.createRange();
                        range.setStart(node, match.index);
                        range.setEnd(node, match.index + match[0].length);
                        const rows = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
                        if (rows.size > 1) broken.push(match[0]);
                    }
                }
            }
            const summary = document.getElementById("summary");
            const split = [...document.querySelectorAll("header .keep")].filter((group) =>
                new Set([...group.children].map((c) => Math.round(c.getBoundingClientRect().top))).size > 1).map((g) => g.textContent.trim());
            const top = (id) => document.getElementById(id).getBoundingClientRect().top;
            return { broken, summaryCut: summary.scrollWidth > summary.clientWidth + 1, split,
                order: ["left", "middle", "text"].map(top), hint: getComputedStyle(document.getElementById("drop-hint")).display };
        });
        check(layout.broken.length === 0, `${screen}, ${scheme}: no word of a table is broken`, layout.broken.slice(0, 10).join(", "));
        check(!layout.summaryCut, `${screen}, ${scheme}: the summary wraps`);
        check(layout.split.length === 0, `${screen}, ${scheme}: the header's groups wrap whole`, layout.split.join(" | "));
        const touch = Boolean(viewport.hasTouch);
        check((layout.hint === "none") === touch, `${screen}, ${scheme}: the drop hint shows only without a touch screen`, layout.hint);
        if (viewport.width <= 700) {
            check(layout.order[0] < layout.order[1] && layout.order[1] < layout.order[2], `${screen}, ${scheme}: the view comes right after the controls`,
                JSON.stringify(layout.order));
        }
        const view = await page.$eval("#view", (c) => ({ width: c.clientWidth, height: c.clientHeight }));
        check(view.width >= 300 && view.height >= 250, `${screen}, ${scheme}: the view keeps a usable size`, JSON.stringify(view));
    }
    if (scheme === "dark") {
        await page.setViewport(kScreens[0][1]);
        await page.click("#fit");
        await settled(page);
        const background = (await drawnPixels()).background;
        check(background.every((c) => c < 80), "the view is dark in the dark scheme", JSON.stringify(background));
        await page.screenshot({ path: join(shots, "playground-dark.png") });
    }
    if (scheme === "light") {
        await page.setViewport(kScreens[2][1]);
        await page.click("#fit");
        await page.evaluate(() => window.scrollTo(0, 0));
        await settled(page);
        await page.screenshot({ path: join(shots, "playground-phone.png") });
    }
}
if (screenshotDir) {
    for (const name of ["playground.png", "playground-phone.png", "playground-dark.png"]) copyFileSync(join(shots, name), join(screenshotDir, name));
}

check(consoleErrors.length === 0, "no error reaches the console", consoleErrors.join("\n  "));
check(requests.length === 0, "the page asks the network for nothing", requests.join("\n  "));
console.log("browser.mjs: the longest task on the page's thread (a figure, not a check):");
for (const [what, figure] of figures) console.log(`  ${what.padEnd(28)} ${figure}`);
if (failures.length > 0) {
    console.error(`browser.mjs: ${failures.length} check(s) failed`);
    await finish(1);
}
console.log(`browser.mjs: the page passes in ${chromium} (${((Date.now() - t0) / 1000).toFixed(1)} s; ${editsChecked} files edited by a control); pictures in ${shots}`);
await finish(0);
