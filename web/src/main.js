// The playground page: the settings editor and its controls, the view, the
// explanation and the summary, all from the module's own code compiled to
// WebAssembly, which runs in a worker. The page keeps the settings file's
// bytes; an edit changes only the bytes of the lines it touches. The
// controls are built from the module's schema.
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { HighlightStyle, StreamLanguage, syntaxHighlighting } from "@codemirror/language";
import { forEachDiagnostic, lintGutter, lintKeymap, setDiagnostics } from "@codemirror/lint";
import { highlightSelectionMatches, search, searchKeymap } from "@codemirror/search";
import { Compartment, EditorSelection, EditorState, Transaction } from "@codemirror/state";
import { drawSelection, EditorView, highlightActiveLine, highlightActiveLineGutter, highlightSpecialChars, keymap, lineNumbers } from "@codemirror/view";
import { tags } from "@lezer/highlight";
import { examples } from "playground:examples";
import { workerSource } from "playground:worker";
import { bytesOfBase64 } from "./wasm.js";
import { codePage, fileText, keyLineChange, lineCount, openSettings, replaceLines } from "./settings-text.js";
import { createViewClient } from "./view-client.js";
import { viewWorkerSource } from "playground:view-worker";

const $ = (id) => document.getElementById(id);
// The editor holds files up to this size whole and editable; of a larger
// one it shows this many bytes from the start, read-only, while the module
// reads the whole file from disk.
const kEditableBytes = 1 << 20;
const kShownBytes = 256 << 10;
// The longest fragment a link carries: browsers and chat programs keep links
// of this length whole.
const kLinkChars = 64 * 1024;
const kStored = "boxes-playground";

const view = createViewClient($("view"), viewWorkerSource);
const worker = new Worker(URL.createObjectURL(new Blob([workerSource], { type: "text/javascript" })));
worker.postMessage({ type: "view", port: view.meshPort }, [view.meshPort]);

// What the page has: the settings file (`file`: its bytes and lines, while the
// editor holds it whole; `disk`: the file on disk otherwise), the host's
// grid, and what the last run made of them.
const state = {
    ready: false,
    name: "",
    layout: null,
    schema: null,
    page: null,
    path: "",
    // Where the file came from (example, file, link or visit) and whether
    // it has been edited since.
    source: { kind: "example", edited: false },
    file: null,
    disk: null,
    hostRows: 9,
    hostCols: 129,
    explanation: null,
    summary: null,
    run: null,
    setupLine: 0,
    runs: 0,
    // The number of the run whose answer the page shows.
    runShown: 0,
    opens: 0,
    sent: 0,
};

function element(tag, props = {}, ...children) {
    const node = Object.assign(document.createElement(tag), props);
    for (const child of children) node.append(child);
    return node;
}

function say(text, error = false) {
    $("message").textContent = text;
    $("message").className = error ? "error" : "";
}

// ---- The editor ---------------------------------------------------------------

// Sections, keys, values and comments, as the reader tells them apart.
const iniLanguage = StreamLanguage.define({
    name: "ini",
    startState: () => ({ afterEquals: false }),
    token(stream, s) {
        if (stream.sol()) {
            s.afterEquals = false;
            stream.eatSpace();
            if (stream.peek() === ";") {
                stream.skipToEnd();
                return "comment";
            }
            if (stream.peek() === "[") {
                stream.skipToEnd();
                return "heading";
            }
        }
        if (!s.afterEquals) {
            if (stream.eat("=")) {
                s.afterEquals = true;
                return "operator";
            }
            if (!stream.skipTo("=")) stream.skipToEnd();
            return "propertyName";
        }
        stream.skipToEnd();
        return "string";
    },
});
const iniHighlight = HighlightStyle.define([
    { tag: tags.comment, color: "var(--tok-comment)", fontStyle: "italic" },
    { tag: tags.heading, color: "var(--tok-heading)", fontWeight: "bold" },
    { tag: tags.propertyName, color: "var(--tok-key)" },
    { tag: tags.operator, color: "var(--tok-operator)" },
    { tag: tags.string, color: "var(--tok-value)" },
]);
const editorTheme = EditorView.theme({
    "&": { height: "100%", backgroundColor: "var(--panel)", color: "var(--text)" },
    ".cm-scroller": { fontFamily: 'ui-monospace, "DejaVu Sans Mono", monospace', lineHeight: "1.45" },
    ".cm-gutters": { backgroundColor: "var(--gutter)", color: "var(--gutter-text)", borderRight: "1px solid var(--line)" },
    ".cm-activeLine": { backgroundColor: "var(--active-line)" },
    ".cm-activeLineGutter": { backgroundColor: "var(--active-line)" },
    "&.cm-focused .cm-selectionBackground, .cm-selectionBackground, ::selection": { backgroundColor: "var(--selection) !important" },
    ".cm-cursor": { borderLeftColor: "var(--text)" },
    ".cm-panels": { backgroundColor: "var(--panel)", color: "var(--text)" },
    ".cm-tooltip": { backgroundColor: "var(--panel)", color: "var(--text)" },
});

const readOnly = new Compartment();
// The line numbers: of a window into a large file, they count from the
// window's first line.
const numbering = new Compartment();
const numbers = (first) => lineNumbers(first > 1 ? { formatNumber: (n) => String(n + first - 1) } : {});
// Marks a change the page made itself: a new file, not an edit.
const loading = Transaction.userEvent.of("load");

const editor = new EditorView({
    parent: $("editor"),
    state: EditorState.create({
        doc: "",
        extensions: [
            numbering.of(numbers(1)), highlightActiveLineGutter(), highlightSpecialChars(), history(), drawSelection(),
            highlightActiveLine(), highlightSelectionMatches(), search({ top: true }), lintGutter(),
            iniLanguage, syntaxHighlighting(iniHighlight), editorTheme, readOnly.of(EditorState.readOnly.of(false)),
            keymap.of([...defaultKeymap, ...historyKeymap, ...searchKeymap, ...lintKeymap]),
            EditorView.contentAttributes.of({ "aria-label": "Settings file", tabindex: "0" }),
            EditorView.updateListener.of((update) => {
                if (update.docChanged) followChanges(update);
                if (update.docChanged && !update.transactions.some((t) => t.isUserEvent("load"))) edited(update);
            }),
        ],
    }),
});

// An edit of the editor's text becomes the same edit of the file's bytes:
// the lines it touched, and nothing else.
function edited(update) {
    let fromA = Infinity, toA = -1, fromB = Infinity, toB = -1;
    update.changes.iterChangedRanges((fa, ta, fb, tb) => {
        fromA = Math.min(fromA, fa);
        toA = Math.max(toA, ta);
        fromB = Math.min(fromB, fb);
        toB = Math.max(toB, tb);
    });
    const before = update.startState.doc;
    const after = update.state.doc;
    const first = after.lineAt(fromB).number;
    const last = after.lineAt(toB).number;
    const lines = [];
    for (let n = first; n <= last; ++n) lines.push(after.line(n).text);
    state.file = replaceLines(state.file, before.lineAt(fromA).number - 1, before.lineAt(toA).number, lines);
    if (!state.source.edited) {
        state.source.edited = true;
        showSource();
    }
    requestRun(true);
}

function showText(text, editable, first = 1) {
    editor.dispatch({
        changes: { from: 0, to: editor.state.doc.length, insert: text },
        annotations: loading,
        effects: [readOnly.reconfigure(EditorState.readOnly.of(!editable)), numbering.reconfigure(numbers(first))],
    });
}

// A large file's bytes as the editor shows them, read-only: lines are cut
// to what the editor draws quickly. A window that does not start the file
// is decoded as the file is, with the file's mark.
function shownText(bytes, utf16 = false) {
    let withMark = bytes;
    if (utf16) {
        withMark = new Uint8Array(bytes.length + 2);
        withMark.set([0xff, 0xfe]);
        withMark.set(bytes, 2);
    }
    return fileText(openSettings(withMark, state.page)).replace(/[^\r\n]{400,}/g, (line) => `${line.slice(0, 400)} …`);
}

// The worker's answer to a line past the editor's window: the window that
// holds it, or why there is none.
function movedWindow({ path, line, first, bytes, utf16, lines }) {
    if (!state.disk || path !== state.path) return;
    if (first === 0) {
        say(`${path} has ${lines.toLocaleString("en")} lines: there is no line ${line.toLocaleString("en")}.`, true);
        return;
    }
    state.disk.first = first;
    state.disk.shown = bytes.length;
    showText(shownText(bytes, utf16), false, first);
    $("editor-note").textContent = `${path} is ${state.disk.size.toLocaleString("en")} bytes: the editor shows ${bytes.length.toLocaleString("en")} bytes of it from line ` +
        `${first.toLocaleString("en")}, read-only. The module, the explanation and the view read the whole file.`;
    if (state.explanation) showDiagnostics(state.explanation);
    const local = line - first + 1;
    if (local > editor.state.doc.lines) {
        say(`${path} ends before line ${line.toLocaleString("en")}.`, true);
        return;
    }
    say("");
    selectShown(local);
}

function selectLine(number) {
    const doc = editor.state.doc;
    if (state.disk) {
        // The editor shows a window of a large file: a line outside it (or
        // its last line, which may be cut) moves the window there.
        const local = number - state.disk.first + 1;
        if (local < 1 || local >= doc.lines) {
            say(`Finding line ${number.toLocaleString("en")} of ${state.path}…`);
            worker.postMessage({ type: "window", line: number, bytes: kShownBytes, context: 10 });
            return;
        }
        number = local;
    }
    selectShown(number);
}

// Selects line `number` of the text the editor shows.
function selectShown(number) {
    const doc = editor.state.doc;
    if (number < 1 || number > doc.lines) return;
    const line = doc.line(number);
    editor.dispatch({ selection: EditorSelection.range(line.from, line.to), scrollIntoView: true });
    editor.focus();
}

// ---- Running the module ----------------------------------------------------

// Keystrokes that changed the file or the grid, in the editor or a field,
// and how long after each its change reached the summary (`summary`) and the
// screen (`drawn`), in ms from its keydown, with the parts of the run that
// carried it (`times`: run, explanation, triangles; `transferMs`, `drawMs`):
// for the tests and the speed figures. A key that changes nothing (an
// arrow, End) is not one of them.
const keystrokes = [];
let typing = null;
addEventListener("keydown", (event) => (typing = { at: event.timeStamp }), true);
addEventListener("keyup", () => setTimeout(() => (typing = null)), true);
// The first run sent after now carries the key's change.
function typed() {
    if (!typing) return;
    if (keystrokes.length >= 1000) keystrokes.shift();
    keystrokes.push({ at: typing.at, after: state.sent, summary: 0, drawn: 0, times: null, transferMs: 0, drawMs: 0 });
    typing = null;
}

// One run at a time in the worker; edits made meanwhile become one more run
// once it answers, on the latest bytes.
let inFlight = false;
let pending = false;
let bytesChanged = false;
function requestRun(withBytes = false) {
    typed();
    bytesChanged ||= withBytes;
    pending = true;
    if (!inFlight && state.ready) sendRun();
}
function sendRun() {
    pending = false;
    inFlight = true;
    if (bytesChanged && state.file) worker.postMessage({ type: "bytes", bytes: state.file.bytes.slice(), path: state.path });
    bytesChanged = false;
    state.sent += 1;
    worker.postMessage({ type: "run", number: state.sent, hostRows: state.hostRows, hostCols: state.hostCols, fit: fitOnce });
    fitOnce = false;
    remember();
}

let lastExplanation = "";
// How far a run on a file from disk has read it, while it reads.
function showProgress({ path, phase, done, size }) {
    const megabytes = (n) => `${Math.round(n / (1 << 20)).toLocaleString("en")} MB`;
    $("progress").hidden = false;
    $("progress-text").textContent = `Reading ${path} for the ${phase}: ${megabytes(done)} of ${megabytes(size)}`;
    $("progress-bar").value = size > 0 ? done / size : 1;
}

function ran(result) {
    inFlight = false;
    $("progress").hidden = true;
    view.expect(result.surface);
    if (pending) sendRun();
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

function showDiagnostics(doc) {
    const lines = editor.state.doc;
    const first = state.disk?.first ?? 1;
    const diagnostics = doc.warnings
        .filter((w) => w.line && w.line >= first && w.line - first < lines.lines)
        .map((w) => {
            const line = lines.line(w.line - first + 1);
            return { from: line.from, to: line.to, severity: "warning", source: w.kind, message: w.message };
        });
    // Most keystrokes leave the warnings where the editor has already moved
    // them; setting them again would draw the marked lines and the gutter
    // afresh on every keystroke.
    const marks = (list) => list.map(([from, to, d]) => `${from} ${to} ${d.source} ${d.message}`).sort().join("\n");
    const shown = [];
    forEachDiagnostic(editor.state, (d, from, to) => shown.push([from, to, d]));
    if (marks(shown) !== marks(diagnostics.map((d) => [d.from, d.to, d]))) editor.dispatch(setDiagnostics(editor.state, diagnostics));
}

// ---- The explanation -------------------------------------------------------

// A sentence of the explanation's words that may name a line of the file
// ({before, at, after, line}): its text, with the words that name the line
// ("line 4") a button that selects it.
function sentence({ before, at, after, line }) {
    if (!at) return [before + after];
    const link = element("button", { type: "button", className: "line", textContent: at, title: "Select this line in the editor" });
    link.dataset.line = line;
    link.addEventListener("click", () => selectLine(line));
    return [before, link, after].filter((part) => part !== "");
}

// A table in a box of its own that scrolls sideways when the table is
// wider than the panel, since no word of it is broken; it can be scrolled
// from the keyboard.
function scrolling(table, label) {
    const box = element("div", { className: "table-scroll", tabIndex: 0 }, table);
    box.setAttribute("role", "region");
    box.setAttribute("aria-label", label);
    return box;
}

// The explanation in the words gridhost --explain says it (`words`, from
// the module's explanation code), laid out as tables and lists; `doc` (the
// facts as gridhost --json gives them) only marks which values are defaults.
// Every line gridhost prints under its explanation's heading is here,
// whole, apart from the names of its parts.
function showExplanation(doc, words) {
    const box = $("explanation");
    box.replaceChildren();
    box.append(element("p", { id: "file" }, element("span", { className: "label", textContent: "file" }), " ", words.file));

    const keys = element("table", { id: "keys" });
    keys.append(element("tr", {}, ...["Key", "Value", "Why"].map((t) => element("th", { textContent: t }))));
    for (const k of words.keys) {
        const why = element("td", {}, ...sentence(k.source));
        if (doc.keys[k.key]?.default) why.className = "default";
        if (k.windows) why.append(element("div", {}, ...sentence(k.windows)));
        const row = element("tr", {}, element("td", { textContent: k.key }), element("td", { textContent: k.value }), why);
        row.dataset.key = k.key;
        keys.append(row);
    }
    box.append(scrolling(keys, "Keys"));

    box.append(element("h3", { textContent: `Warnings (${words.warnings.length})` }));
    const warnings = element("ul", { className: "warnings", id: "warnings" });
    for (const w of words.warnings) {
        const item = element("li", {}, ...sentence(w));
        item.dataset.line = w.line ?? "";
        warnings.append(item);
    }
    if (words.warnings.length === 0) warnings.append(element("li", { textContent: "none" }));
    box.append(warnings);

    box.append(element("h3", { textContent: "Layout" }));
    box.append(element("p", { textContent: words.span }));
    const kinds = element("table", { id: "layout" });
    kinds.append(element("tr", {}, ...["Kind", "Shapes"].map((t) => element("th", { textContent: t }))));
    words.kinds.forEach((k, i) => {
        const swatch = element("span", { className: "swatch" });
        swatch.style.background = state.schema.kinds[i].colour;
        kinds.append(element("tr", {}, element("td", {}, swatch, k.kind), element("td", { textContent: k.counts })));
    });
    const filler = element("span", { className: "swatch" });
    filler.style.background = state.schema.filler_colour;
    kinds.append(element("tr", {}, element("td", { colSpan: 2 }, filler, "joins and the origin's columns")));
    box.append(scrolling(kinds, "Layout by kind"));
    if (words.stopped) box.append(element("p", { id: "stopped", textContent: words.stopped }));
    if (words.level_advice) box.append(element("p", { textContent: words.level_advice }));
    const rows = element("ul", { className: "warnings" });
    for (const row of words.rows) rows.append(element("li", { textContent: row }));
    box.append(rows);
    box.append(element("p", { textContent: words.origin }));
}

// ---- The controls, from the schema ---------------------------------------------

const kInt32 = [-(2 ** 31), 2 ** 31 - 1];
// A typed entry as a whole number within `low` .. `high`: {value}, or
// {refused} in the explanation's words: out of range with the limit it
// passes, or not a whole number.
function entry(text, low, high) {
    if (!/^\s*[-+]?\d+\s*$/.test(text)) return { refused: "not a whole number" };
    const value = Number(text);
    if (value < low) return { refused: `out of range: at least ${low}` };
    if (value > high) return { refused: `out of range: at most ${high}` };
    return { value: value === 0 ? 0 : value };
}
const wholeNumber = (text, low, high) => entry(text, low, high).value ?? null;

// Each run shows every control again: only what differs is written, so
// that a keystroke lays out nothing else.
function setText(node, text) {
    if (node.textContent !== text) node.textContent = text;
}

function mark(input, note, refusal) {
    const invalid = refusal ? "true" : "false";
    if (input.getAttribute("aria-invalid") !== invalid) input.setAttribute("aria-invalid", invalid);
    setText(note, refusal ?? note.dataset.reads ?? "");
    note.classList.toggle("refused", Boolean(refusal));
}

// A field being typed in belongs to the person typing: from focus to blur it
// is an edit of its own (`edits`), and no run writes into it. Its first
// whole number rewrites the key's line, or adds one, where the explanation
// says; the text that change put in the editor (`span`, its positions
// followed through every later change) is then the edit's own, and each
// further keystroke rewrites just that text, so it needs no explanation of
// the latest bytes and no digit waits for a run. A refused entry puts back
// what the span replaced: the file is as it was when the edit began.
//
// A first change made while a run is out waits for its answer (`queued`),
// since the explanation's lines may be out of date; only the latest value of
// each key waits. Should the editor's text be typed over the key's line
// after the value was queued, the typing is the later edit and the queued
// value goes (`touched`: the ranges typed since, in the current text).
const edits = new Map();
const queued = new Map();
// The first run that has each key's last value (set before the change
// goes out, since the change itself may send that run).
const writtenBefore = new Map();

const fresh = () => !inFlight && !pending;

function setKey(key, value) {
    if (!state.file || !state.explanation) return;
    const own = edits.get(key);
    if (own?.span) {
        // The span is out of the map of changes while it is itself changed.
        const span = own.span;
        const insert = span.text(value);
        own.span = null;
        writtenBefore.set(key, state.sent + 1);
        editor.dispatch({ changes: { from: span.from, to: span.to, insert }, userEvent: "input.control" });
        own.span = Object.assign(span, { to: span.from + insert.length });
        return;
    }
    if (!fresh()) {
        queued.set(key, { value, touched: [] });
        return;
    }
    queued.delete(key);
    const line = state.explanation.keys[key]?.line ?? 0;
    const [from, to, lines] = keyLineChange(state.file, key, value, line, state.setupLine, state.schema.section);
    const at = lines.indexOf(`${key}=${value}`);
    const linesWith = (v) => lines.map((l, i) => (i === at ? `${key}=${v}` : l));
    const doc = editor.state.doc;
    const count = lineCount(state.file);
    let change;
    let text;
    if (from < to) {
        change = { from: doc.line(from + 1).from, to: doc.line(to).to };
        text = (v) => linesWith(v).join("\n");
    } else if (from < count) {
        change = { from: doc.line(from + 1).from, to: doc.line(from + 1).from };
        text = (v) => linesWith(v).map((l) => l + "\n").join("");
    } else {
        change = { from: doc.length, to: doc.length };
        text = (v) => "\n" + linesWith(v).join("\n");
    }
    const insert = text(value);
    const original = doc.sliceString(change.from, change.to);
    writtenBefore.set(key, state.sent + 1);
    editor.dispatch({ changes: { ...change, insert }, userEvent: "input.control" });
    if (own) own.span = { from: change.from, to: change.from + insert.length, text, original };
}

// A refused entry: the file goes back to what it was when the edit began.
function takeBack(key) {
    const own = edits.get(key);
    if (!own) return;
    if (own.span) {
        const { from, to, original } = own.span;
        own.span = null;
        writtenBefore.set(key, state.sent + 1);
        editor.dispatch({ changes: { from, to, insert: original }, userEvent: "input.control" });
    }
    if (own.queued) queued.set(key, { value: own.queued.value, touched: [] });
    else queued.delete(key);
}

// Every change of the editor's text moves the spans and the typed ranges
// with it; a new file ends every edit.
function followChanges(update) {
    if (update.transactions.some((t) => t.isUserEvent("load"))) {
        edits.forEach((own) => (own.span = null));
        queued.clear();
        return;
    }
    const changes = update.changes;
    for (const own of edits.values()) {
        if (!own.span) continue;
        const { span } = own;
        // Text put right before or after the span is not in it.
        let touched = false;
        changes.iterChangedRanges((fa, ta) => (touched ||= fa < ta ? fa < span.to && ta > span.from : fa > span.from && fa < span.to));
        if (touched) own.span = null;
        else Object.assign(span, { from: changes.mapPos(span.from, 1), to: changes.mapPos(span.to, -1) });
    }
    const typed = update.transactions.some((t) => t.docChanged && !t.isUserEvent("input.control"));
    for (const q of queued.values()) {
        q.touched = q.touched.map(([from, to]) => [changes.mapPos(from, -1), changes.mapPos(to, 1)]);
        if (typed) changes.iterChangedRanges((fa, ta, fb, tb) => q.touched.push([fb, tb]));
    }
}

// After a run on the latest bytes: the next queued value goes into the
// file, unless the editor's text was typed over its line since.
function nextQueued() {
    for (const [key, q] of queued) {
        queued.delete(key);
        const line = state.explanation.keys[key]?.line ?? 0;
        if (line > 0 && line <= editor.state.doc.lines) {
            const { from, to } = editor.state.doc.line(line);
            if (q.touched.some(([a, b]) => a <= to && b >= from)) continue;
        }
        setKey(key, q.value);
        return;
    }
}

// Each control shows what the module reads for its key: the value, or the
// default and the reason the line does not give a value. A field being
// typed in keeps its text, and a control whose last value is not yet in
// the run shown keeps what it shows.
function showControls(doc, number = Infinity) {
    for (const input of document.querySelectorAll("#controls input")) {
        const k = doc.keys[input.dataset.key];
        const note = document.getElementById(`${input.id}-note`);
        let reads = "";
        if (k.default && k.text !== null) reads = `the file's "${k.text}" is ${k.reason}: default ${k.value}`;
        else if (k.default) reads = `default (${k.reason})`;
        else if (input.type !== "checkbox" && k.text !== null && k.text.trim() !== String(k.value)) reads = `the file's "${k.text}" reads as ${k.value}`;
        else if (input.type === "checkbox" && k.text !== null && k.text.trim() !== String(k.value)) reads = `the file's "${k.text}" reads as ${k.value} (${k.on ? "on" : "off"})`;
        input.disabled = !state.file;
        const waiting = queued.has(input.dataset.key) || (writtenBefore.get(input.dataset.key) ?? 0) > number;
        if (document.activeElement === input && input.type !== "checkbox") {
            if (!waiting) note.dataset.reads = reads;
            if (input.getAttribute("aria-invalid") !== "true") mark(input, note, null);
            continue;
        }
        if (waiting) continue;
        note.dataset.reads = reads;
        if (input.type === "checkbox") input.checked = k.value !== 0;
        else if (input.value !== String(k.value)) input.value = k.value;
        mark(input, note, null);
    }
}

function buildControls(schema) {
    const box = $("controls");
    for (const setting of schema.settings) {
        const id = `key-${setting.name}`;
        const note = element("span", { className: "reads", id: `${id}-note` });
        const input = setting.kind === "boolean"
            ? element("input", { type: "checkbox", id })
            : element("input", { type: "text", id, inputMode: "numeric", autocomplete: "off", spellcheck: false });
        input.dataset.key = setting.name;
        input.setAttribute("aria-describedby", note.id);
        box.append(element("div", { className: "control" }, element("label", { htmlFor: id, textContent: setting.name }), input, note));
        if (setting.kind === "boolean") {
            input.addEventListener("change", () => setKey(setting.name, input.checked ? 1 : 0));
            continue;
        }
        input.addEventListener("focus", () => edits.set(setting.name, { span: null, queued: queued.get(setting.name) }));
        input.addEventListener("input", () => {
            if (!edits.has(setting.name)) edits.set(setting.name, { span: null, queued: queued.get(setting.name) });
            const typed = entry(input.value, ...kInt32);
            if (typed.refused) {
                mark(input, note, `${typed.refused}; the file is as it was`);
                takeBack(setting.name);
                return;
            }
            mark(input, note, null);
            setKey(setting.name, typed.value);
        });
        // Leaving the field shows what the module reads for the key.
        input.addEventListener("blur", () => {
            edits.delete(setting.name);
            if (state.explanation) showControls(state.explanation, fresh() ? Infinity : state.runShown);
        });
    }
}

// The host's grid: a field refuses, visibly, what the host cannot take, and
// the grid is then what it was when the edit began.
function hostField(input, low, high, get, set) {
    const note = $("host-note");
    const usual = () => `At most ${state.layout.maxRows} rows and ${state.layout.rowSlots} columns; used when Size is neither 0 nor 1.`;
    let begin = null;
    const put = (value) => {
        if (get() === value) return;
        set(value);
        requestRun();
    };
    input.addEventListener("focus", () => (begin = get()));
    input.addEventListener("input", () => {
        begin ??= get();
        const typed = entry(input.value, low, high());
        if (typed.refused) {
            input.setAttribute("aria-invalid", "true");
            note.textContent = `${input.labels[0].textContent}: ${typed.refused}; the grid is as it was.`;
            note.classList.add("refused", "reads");
            put(begin);
            return;
        }
        input.setAttribute("aria-invalid", "false");
        note.textContent = usual();
        note.classList.remove("refused");
        put(typed.value);
    });
    input.addEventListener("blur", () => {
        begin = null;
        input.value = get();
        input.setAttribute("aria-invalid", "false");
        note.textContent = usual();
        note.classList.remove("refused");
    });
    return usual;
}

// ---- Files -----------------------------------------------------------------

// The menu's first entry says where the file came from, and whether it has
// been edited; every example stays below it, so that choosing one, even the
// one the file came from, opens it.
const kSources = { example: "example", file: "file", link: "link", visit: "last visit" };
function showSource() {
    const current = $("examples").options[0];
    current.textContent = `${kSources[state.source.kind]}: ${state.path}${state.source.edited ? " (edited)" : ""}`;
    $("examples").value = "current";
}

function openBytes(bytes, path, source = "file") {
    state.opens += 1;
    state.source = { kind: source, edited: false };
    state.file = openSettings(bytes, state.page);
    state.disk = null;
    state.path = path;
    $("file-name").textContent = path;
    $("editor-note").hidden = true;
    showText(fileText(state.file), true);
    showSource();
    fitOnce = true;
    requestRun(true);
}

// The next run's surface is framed whole: the first of a newly opened file.
let fitOnce = false;

function openFile(file) {
    say(`opening ${file.name} (${file.size} bytes)…`);
    worker.postMessage({ type: "file", file, editable: kEditableBytes });
}

function opened({ path, size, whole, head, failed }) {
    const unreadable = failed && head.length === 0 && size > 0;
    if (unreadable) say(`${path} cannot be read (${failed}): the module reads such a file as having no settings.`, true);
    else say("");
    if (whole) {
        openBytes(head, path);
        return;
    }
    state.opens += 1;
    state.file = null;
    head = head.subarray(0, kShownBytes);
    state.disk = { size, shown: head.length, first: 1 };
    state.source = { kind: "file", edited: false };
    state.path = path;
    $("file-name").textContent = path;
    const note = $("editor-note");
    note.hidden = unreadable;
    note.textContent = `${path} is ${size.toLocaleString("en")} bytes: the editor shows its first ${head.length.toLocaleString("en")} bytes, read-only. The module, the explanation and the view read the whole file.`;
    showText(shownText(head), false);
    showSource();
    fitOnce = true;
    requestRun();
}

function download(blob, name) {
    const link = element("a", { href: URL.createObjectURL(blob), download: name });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

const stem = () => state.path.replace(/\.[^.]*$/, "") || "settings";
let diskFile = null;

// The document gridhost --explain --json writes for the same file and grid;
// where gridhost names the module's path, the page names its file.
function explanationJson() {
    const r = state.run;
    const doc = {
        module: "boxes.wasm",
        name: state.name,
        host_grid: { rows: state.hostRows, cols: state.hostCols, allocated_rows: r.allocRows },
        kind: r.kind,
        grid: state.summary.grid,
        faces: state.summary.faces,
        module_version: null,
        bounds: state.summary.bounds,
        ...state.explanation,
        outputs: {},
    };
    return JSON.stringify(doc, null, 2) + "\n";
}

// ---- Sharing and coming back -------------------------------------------------

const base64url = (bytes) => {
    let binary = "";
    for (let i = 0; i < bytes.length; i += 8192) binary += String.fromCharCode(...bytes.subarray(i, i + 8192));
    return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
};
// base64url as a link or the browser's storage holds it: null for text that
// is not base64url.
const ofBase64url = (text) => {
    if (typeof text !== "string" || !/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) return null;
    return bytesOfBase64(text.replace(/-/g, "+").replace(/_/g, "/") + "=".repeat((4 - (text.length % 4)) % 4));
};
async function through(stream, bytes) {
    return new Uint8Array(await new Response(new Blob([bytes]).stream().pipeThrough(stream)).arrayBuffer());
}
// Inflates a link's bytes, stopping as soon as they pass `limit`: a link
// may hold a megabyte that inflates to a gigabyte. The inflater makes all
// it can of each piece it is given before it answers, and deflate makes at
// most 1,032 bytes of each, so it is given 1 KB at a time. Returns {bytes},
// or {refused} saying what is wrong.
async function inflate(packed, limit) {
    const stream = new DecompressionStream("deflate-raw");
    const writer = stream.writable.getWriter();
    const reader = stream.readable.getReader();
    let over = false;
    const feeding = (async () => {
        for (let at = 0; at < packed.length && !over; at += 1024) {
            await writer.ready;
            await writer.write(packed.subarray(at, at + 1024));
        }
        if (!over) await writer.close();
    })().catch(() => {});
    const parts = [];
    let size = 0;
    try {
        for (;;) {
            const { done, value } = await reader.read();
            if (done) break;
            size += value.length;
            if (size > limit) {
                over = true;
                await reader.cancel().catch(() => {});
                await feeding;
                return { refused: `the link's file is larger than ${limit >> 20} MB` };
            }
            parts.push(value);
        }
    } catch {
        return { refused: "the link's bytes do not inflate: the link is damaged or cut short" };
    }
    const bytes = new Uint8Array(size);
    let at = 0;
    for (const part of parts) {
        bytes.set(part, at);
        at += part.length;
    }
    return { bytes };
}

// A name a link or the last visit gives the file: a text of at most this
// many characters.
const kNameChars = 255;
const goodName = (name) => typeof name === "string" && name.length > 0 && name.length <= kNameChars;
const goodGrid = (v, high) => Number.isInteger(v) && v >= 0 && v <= high;
// A count in a link as the page writes it: digits, nothing else.
const linkNumber = (text) => (text !== null && /^\d{1,5}$/.test(text) ? Number(text) : NaN);

// The fragment: name, host grid and the file's bytes, deflated. It never
// leaves the browser: a fragment is not sent with a request.
async function linkFragment() {
    const packed = base64url(await through(new CompressionStream("deflate-raw"), state.file.bytes));
    const params = new URLSearchParams({ name: state.path, rows: state.hostRows, cols: state.hostCols });
    return `#${params}&bytes=${packed}`;
}

async function copyLink() {
    if (!state.file) {
        say("A file too large for the editor is too large for a link: download it instead.", true);
        return;
    }
    const fragment = await linkFragment();
    if (fragment.length > kLinkChars) {
        say(`${state.path} is too large for a link (${Math.round(fragment.length / 1024)} KB compressed, at most ${kLinkChars / 1024} KB): download it instead.`, true);
        return;
    }
    const url = location.href.replace(/#.*$/, "") + fragment;
    window.history.replaceState(null, "", fragment);
    try {
        await navigator.clipboard.writeText(url);
        say("The link is copied, and in the address bar.");
    } catch {
        say("The link is in the address bar: copy it from there.");
    }
}

// A link is untrusted: what it holds is checked, and what is wrong with it
// is said. A link without a file opens nothing.
async function fromFragment(hash = location.hash) {
    if (!hash.includes("bytes=")) return false;
    const cannot = (why) => {
        startNotes.push(`The link cannot be opened: ${why}.`);
        return false;
    };
    let params;
    try {
        params = new URLSearchParams(hash.slice(1));
    } catch {
        return cannot("its fragment is not a list of names and values");
    }
    const packed = ofBase64url(params.get("bytes"));
    if (packed === null) return cannot("the link's bytes are not base64url text");
    const rows = params.has("rows") ? linkNumber(params.get("rows")) : state.hostRows;
    const cols = params.has("cols") ? linkNumber(params.get("cols")) : state.hostCols;
    if (!goodGrid(rows, state.layout.maxRows)) return cannot(`the link's rows, "${params.get("rows").slice(0, 20)}", are not a whole number from 0 to ${state.layout.maxRows}`);
    if (!goodGrid(cols, state.layout.rowSlots)) return cannot(`the link's columns, "${params.get("cols").slice(0, 20)}", are not a whole number from 0 to ${state.layout.rowSlots}`);
    const name = params.get("name") ?? "settings.ini";
    if (!goodName(name)) return cannot(`the link's name is empty or longer than ${kNameChars} characters`);
    const inflated = await inflate(packed, kEditableBytes);
    if (inflated.refused) return cannot(inflated.refused);
    setGrid(rows, cols);
    openBytes(inflated.bytes, name, "link");
    return true;
}

// The last file (while the editor holds it whole) and grid, for the next visit.
// Kept 300 ms after the last change, so that typing does not write the
// file at every keystroke, and at once when the page is left before then.
let rememberTimer = 0;
function keep() {
    clearTimeout(rememberTimer);
    rememberTimer = 0;
    try {
        const kept = { rows: state.hostRows, cols: state.hostCols };
        if (state.file) Object.assign(kept, { name: state.path, bytes: base64url(state.file.bytes) });
        localStorage.setItem(kStored, JSON.stringify(kept));
    } catch {
        // Storage full or refused: the next visit starts from the example.
    }
}
function remember() {
    clearTimeout(rememberTimer);
    rememberTimer = setTimeout(keep, 300);
}
addEventListener("pagehide", () => rememberTimer && keep());

// What the last visit left, checked field by field: a field that is not as
// the page writes it is left out, with a note. Null when nothing is kept.
let visit;
function fromVisit() {
    if (visit !== undefined) return visit;
    visit = null;
    let text = null;
    try {
        text = localStorage.getItem(kStored);
    } catch {
        return visit;
    }
    if (text === null) return visit;
    let kept;
    try {
        kept = JSON.parse(text);
    } catch {
        kept = undefined;
    }
    if (kept === null || typeof kept !== "object" || Array.isArray(kept)) {
        visitNotes.push("what it kept is not the page's record of a visit");
        return visit;
    }
    visit = {};
    const field = (name, ok, why) => {
        if (!(name in kept)) return;
        if (ok(kept[name])) visit[name] = kept[name];
        else visitNotes.push(`${name} (${why})`);
    };
    field("rows", (v) => goodGrid(v, state.layout.maxRows), `not a whole number from 0 to ${state.layout.maxRows}`);
    field("cols", (v) => goodGrid(v, state.layout.rowSlots), `not a whole number from 0 to ${state.layout.rowSlots}`);
    field("name", goodName, `not a text of 1 to ${kNameChars} characters`);
    field("bytes", (v) => {
        const bytes = ofBase64url(v);
        if (bytes === null || bytes.length > kEditableBytes) return false;
        visit.file = bytes;
        return true;
    }, `not base64url text of at most ${kEditableBytes >> 20} MB`);
    if (!("bytes" in visit)) delete visit.file;
    return visit;
}
const visitNotes = [];
// What was wrong with the link or the last visit, said once the page opens.
const startNotes = [];

function fromStorage() {
    const kept = fromVisit();
    if (visitNotes.length > 0) startNotes.push(`From the last visit, left out: ${visitNotes.join("; ")}.`);
    if (!kept) return false;
    setGrid(kept.rows ?? 9, kept.cols ?? 129);
    if (!kept.file) return false;
    openBytes(kept.file, kept.name ?? "settings.ini", "visit");
    return true;
}

function setGrid(rows, cols) {
    const ok = (v, high) => Number.isInteger(v) && v >= 0 && v <= high;
    state.hostRows = ok(rows, state.layout.maxRows) ? rows : 9;
    state.hostCols = ok(cols, state.layout.rowSlots) ? cols : 129;
    $("host-rows").value = state.hostRows;
    $("host-cols").value = state.hostCols;
}

function openExample(index) {
    const example = examples[index];
    openBytes(bytesOfBase64(example.base64), example.name, "example");
}

// ---- Wiring ------------------------------------------------------------------

function started(message) {
    state.name = message.name;
    state.layout = message.layout;
    state.schema = message.schema;
    state.page = codePage(message.schema.windows_1252_high);
    $("module-name").textContent = message.name;
    // The tab says what the heading says: one name for the page.
    document.title = $("page-name").textContent;
    buildControls(message.schema);
    const usual = hostField($("host-rows"), 0, () => state.layout.maxRows, () => state.hostRows, (v) => (state.hostRows = v));
    hostField($("host-cols"), 0, () => state.layout.rowSlots, () => state.hostCols, (v) => (state.hostCols = v));
    $("host-note").textContent = usual();
    $("examples").append(element("option", { value: "current", disabled: true }));
    examples.forEach((e, i) => $("examples").append(element("option", { value: String(i), textContent: e.name })));
    state.ready = true;
    fromFragment().then((linked) => {
        if (!linked && !fromStorage()) openExample(0);
        if (startNotes.length > 0) say(startNotes.join(" "), true);
    });
}

// What the worker could not do. A run that failed is over: the next one,
// if edits wait for it, goes out.
function failed({ during, message }) {
    const what = { run: "The module could not run", obj: "The OBJ could not be made", glb: "The glTF could not be made" };
    say(`${what[during] ?? `The page's worker failed on "${during}"`}: ${message}`, true);
    if (during === "run") {
        inFlight = false;
        $("progress").hidden = true;
        if (pending) sendRun();
    }
}

worker.onmessage = ({ data }) => {
    if (data.type === "ready") started(data);
    else if (data.type === "ran") ran(data);
    else if (data.type === "opened") opened(data);
    else if (data.type === "obj") download(new Blob([data.text], { type: "text/plain" }), `${stem()}.obj`);
    else if (data.type === "glb") download(new Blob([data.bytes], { type: "model/gltf-binary" }), `${stem()}.glb`);
    else if (data.type === "error") failed(data);
    else if (data.type === "progress") showProgress(data);
    else if (data.type === "window") movedWindow(data);
};
worker.onerror = (e) => say(`The module could not start: ${e.message}`, true);

$("open").addEventListener("click", () => $("open-file").click());
$("open-file").addEventListener("change", (event) => {
    if (event.target.files.length > 0) {
        diskFile = event.target.files[0];
        openFile(diskFile);
    }
    event.target.value = "";
});
document.addEventListener("dragover", (event) => {
    event.preventDefault();
    document.body.classList.add("dragging");
});
document.addEventListener("dragleave", () => document.body.classList.remove("dragging"));
document.addEventListener("drop", (event) => {
    event.preventDefault();
    document.body.classList.remove("dragging");
    if (event.dataTransfer.files.length > 0) {
        diskFile = event.dataTransfer.files[0];
        openFile(diskFile);
    }
});
$("examples").addEventListener("change", (event) => event.target.value !== "current" && openExample(Number(event.target.value)));
$("reset").addEventListener("click", () => {
    localStorage.removeItem(kStored);
    window.history.replaceState(null, "", location.pathname + location.search);
    setGrid(9, 129);
    say("");
    openExample(0);
});
$("copy-link").addEventListener("click", () => copyLink());
$("fit").addEventListener("click", () => view.fit());
$("edges").addEventListener("change", (event) => view.edges(event.target.checked));
$("download-settings").addEventListener("click", () => download(state.file ? new Blob([state.file.bytes]) : diskFile, state.path));
$("download-json").addEventListener("click", () => download(new Blob([explanationJson()], { type: "application/json" }), `${stem()}.json`));
$("download-obj").addEventListener("click", () => worker.postMessage({ type: "obj" }));
$("download-glb").addEventListener("click", () => worker.postMessage({ type: "glb" }));
$("download-png").addEventListener("click", () => view.png((blob) => download(blob, `${stem()}.png`)));

// For the browser test: what the page shows, as data, and how long a
// keystroke took to reach the screen.
view.onRender = (number, at) => keystrokes.forEach((k) => number > k.after && !k.drawn && Object.assign(k, { drawn: at - k.at, ...view.times }));
window.playground = {
    state, view, editor, selectLine, openFile, setGrid,
    // A link's fragment as the page reads it at the start, without the
    // browser's navigation, which is slow for a long link.
    openLink: async (hash) => {
        startNotes.length = 0;
        const opened = await fromFragment(hash);
        say(startNotes.join(" "), startNotes.length > 0);
        return opened;
    }, keystrokes, lastFile: () => diskFile,
    idle: () => state.ready && !inFlight && !pending && queued.size === 0 && view.idle(),
};
