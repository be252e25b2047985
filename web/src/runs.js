// Running the module in the worker: one run at a time, on the latest bytes
// and grid, and what each answer changes on the page.
import { $, say, state, view, worker } from "./page.js";
import { showDiagnostics } from "./editor.js";
import { showExplanation } from "./explanation.js";
import { fresh, nextQueued, queued, showControls } from "./controls.js";
import { remember } from "./links.js";

// Keystrokes that changed the file or the grid, in the editor or a field,
// and how long after each its change reached the summary (`summary`) and the
// screen (`drawn`), in ms from its keydown, with the parts of the run that
// carried it (`times`: run, explanation, triangles, figures; `transferMs`,
// `geometryMs`, `drawMs`):
// for the tests and the speed figures. A key that changes nothing (an
// arrow, End) is not one of them.
export const keystrokes = [];
let typing = null;
addEventListener("keydown", (event) => (typing = { at: event.timeStamp }), true);
addEventListener("keyup", () => setTimeout(() => (typing = null)), true);
// The first run sent after now carries the key's change.
function typed() {
    if (!typing) return;
    if (keystrokes.length >= 1000) keystrokes.shift();
    keystrokes.push({ at: typing.at, after: state.sent, summary: 0, drawn: 0, times: null, transferMs: 0, geometryMs: 0, drawMs: 0 });
    typing = null;
}
view.onRender = (number, at) => keystrokes.forEach((k) => number > k.after && !k.drawn && Object.assign(k, { drawn: at - k.at, ...view.times }));

// One run at a time in the worker; edits made meanwhile become one more run
// once it answers, on the latest bytes.
export const running = { inFlight: false, pending: false, bytesChanged: false, fitOnce: false };
export function requestRun(withBytes = false) {
    typed();
    running.bytesChanged ||= withBytes;
    running.pending = true;
    if (!running.inFlight && state.ready) sendRun();
}
export function sendRun() {
    running.pending = false;
    running.inFlight = true;
    if (running.bytesChanged && state.file) worker.postMessage({ type: "bytes", bytes: state.file.bytes.slice(), path: state.path });
    running.bytesChanged = false;
    state.sent += 1;
    worker.postMessage({ type: "run", number: state.sent, hostRows: state.hostRows, hostCols: state.hostCols, fit: running.fitOnce });
    running.fitOnce = false;
    remember();
}

let lastExplanation = "";
// How far a run on a file from disk has read it, while it reads.
export function showProgress({ path, phase, done, size }) {
    const megabytes = (n) => `${Math.round(n / (1 << 20)).toLocaleString("en")} MB`;
    $("progress").hidden = false;
    $("progress-text").textContent = `Reading ${path} for the ${phase}: ${megabytes(done)} of ${megabytes(size)}`;
    $("progress-bar").value = size > 0 ? done / size : 1;
}

export function ran(result) {
    running.inFlight = false;
    $("progress").hidden = true;
    view.expect(result.surface);
    if (running.pending) sendRun();
    state.run = result;
    const now = performance.now();
    keystrokes.forEach((k) => result.number > k.after && !k.summary && Object.assign(k, { summary: now - k.at, times: result.times ?? null }));
    $("view-note").hidden = Boolean(result.broken) || result.summary.faces.with_area > 0;
    if (result.broken) {
        $("summary").textContent = result.broken;
        $("summary").className = "error";
        return;
    }
    state.explanation = result.explanation;
    state.summary = result.summary;
    state.setupLine = result.setupLine;
    state.runs += 1;
    const summary = [
        `name      ${state.name}`,
        `settings  ${result.words.settings}`,
        `host grid ${state.hostRows} x ${state.hostCols} set before the call, ${result.allocRows} rows allocated`,
        `Kind      ${result.kind}`,
        ...result.summary.lines,
    ].join("\n");
    $("summary").className = "";
    if ($("summary").textContent !== summary) $("summary").textContent = summary;
    if (result.failed) say(`${state.path} could not be read to its end (${result.failed}); the module read what came before.`, true);
    // Most keystrokes change nothing the explanation says: the page is laid
    // out again only when it does.
    const shown = JSON.stringify([result.explanation, result.words]);
    if (shown !== lastExplanation) {
        lastExplanation = shown;
        showExplanation(result.explanation, result.words);
    }
    state.runShown = result.number;
    showControls(result.explanation, result.number);
    showDiagnostics(result.explanation);
    if (fresh() && queued.size > 0) nextQueued();
}

// What the worker could not do. A run that failed is over: the next one,
// if edits wait for it, goes out.
export function failed({ during, message }) {
    const what = { run: "The module could not run", obj: "The OBJ could not be made", glb: "The glTF could not be made" };
    say(`${what[during] ?? `The page's worker failed on "${during}"`}: ${message}`, true);
    if (during === "run") {
        running.inFlight = false;
        $("progress").hidden = true;
        if (running.pending) sendRun();
    }
}
