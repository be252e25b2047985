// How long a keystroke takes to reach the page, as a benchmark (figures, no
// pass or fail): types into the settings editor of the playground in Debian's
// chromium, headless, at the default grid and at the largest, one key at a
// time, each after the last one is on the screen, and prints for each grid
// the median and 95th percentile from keydown to the summary and to pixels
// on the screen, and the parts: the module's run (with the host's check of
// its record), the explanation, building the triangles (and the edges), the
// transfer to the view, the view's making the surface ready, and the draw,
// waited for to its last pixel; apart, the surface's figures, which only the
// summary waits for.
//
//   node web/test/bench-page.mjs PLAYGROUND_DIR [--keys N]
import { mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { parseArgs } from "node:util";
import { chromium, launchChromium } from "./chromium.mjs";

const { values: options, positionals } = parseArgs({ allowPositionals: true, options: { keys: { type: "string", default: "60" } } });
if (positionals.length !== 1) {
    console.error("usage: node web/test/bench-page.mjs PLAYGROUND_DIR [--keys N]");
    process.exit(2);
}
const keyCount = Number(options.keys);
const work = mkdtempSync(join(tmpdir(), "playground-bench-"));
const browser = await launchChromium(work);
const page = await browser.newPage();
await page.setViewport({ width: 1400, height: 900 });
await page.goto(pathToFileURL(join(resolve(positionals[0]), "index.html")).href);
await page.waitForFunction(() => window.playground && window.playground.state.runs > 0, { timeout: 30000 });
const idle = () => page.waitForFunction(() => window.playground.idle(), { timeout: 120000, polling: 5 });
await idle();
const layout = await page.evaluate(() => window.playground.state.layout);

const grids = [
    ["default grid, 9 x 129", 9, 129, "[Setup]\nBoxes0Count=1\nBoxes1Count=1\nBoxes2Count=1\nBoxes3Count=3\nLevel=1\nSize=0\n"],
    [`largest grid, ${layout.maxRows} x ${layout.rowSlots}`, layout.maxRows, layout.rowSlots,
        "[Setup]\nSize=2\nLevel=0\nBoxes0Count=1\nBoxes1Count=1\nBoxes2Count=1\nBoxes3Count=500\n"],
];
const quantile = (list, q) => {
    const sorted = [...list].sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];
};
const rows = [];
for (const [name, hostRows, hostCols, text] of grids) {
    const opens = await page.evaluate((t, r, c) => {
        const before = window.playground.state.opens;
        window.playground.setGrid(r, c);
        window.playground.openFile(new File([t], "bench.ini"));
        return before;
    }, text, hostRows, hostCols);
    await page.waitForFunction((n) => window.playground.state.opens > n, { timeout: 60000 }, opens);
    await idle();
    // The cursor at the end of the line the keys change; each draw waited
    // for, so that its time is the draw's.
    await page.evaluate(() => {
        const { editor, view } = window.playground;
        const line = [...Array(editor.state.doc.lines).keys()].map((i) => editor.state.doc.line(i + 1)).find((l) => l.text.startsWith("Boxes0Count="));
        editor.focus();
        editor.dispatch({ selection: { anchor: line.to } });
        view.timing?.(true);
        window.playground.keystrokes.length = 0;
    });
    // Backspace and a digit in turn (Boxes0Count 1, none, 2, none, 3, ...):
    // every key changes the surface.
    for (let i = 0; i < keyCount; ++i) {
        await page.keyboard.press(i % 2 === 0 ? "Backspace" : String(2 + ((i >> 1) % 2)));
        // A key the page never reports drawn is counted apart, after 20 s.
        await page.waitForFunction((n) => window.playground.keystrokes.length > n && window.playground.keystrokes[n].drawn > 0 && window.playground.keystrokes[n].summary !== 0,
            { timeout: 20000, polling: 5 }, i).catch(() => {});
        await idle();
        await new Promise((r) => setTimeout(r, 30));
    }
    const all = await page.evaluate(() => {
        window.playground.view.timing?.(false);
        return window.playground.keystrokes.slice();
    });
    const strokes = all.filter((k) => k.drawn > 0);
    if (strokes.length < keyCount) console.log(`bench-page: ${name}: ${keyCount - strokes.length} of ${keyCount} keystrokes never reported drawn by the page (${all.length} recorded)`);
    const parts = {
        "to the summary": strokes.map((k) => k.summary ?? NaN),
        "to pixels on the screen": strokes.map((k) => k.drawn),
        "  the module's run": strokes.map((k) => k.times?.run ?? 0),
        "  the explanation": strokes.map((k) => k.times?.explanation ?? 0),
        "  the triangles and edges": strokes.map((k) => k.times?.triangles ?? 0),
        "    of which the edges": strokes.map((k) => k.times?.edges ?? 0),
        "  the transfer to the view": strokes.map((k) => k.transferMs ?? 0),
        "  the view's geometry and axes": strokes.map((k) => k.geometryMs ?? 0),
        "  our part (these five)": strokes.map((k) => (k.times ? k.times.run + k.times.explanation + k.times.triangles : 0) + (k.transferMs ?? 0) + (k.geometryMs ?? 0)),
        "  the draw (software WebGL)": strokes.map((k) => k.drawMs ?? 0),
        "  the figures, for the summary only": strokes.map((k) => k.times?.figures ?? 0),
    };
    rows.push([name, strokes.length, parts]);
}
await browser.close();
rmSync(work, { recursive: true, force: true });

console.log(`bench-page: ${chromium}, headless, software WebGL; one key at a time, each after the last was drawn; load ${loadavg().map((l) => l.toFixed(1)).join(" ")}`);
for (const [name, count, parts] of rows) {
    console.log(`\n${name}: ${count} keystrokes, ms from keydown     median     p95`);
    for (const [part, list] of Object.entries(parts)) console.log(`  ${part.padEnd(38)} ${quantile(list, 0.5).toFixed(1).padStart(7)} ${quantile(list, 0.95).toFixed(1).padStart(7)}`);
}
