// The playground's address, links and file switches tell the truth, through
// real navigation in Debian's chromium, headless: a reload opens exactly what
// was on the screen; the address bar names the file shown or nothing; a link
// pasted into an open page opens, with its messages, and Back returns to the
// file it replaced; a file switch resets every field, the focused one too.
//
//   node web/test/links.mjs PLAYGROUND_DIR
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { deflateRawSync, inflateRawSync } from "node:zlib";
import { launchChromium } from "./chromium.mjs";

const [dir] = process.argv.slice(2);
if (!dir) {
    console.error("usage: node web/test/links.mjs PLAYGROUND_DIR");
    process.exit(2);
}
const pageUrl = pathToFileURL(join(resolve(dir), "index.html")).href;
const work = mkdtempSync(join(tmpdir(), "playground-links-"));
const browser = await launchChromium(work);
const failures = [];
function check(ok, what, detail = "") {
    if (ok) return;
    failures.push(what);
    console.error(`links.mjs: FAILED: ${what}${detail ? `\n  ${detail}` : ""}`);
}
async function finish(code) {
    await browser.close().catch(() => {});
    rmSync(work, { recursive: true, force: true });
    process.exit(code);
}
process.on("unhandledRejection", async (e) => {
    console.error("links.mjs:", e);
    await finish(1);
});

const page = await browser.newPage();
await page.setViewport({ width: 1400, height: 900 });
const errors = [];
page.on("pageerror", (e) => errors.push(e.message));
const started = () => page.waitForFunction(() => window.playground && window.playground.state.runs > 0, { timeout: 30000 });
const settled = async () => {
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    await page.waitForFunction(() => window.playground.idle(), { timeout: 60000, polling: 10 });
};
// What the page shows: the editor's text, the fields, the address bar's
// fragment and the message.
const shown = () => page.evaluate(() => ({
    text: window.playground.editor.state.doc.toString(),
    path: window.playground.state.path,
    hash: location.hash,
    message: document.getElementById("message").textContent,
    fields: Object.fromEntries([...document.querySelectorAll("#controls input[type=text]")].map((i) => [i.dataset.key, i.value])),
    reads: Object.fromEntries(Object.entries(window.playground.state.explanation?.keys ?? {}).map(([k, v]) => [k, String(v.value)])),
}));
const link = (text, name = "linked.ini", rows = 9, cols = 129) =>
    `${pageUrl}#${new URLSearchParams({ name, rows, cols })}&bytes=${deflateRawSync(Buffer.from(text, "latin1")).toString("base64url")}`;
// The fragment's file, as the page would open it.
const linkText = (hash) => {
    const params = new URLSearchParams(hash.slice(1));
    return params.has("bytes") ? { name: params.get("name"), text: inflateRawSync(Buffer.from(params.get("bytes"), "base64url")).toString("latin1") } : null;
};
async function typeAtEnd(text) {
    await page.click(".cm-content");
    await page.evaluate(() => {
        const { editor } = window.playground;
        editor.dispatch({ selection: { anchor: editor.state.doc.length } });
    });
    await page.keyboard.type(text);
    await settled();
}
const examples = async () => page.$$eval("#examples option", (o) => o.filter((x) => x.value !== "current").map((x) => [x.value, x.textContent]));

await page.goto(pageUrl);
await started();
await settled();
const menu = await examples();

// ---- Copy link, an edit, a reload -----------------------------------------------
{
    await page.select("#examples", menu[1][0]);
    await settled();
    await page.click("#copy-link");
    await page.waitForFunction(() => location.hash.includes("bytes="));
    await typeAtEnd("\n; two lines\n; added after the link");
    const before = await shown();
    const named = linkText(before.hash);
    check(named === null || named.text === before.text, "after Copy link and an edit, the address bar names the file shown or nothing",
        JSON.stringify({ hash: before.hash.slice(0, 80), named: named?.text.slice(-40) }));
    await page.reload();
    await started();
    await settled();
    const after = await shown();
    check(after.text === before.text, "a reload after Copy link and an edit opens the edited file", JSON.stringify(after.text.slice(-60)));
    const stored = await page.evaluate(() => localStorage.getItem("boxes-playground"));
    check(stored !== null && Buffer.from(JSON.parse(stored).bytes, "base64url").toString("latin1") === before.text,
        "the stored visit holds the edited file after the reload");
    // Choosing another example: the old link and its message go.
    await page.click("#copy-link");
    await page.waitForFunction(() => location.hash.includes("bytes=") && document.getElementById("message").textContent !== "");
    await page.select("#examples", menu[0][0]);
    await settled();
    const switched = await shown();
    const now = linkText(switched.hash);
    check(now === null || now.text === switched.text, "after a file switch, the address bar names the file shown or nothing", switched.hash.slice(0, 80));
    check(!/link/.test(switched.message), "after a file switch, the link's message is gone", switched.message);
}

// ---- A link pasted into the open page ---------------------------------------
{
    const before = await shown();
    const text = "[Setup]\n; a pasted link\nBoxes0Count=2\nLevel=2\n";
    await page.goto(link(text, "pasted.ini"));
    await page.waitForFunction((t) => window.playground.editor.state.doc.toString() === t, { timeout: 10000 }, text).catch(() => {});
    await settled();
    const opened = await shown();
    check(opened.text === text && opened.path === "pasted.ini", "a link pasted into an open page opens its file", JSON.stringify(opened.text.slice(0, 60)));
    await page.goBack();
    await page.waitForFunction((t) => window.playground.editor.state.doc.toString() === t, { timeout: 10000 }, before.text).catch(() => {});
    await settled();
    check((await shown()).text === before.text, "Back returns to the file the link replaced");
    await page.goForward();
    await page.waitForFunction((t) => window.playground.editor.state.doc.toString() === t, { timeout: 10000 }, text).catch(() => {});
    await settled();
    check((await shown()).text === text, "Forward opens the link's file again");
    // A link whose file inflates past 1 MB says so, as at the start.
    const big = `${pageUrl}#name=big.ini&bytes=${deflateRawSync(Buffer.alloc(3 << 20, 0x3b)).toString("base64url")}`;
    await page.goto(big);
    await page.waitForFunction(() => /cannot be opened/.test(document.getElementById("message").textContent), { timeout: 10000 }).catch(() => {});
    const refused = await shown();
    check(/The link cannot be opened: the link's file is larger than 1 MB/.test(refused.message), "a link past 1 MB opened in an open page says so", refused.message);
    check(refused.text === text, "a refused link leaves the file shown");
    const named = linkText(refused.hash);
    check(named === null || named.text === refused.text, "after a refused link, the address bar names the file shown or nothing", refused.hash.slice(0, 60));
}

// ---- A file switch resets every field, the focused one too --------------------
{
    await page.select("#examples", menu[0][0]);
    await settled();
    const key = "Boxes3Count";
    await page.click(`#controls input[data-key="${key}"]`, { clickCount: 3 });
    await page.keyboard.type("12");
    await settled();
    // Another example while the field keeps its focus.
    await page.select("#examples", menu[1][0]);
    await settled();
    const after = await shown();
    check(await page.evaluate((k) => document.activeElement?.dataset.key === k, key), "the field keeps its focus through the switch");
    check(after.fields[key] === after.reads[key], "a file switch resets the focused field to the new file", JSON.stringify({ field: after.fields[key], reads: after.reads[key] }));
    await page.keyboard.press("Backspace");
    await page.keyboard.type("7");
    await page.evaluate(() => document.activeElement?.blur());
    await settled();
    const typed = await shown();
    const expected = `${after.reads[key].slice(0, -1)}7`;
    check(typed.reads[key] === String(Number(expected)), "a keystroke before the switch never reaches the new file",
        JSON.stringify({ reads: typed.reads[key], expected }));
}

check(errors.length === 0, "no error on the page", errors.join("\n  "));
if (failures.length > 0) {
    console.error(`links.mjs: ${failures.length} check(s) failed`);
    await finish(1);
}
console.log("links.mjs: the address, the links and the file switches pass");
await finish(0);
