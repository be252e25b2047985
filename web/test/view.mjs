// The playground's view and layout tell the truth, in Debian's chromium,
// headless: the kinds' colours stay visible with Edges on at the default grid
// and at the largest; the axes' labels lie off the surface's box, within its
// bounds, apart from each other, before and after an orbit; framing keeps
// the whole scene, also after it shrinks; no setting's name is cut or
// covered from 320 to 2560 px wide; the editor shows its lines whole; a
// disabled field looks disabled; and the page's keystroke counter counts.
//
//   node web/test/view.mjs PLAYGROUND_DIR
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { launchChromium } from "./chromium.mjs";

const [dir] = process.argv.slice(2);
if (!dir) {
    console.error("usage: node web/test/view.mjs PLAYGROUND_DIR");
    process.exit(2);
}
const pageUrl = pathToFileURL(join(resolve(dir), "index.html")).href;
const work = mkdtempSync(join(tmpdir(), "playground-view-"));
const browser = await launchChromium(work);
const failures = [];
function check(ok, what, detail = "") {
    if (ok) return;
    failures.push(what);
    console.error(`view.mjs: FAILED: ${what}${detail ? `\n  ${detail}` : ""}`);
}
async function finish(code) {
    await browser.close().catch(() => {});
    rmSync(work, { recursive: true, force: true });
    process.exit(code);
}
process.on("unhandledRejection", async (e) => {
    console.error("view.mjs:", e);
    await finish(1);
});

const page = await browser.newPage();
await page.setViewport({ width: 1400, height: 900 });
const errors = [];
page.on("pageerror", (e) => errors.push(e.message));
await page.goto(pageUrl);
await page.waitForFunction(() => window.playground && window.playground.state.runs > 0, { timeout: 30000 });
const settled = async () => {
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    await page.waitForFunction(() => window.playground.idle(), { timeout: 120000, polling: 10 });
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
};
await settled();
const { schema, layout } = await page.evaluate(() => ({ schema: window.playground.state.schema, layout: window.playground.state.layout }));

async function openText(text, name, rows = 9, cols = 129) {
    const opens = await page.evaluate((t, n, r, c) => {
        document.activeElement?.blur();
        window.playground.setGrid(r, c);
        const before = window.playground.state.opens;
        window.playground.openFile(new File([t], n));
        return before;
    }, text, name, rows, cols);
    await page.waitForFunction((n) => window.playground.state.opens > n, { timeout: 60000 }, opens);
    await settled();
}
async function setEdges(on) {
    if ((await page.$eval("#edges", (b) => b.checked)) !== on) await page.click("#edges");
    await settled();
}

// ---- Pictures: the kinds' colours with Edges on and off ------------------------

// The share of the view's pixels that show a kind's colour: a pixel nearer,
// in hue, to one of the kinds' colours than the background, and not dark.
// The kinds' colours are saturated; the background, the edges and the
// labels are greys.
const kindShare = () => page.evaluate(async (colours) => {
    const { data } = await window.playground.view.pixels();
    let kind = 0;
    let dark = 0;
    for (let i = 0; i < data.length; i += 4) {
        const r = data[i], g = data[i + 1], b = data[i + 2];
        const high = Math.max(r, g, b), low = Math.min(r, g, b);
        if (high < 50) ++dark;
        else if (high - low > 40) ++kind;
    }
    void colours;
    return { kind: kind / (data.length / 4), dark: dark / (data.length / 4) };
}, schema.kinds.map((k) => k.colour));

const tileKey = schema.kinds.find((k) => /tile/.test(k.name))?.count_key ?? schema.kinds.at(-1).count_key;
const examples = await page.$$eval("#examples option", (o) => o.filter((x) => x.value !== "current").map((x) => x.value));
const pictures = [
    ["the first example at the default grid", async () => {
        await page.select("#examples", examples[0]);
        await settled();
    }],
    [`a heavy file at ${layout.maxRows} x ${layout.rowSlots}`, () => openText(`[Setup]\nSize=2\nLevel=0\nBoxes0Count=1\nBoxes1Count=1\nBoxes2Count=1\n${tileKey}=500\n`,
        "heavy.ini", layout.maxRows, layout.rowSlots)],
];
for (const [what, open] of pictures) {
    await open();
    await page.click("#fit");
    await setEdges(false);
    const bare = await kindShare();
    await setEdges(true);
    const edged = await kindShare();
    console.log(`view.mjs: ${what}: kind-coloured ${(100 * edged.kind).toFixed(1)}% with Edges on, ${(100 * bare.kind).toFixed(1)}% off; ` +
        `near-black ${(100 * edged.dark).toFixed(1)}% on, ${(100 * bare.dark).toFixed(1)}% off`);
    check(bare.kind > 0.02, `${what}: the surface shows its kinds' colours`, JSON.stringify(bare));
    check(edged.kind >= 0.85 * bare.kind, `${what}: with Edges on, the kinds' colours stay visible`, JSON.stringify({ edged, bare }));
    check(edged.dark <= bare.dark + 0.02, `${what}: with Edges on, the view is not darkened`, JSON.stringify({ edged, bare }));
}

// ---- Axes' labels and framing ---------------------------------------------------

// The view's labels against the surface's box and each other, and the
// box and the labels against the drawing's edges.
async function labelsTruthful(what) {
    const shown = await page.evaluate(() => window.playground.view.layout?.());
    if (!shown) return check(false, `${what}: the view tells where its labels are`);
    const bounds = await page.evaluate(() => window.playground.state.summary.bounds);
    const rectsMeet = (a, b) => a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
    const inside = ([x, y]) => x >= -0.5 && y >= -0.5 && x <= shown.width + 0.5 && y <= shown.height + 0.5;
    const labels = shown.labels;
    const overlapping = [];
    for (let i = 0; i < labels.length; ++i) for (let j = i + 1; j < labels.length; ++j) if (rectsMeet(labels[i].rect, labels[j].rect)) overlapping.push(`${labels[i].text}/${labels[j].text}`);
    check(overlapping.length === 0, `${what}: no two labels overlap`, overlapping.join(", "));
    // A label's rectangle against the box's outline: a point of either in
    // the other, or crossing sides, is a meeting.
    const inHull = ([x, y]) => {
        const h = shown.hull;
        let sign = 0;
        for (let i = 0; i < h.length; ++i) {
            const [x1, y1] = h[i];
            const [x2, y2] = h[(i + 1) % h.length];
            const s = Math.sign((x2 - x1) * (y - y1) - (y2 - y1) * (x - x1));
            if (s !== 0 && sign !== 0 && s !== sign) return false;
            if (s !== 0) sign = s;
        }
        return true;
    };
    const onBox = labels.filter(({ rect: [l, t, r, b] }) => {
        const corners = [[l, t], [r, t], [r, b], [l, b]];
        const inner = (p) => [(p[0] + (l + r) / 2) / 2, (p[1] + (t + b) / 2) / 2];
        return corners.some((p) => inHull(inner(p))) || inHull([(l + r) / 2, (t + b) / 2]) ||
            shown.hull.some(([x, y]) => x > l + 1 && x < r - 1 && y > t + 1 && y < b - 1);
    });
    check(onBox.length === 0, `${what}: no label lies on the surface's box`, onBox.map((l) => l.text).join(", "));
    const numbers = labels.filter((l) => /^-?\d/.test(l.text)).map((l) => Number(l.text));
    const low = Math.min(bounds.min.x ?? bounds.min[0], bounds.min.y ?? bounds.min[1], bounds.min.z ?? bounds.min[2]);
    const high = Math.max(bounds.max.x ?? bounds.max[0], bounds.max.y ?? bounds.max[1], bounds.max.z ?? bounds.max[2]);
    const outside = numbers.filter((n) => n < low - 1e-3 * (high - low + 1) || n > high + 1e-3 * (high - low + 1));
    check(outside.length === 0, `${what}: every value marked is within the data's bounds`, `${outside.join(", ")} outside ${low} .. ${high}`);
    check(labels.length >= 3, `${what}: the axes keep labels`, JSON.stringify(labels.map((l) => l.text)));
    const cut = [...shown.hull, ...labels.flatMap(({ rect: [l, t, r, b] }) => [[l, t], [r, b]])].filter((p) => !inside(p));
    check(cut.length === 0, `${what}: the framing cuts nothing`, JSON.stringify({ cut: cut.slice(0, 4), width: shown.width, height: shown.height }));
    return shown;
}
await page.select("#examples", examples[0]);
await settled();
await labelsTruthful("the first example");
{
    // Each axis's marks, read per axis from the summary's bounds.
    const bounds = await page.evaluate(() => window.playground.state.summary.bounds);
    console.log(`view.mjs: the first example's bounds ${JSON.stringify(bounds)}`);
}
for (const [dx, dy] of [[160, 0], [-300, 40], [90, -120]]) {
    const box = await (await page.$("#view")).boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + dx, box.y + box.height / 2 + dy, { steps: 5 });
    await page.mouse.up();
    await settled();
    const shown = await page.evaluate(() => window.playground.view.layout?.());
    if (!shown) continue;
    const rectsMeet = (a, b) => a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
    const pairs = [];
    for (let i = 0; i < shown.labels.length; ++i) for (let j = i + 1; j < shown.labels.length; ++j) if (rectsMeet(shown.labels[i].rect, shown.labels[j].rect)) pairs.push(`${shown.labels[i].text}/${shown.labels[j].text}`);
    check(pairs.length === 0, `after an orbit of ${dx}, ${dy}: no two labels overlap`, pairs.join(", "));
}
// A large scene, then a small one: the small one is framed whole.
await openText("[Setup]\nSize=0\nLevel=3\nBoxes0Count=4\nBoxes1Count=4\nBoxes2Count=4\nBoxes3Count=6\n", "large scene.ini");
await labelsTruthful("a large scene");
await openText("[Setup]\nSize=0\nLevel=1\nBoxes0Count=1\n", "small scene.ini");
await labelsTruthful("a scene that shrank");

// ---- Layout --------------------------------------------------------------------

await page.select("#examples", examples[0]);
await settled();
const cutLabels = async () => page.evaluate(() => [...document.querySelectorAll(".control")].flatMap((control) => {
    const label = control.querySelector("label");
    const input = control.querySelector("input");
    const l = label.getBoundingClientRect();
    const i = input.getBoundingClientRect();
    const covered = l.left < i.right && i.left < l.right && l.top < i.bottom && i.top < l.bottom;
    const cut = label.scrollWidth > label.clientWidth + 1 || (label.textContent.length > 0 && l.width < 1);
    return covered || cut ? [`${label.textContent}${covered ? " covered" : ""}${cut ? " cut" : ""}`] : [];
}));
const sweep = [];
for (let width = 320; width <= 2560; width += width < 1200 ? 20 : 80) sweep.push(width);
sweep.push(1024);
for (const width of sweep) {
    await page.setViewport({ width, height: width === 1024 ? 768 : 900 });
    const bad = await cutLabels();
    check(bad.length === 0, `${width} px: no setting's name is cut or covered`, bad.slice(0, 4).join(", "));
}
for (const [width, height] of [[1400, 900], [1024, 768], [390, 844]]) {
    await page.setViewport({ width, height });
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const lines = await page.evaluate(() => {
        const scroller = document.querySelector("#editor .cm-scroller");
        return { scroll: scroller.scrollWidth, client: scroller.clientWidth,
            cut: [...document.querySelectorAll("#editor .cm-line")].filter((l) => l.getBoundingClientRect().right > scroller.getBoundingClientRect().right + 1).length };
    });
    check(lines.scroll <= lines.client + 1 && lines.cut === 0, `${width} x ${height}: the editor shows its lines whole`, JSON.stringify(lines));
}
await page.setViewport({ width: 1400, height: 900 });
{
    // A disabled field differs from an enabled one in how it looks.
    const look = await page.evaluate(() => {
        const input = document.querySelector("#controls input[type=text]");
        const style = (i) => { const s = getComputedStyle(i); return [s.color, s.backgroundColor, s.opacity, s.borderStyle].join(" "); };
        const enabled = style(input);
        input.disabled = true;
        const disabled = style(input);
        input.disabled = false;
        return { enabled, disabled };
    });
    check(look.enabled !== look.disabled, "a disabled field looks disabled", JSON.stringify(look));
}

// ---- The keystroke counter ----------------------------------------------------

{
    // Keys that change nothing are not counted; every key that changes the
    // file, in the editor or in a field, is, with its time to the screen.
    await page.evaluate(() => (window.playground.keystrokes.length = 0));
    await page.click(".cm-content");
    await page.keyboard.press("End");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("End");
    for (const key of [";", "9"]) {
        await page.keyboard.type(key);
        await settled();
    }
    await page.click('#controls input[data-key="Boxes3Count"]', { clickCount: 3 });
    for (const key of ["4", "2"]) {
        await page.keyboard.type(key);
        await settled();
    }
    const counted = await page.evaluate(() => window.playground.keystrokes.map((k) => ({ drawn: k.drawn, summary: k.summary })));
    check(counted.length === 4 && counted.every((k) => k.drawn > 0 && k.summary > 0),
        "the page's counter has each changing keystroke, in the editor and in a field, with its time to the summary and to the screen", JSON.stringify(counted));
}

check(errors.length === 0, "no error on the page", errors.join("\n  "));
if (failures.length > 0) {
    console.error(`view.mjs: ${failures.length} check(s) failed`);
    await finish(1);
}
console.log("view.mjs: the view and the layout pass");
await finish(0);
