// The controls, built from the module's schema: a field or box for each key
// that writes the key's line into the file, and the host's grid, each
// refusing visibly what it cannot take.
import { keyLineChange, lineCount } from "./settings-text.js";
import { $, element, state } from "./page.js";
import { editor } from "./editor.js";
import { requestRun, running } from "./runs.js";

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
export const queued = new Map();
// The first run that has each key's last value (set before the change
// goes out, since the change itself may send that run).
const writtenBefore = new Map();

export const fresh = () => !running.inFlight && !running.pending;

// A new file ends every edit of the old one, a focused field's too: the
// first run on the new file (a number above `resetAfter`) shows every field
// afresh, and until it answers, no keystroke reaches the new file, whose
// lines are not yet known.
let resetAfter = Infinity;
export function newFile() {
    for (const key of edits.keys()) edits.set(key, { span: null, queued: undefined });
    queued.clear();
    writtenBefore.clear();
    resetAfter = state.sent;
}
const resetting = () => resetAfter !== Infinity;

function setKey(key, value) {
    if (!state.file || !state.explanation || resetting()) return;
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
export function followChanges(update) {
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
// A value dropped so has no run to come for it: its field, which waited for
// that run, shows at once what the module reads.
export function nextQueued() {
    let dropped = false;
    for (const [key, q] of queued) {
        queued.delete(key);
        const line = state.explanation.keys[key]?.line ?? 0;
        if (line > 0 && line <= editor.state.doc.lines) {
            const { from, to } = editor.state.doc.line(line);
            if (q.touched.some(([a, b]) => a <= to && b >= from)) {
                dropped = true;
                continue;
            }
        }
        setKey(key, q.value);
        break;
    }
    if (dropped) showControls(state.explanation, state.runShown);
}

// Each control shows what the module reads for its key: the value, or the
// default and the reason the line does not give a value. A field being
// typed in keeps its text, and a control whose last value is not yet in
// the run shown keeps what it shows.
export function showControls(doc, number = Infinity) {
    if (resetting() && (number === Infinity || number <= resetAfter)) return;
    const afresh = resetting();
    resetAfter = Infinity;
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
        if (document.activeElement === input && input.type !== "checkbox" && !afresh) {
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

export function buildControls(schema) {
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
            if (resetting()) return;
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
            if (state.explanation && !resetting()) showControls(state.explanation, fresh() ? Infinity : state.runShown);
        });
    }
}

// The host's grid: a field refuses, visibly, what the host cannot take, and
// the grid is then what it was when the edit began.
export function hostField(input, low, high, get, set) {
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

export function setGrid(rows, cols) {
    const ok = (v, high) => Number.isInteger(v) && v >= 0 && v <= high;
    state.hostRows = ok(rows, state.layout.maxRows) ? rows : state.schema.default_grid.rows;
    state.hostCols = ok(cols, state.layout.rowSlots) ? cols : state.schema.default_grid.cols;
    $("host-rows").value = state.hostRows;
    $("host-cols").value = state.hostCols;
}
