// The playground in a real browser: Debian's chromium, headless, driven by
// puppeteer-core, opens index.html from file:// and uses the page as a person
// would. Every fact it checks comes from gridhost on the settings file the
// page hands out.
//
//   node web/test/browser.mjs PLAYGROUND_DIR BUILD_DIR [SCREENSHOT...]
//
// BUILD_DIR is a Linux build (gridhost, boxes.so). The screenshot goes to
// out/playground.png and to each SCREENSHOT path given.
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { isDeepStrictEqual } from "node:util";
import puppeteer from "puppeteer-core";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const [playgroundDir, buildDir, ...screenshots] = process.argv.slice(2).map((p) => resolve(p));
if (!playgroundDir || !buildDir) {
    console.error("usage: node web/test/browser.mjs PLAYGROUND_DIR BUILD_DIR [SCREENSHOT...]");
    process.exit(2);
}
const chromium = process.env.CHROMIUM ?? "/usr/bin/chromium";

const work = mkdtempSync(join(tmpdir(), "playground-browser-"));
const downloads = join(work, "downloads");
mkdirSync(downloads);
let browser = null;
const failures = [];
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
// file as the page does: its JSON document, and its OBJ text.
function gridhost(settingsFile, { rows = 9, cols = 129 } = {}) {
    const dir = dirname(settingsFile);
    const obj = join(dir, "gridhost.obj");
    const json = execFileSync(join(buildDir, "gridhost"),
        ["--json", "--rows", String(rows), "--cols", String(cols), "--obj", obj, join(buildDir, "boxes.so"), settingsFile.slice(dir.length + 1)],
        { cwd: dir, encoding: "utf8" });
    return { doc: JSON.parse(json), obj: readFileSync(obj, "utf8") };
}

// The file a click on a download button saves, once it is complete.
async function downloaded(page, button, name) {
    const path = join(downloads, name);
    rmSync(path, { force: true });
    await page.click(button);
    for (let i = 0; i < 200; ++i) {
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

// Waits for the page to have run the module on what it has now.
const settled = (page) =>
    page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(done)))));
const pageState = (page) =>
    page.evaluate(() => {
        const p = window.playground;
        return { text: document.getElementById("text").value, triangles: p.view.triangles, explanation: p.state.explanation,
            summary: p.state.summary, path: p.state.path, runs: p.state.runs };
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
}

const t0 = Date.now();
browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    userDataDir: join(work, "profile"),
    args: ["--no-sandbox", "--enable-unsafe-swiftshader", "--disable-background-networking", "--disable-component-update",
        "--disable-sync", "--no-first-run", "--window-size=1400,900"],
});
const page = await browser.newPage();
await page.setViewport({ width: 1400, height: 900 });
const session = await page.createCDPSession();
await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
const consoleErrors = [];
page.on("console", (m) => m.type() === "error" && consoleErrors.push(m.text()));
page.on("pageerror", (e) => consoleErrors.push(e.message));
// Nothing may leave the page but its own file.
const requests = [];
page.on("request", (r) => !r.url().startsWith("file://") && !r.url().startsWith("data:") && !r.url().startsWith("blob:") && requests.push(r.url()));

await page.goto(pathToFileURL(join(playgroundDir, "index.html")).href);
await page.waitForFunction(() => window.playground && window.playground.state.runs > 0, { timeout: 15000 });

// Typing settings: a misspelt key and a repeated one give two warnings.
const typed = "[Setup]\nBoxes0Count=1\nBoxes1Count=1\nBoxes2Count=1\nBoxe3Count=2\nLevel=2\nCrystallized=0\nSize=0\nLevel=3\n";
await page.click("#text");
await page.keyboard.down("Control");
await page.keyboard.press("a");
await page.keyboard.up("Control");
await page.keyboard.press("Backspace");
await page.keyboard.type(typed);
await settled(page);
let state = await pageState(page);
check(state.text === typed, "the editor holds the typed text");
const settingsBytes = await downloaded(page, "#download-settings", state.path);
check(settingsBytes.toString("latin1") === typed, "the settings file downloaded is the typed text, byte for byte");
let host = gridhost(join(downloads, state.path));
compareWithGridhost(state, host, "typed settings");
const objBytes = await downloaded(page, "#download-obj", state.path.replace(/\.[^.]*$/, "") + ".obj");
check(objBytes.toString("utf8") === host.obj, "the OBJ downloaded is gridhost --obj's for the same settings");
check(state.explanation.warnings.length === 2, "two warnings for the typed text", JSON.stringify(state.explanation.warnings));

// A click on a warning selects its line in the editor.
const warning = state.explanation.warnings.find((w) => w.kind === "misspelt-key");
await page.click(`#warnings li[data-line="${warning.line}"] a.line`);
const selected = await page.evaluate(() => {
    const t = document.getElementById("text");
    return { text: t.value.slice(t.selectionStart, t.selectionEnd), focused: document.activeElement === t };
});
check(selected.focused && selected.text === typed.split("\n")[warning.line - 1], "a click on a warning selects its line",
    JSON.stringify(selected));

// The canvas shows the surface: many pixels unlike the background.
const drawn = await page.evaluate(() => {
    const canvas = document.getElementById("view");
    const copy = document.createElement("canvas");
    copy.width = canvas.width;
    copy.height = canvas.height;
    const context = copy.getContext("2d");
    context.drawImage(canvas, 0, 0);
    const pixels = context.getImageData(0, 0, copy.width, copy.height).data;
    const [r, g, b] = pixels;
    let differing = 0;
    const colours = new Set();
    for (let i = 0; i < pixels.length; i += 4) {
        if (Math.abs(pixels[i] - r) + Math.abs(pixels[i + 1] - g) + Math.abs(pixels[i + 2] - b) > 30) ++differing;
        colours.add((pixels[i] >> 4) * 256 + (pixels[i + 1] >> 4) * 16 + (pixels[i + 2] >> 4));
    }
    return { fraction: differing / (pixels.length / 4), colours: colours.size };
});
check(drawn.fraction > 0.02 && drawn.colours > 8, "the canvas is not blank", JSON.stringify(drawn));

// A control rewrites the text and the view: Boxes3Count is absent (only a
// misspelling of it is there), so its line goes into [Setup].
const before = state;
await page.click('#controls input[data-key="Boxes3Count"]', { clickCount: 3 });
await page.keyboard.type("5");
await settled(page);
state = await pageState(page);
check(state.text.split("\n")[1] === "Boxes3Count=5", "the control adds its key's line to [Setup]", JSON.stringify(state.text));
check(state.triangles !== before.triangles && state.explanation.keys.Boxes3Count.value === 5, "the view follows the control",
    `${before.triangles} -> ${state.triangles} triangles`);
await page.click('#controls input[data-key="Level"]', { clickCount: 3 });
await page.keyboard.type("1");
await settled(page);
state = await pageState(page);
check(state.text.split("\n")[6] === "Level=1", "the control rewrites its key's line", JSON.stringify(state.text));
const afterControls = keep(await downloaded(page, "#download-settings", state.path), "after-controls", state.path);
compareWithGridhost(state, gridhost(afterControls), "after the controls");

// The picture of the page: the surface framed, the misspelt key selected.
await page.click("#fit");
await page.evaluate((line) => window.playground.selectLine(line), warning.line + 1);
await settled(page);
const shot = join(root, "out", "playground.png");
mkdirSync(dirname(shot), { recursive: true });
await page.screenshot({ path: shot });
for (const extra of screenshots) copyFileSync(shot, extra);

// The host's grid, for a Size that keeps it.
await page.click('#controls input[data-key="Size"]', { clickCount: 3 });
await page.keyboard.type("2");
await page.click("#host-rows", { clickCount: 3 });
await page.keyboard.type("20");
await page.click("#host-cols", { clickCount: 3 });
await page.keyboard.type("999");
await settled(page);
state = await pageState(page);
const hostCols = await page.$eval("#host-cols", (e) => e.value);
check(hostCols === "257", "ColCount is capped at 257", hostCols);
const hostGrid = keep(await downloaded(page, "#download-settings", state.path), "host-grid", state.path);
compareWithGridhost(state, gridhost(hostGrid, { rows: 20, cols: 257 }), "the host's grid");

// A file from disk is read as its raw bytes: UTF-16LE with its mark and CR LF.
await page.click("#host-rows", { clickCount: 3 });
await page.keyboard.type("9");
await page.click("#host-cols", { clickCount: 3 });
await page.keyboard.type("129");
const utf16 = join(work, "utf16.ini");
copyFileSync(join(root, "fuzz/corpus/utf16.ini"), utf16);
const chooser = await page.$("#open-file");
await chooser.uploadFile(utf16);
await page.waitForFunction(() => window.playground.state.path === "utf16.ini");
await settled(page);
state = await pageState(page);
check(state.explanation.file.encoding === "utf-16le", "a UTF-16LE file reads as UTF-16LE");
const loaded = await downloaded(page, "#download-settings", "utf16.ini");
check(loaded.equals(readFileSync(utf16)), "the file loaded is handed out byte for byte");
compareWithGridhost(state, gridhost(utf16), "a UTF-16LE file");

// A file dropped on the page, with a UTF-8 mark, as its raw bytes.
const marked = join(work, "dropped", "utf8-mark.ini");
mkdirSync(dirname(marked));
copyFileSync(join(root, "fuzz/corpus/utf8-mark.ini"), marked);
await page.evaluate((base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const data = new DataTransfer();
    data.items.add(new File([bytes], "utf8-mark.ini"));
    document.getElementById("view").dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));
}, readFileSync(marked).toString("base64"));
await page.waitForFunction(() => window.playground.state.path === "utf8-mark.ini");
await settled(page);
state = await pageState(page);
check(state.explanation.file.mark === "utf-8", "a dropped file keeps its UTF-8 mark", JSON.stringify(state.explanation.file));
check((await downloaded(page, "#download-settings", "utf8-mark.ini")).equals(readFileSync(marked)),
    "the file dropped is handed out byte for byte");
compareWithGridhost(state, gridhost(marked), "a dropped file with a UTF-8 mark");


check(consoleErrors.length === 0, "no error reaches the console", consoleErrors.join("\n  "));
check(requests.length === 0, "the page asks the network for nothing", requests.join("\n  "));
if (failures.length > 0) {
    console.error(`browser.mjs: ${failures.length} check(s) failed`);
    await finish(1);
}
console.log(`browser.mjs: the page passes in ${chromium} (${((Date.now() - t0) / 1000).toFixed(1)} s); screenshot ${shot}`);
await finish(0);
