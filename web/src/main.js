// The playground page: the settings editor and its controls, the view, the
// explanation and the summary, all from the module's own code compiled to
// WebAssembly. Every edit runs the module again and redraws within a frame.
import { exampleName, exampleText } from "playground:example";
import { boxesWasm, explainWasm } from "playground:wasm";
import { decodeSettings, encodeSettings, lineRange, setKeyLine } from "./settings-text.js";
import { createView, kKindColours } from "./view.js";
import { bytesOfBase64, kGridRowSlots, loadExplain, loadRun } from "./wasm.js";

const $ = (id) => document.getElementById(id);
const run = loadRun(bytesOfBase64(boxesWasm));
const explainer = loadExplain(bytesOfBase64(explainWasm));
const view = createView($("view"));
const editor = $("text");
const gutter = $("gutter");

// The settings file (its bytes and name, and how to write it back from the
// editor), the host's grid, and what the last run made of them.
const state = {
    path: exampleName,
    form: { utf16: false, eol: "\n" },
    bytes: new Uint8Array(0),
    hostRows: 9,
    hostCols: 129,
    explanation: null,
    summary: null,
    surface: null,
    setupLine: 0,
    runs: 0,
};

// gridhost's rows allocated for a host's RowCount: never fewer than 9, so
// that a Size of 0 or 1 always fits.
const allocatedRows = (hostRows) => Math.max(9, hostRows);

function element(tag, props = {}, ...children) {
    const node = Object.assign(document.createElement(tag), props);
    for (const child of children) node.append(child);
    return node;
}

function lineLink(line) {
    if (!line) return "—";
    const link = element("a", { className: "line", textContent: `line ${line}`, title: "Select this line in the editor" });
    link.dataset.line = line;
    link.addEventListener("click", () => selectLine(line));
    return link;
}

function selectLine(line) {
    const [start, end] = lineRange(editor.value, line);
    editor.focus();
    editor.setSelectionRange(start, end);
    const height = editor.scrollHeight / Math.max(1, editor.value.split("\n").length);
    editor.scrollTop = Math.max(0, (line - 3) * height);
    syncGutter();
}

function syncGutter() {
    const lines = editor.value.split("\n").length;
    if (gutter.childElementCount !== lines) {
        gutter.textContent = Array.from({ length: lines }, (_, i) => i + 1).join("\n") + "\n\n";
    }
    gutter.scrollTop = editor.scrollTop;
}

function showExplanation(doc) {
    const box = $("explanation");
    box.replaceChildren();
    const f = doc.file;
    box.append(element("p", {}, element("code", { textContent: f.path }), `: ${f.status}` +
        (f.status === "read" ? `, ${f.encoding}${f.mark ? ` (${f.mark} mark)` : ""}, ` +
            (f.section_found ? "section [Setup] found" : "no [Setup] section") : "")));

    const keys = element("table", { id: "keys" });
    keys.append(element("tr", {}, element("th", { textContent: "Key" }), element("th", { textContent: "Value" }),
        element("th", { textContent: "Line" }), element("th", { textContent: "Why" })));
    for (const [name, k] of Object.entries(doc.keys)) {
        const value = name === "Crystallized" ? `${k.on ? "on" : "off"} (${k.value})` : String(k.value);
        const why = k.default
            ? element("span", { className: "default", textContent: `default (${k.reason})` + (k.text ? `: "${k.text}"` : "") })
            : element("code", { textContent: k.line_text });
        const row = element("tr", {}, element("td", { textContent: name }), element("td", { textContent: value }),
            element("td", {}, lineLink(k.line)), element("td", {}, why));
        row.dataset.key = name;
        keys.append(row);
    }
    box.append(keys);

    box.append(element("h3", { textContent: `Warnings (${doc.warnings.length})` }));
    const warnings = element("ul", { className: "warnings", id: "warnings" });
    for (const w of doc.warnings) {
        const item = element("li", {}, lineLink(w.line), `: ${w.kind}: ${w.message}`);
        item.dataset.line = w.line ?? "";
        warnings.append(item);
    }
    if (doc.warnings.length === 0) warnings.append(element("li", { textContent: "none" }));
    box.append(warnings);

    const l = doc.layout;
    box.append(element("h3", { textContent: "Layout" }));
    box.append(element("p", { textContent: `span ${l.span} columns per face section; ${l.columns} columns, ${Math.max(l.rows, 0)} rows` }));
    const kinds = element("table", { id: "layout" });
    kinds.append(element("tr", {}, ...["Kind", "Asked", "Placed", "Columns each"].map((t) => element("th", { textContent: t }))));
    l.kinds.forEach((k, i) => {
        const swatch = element("span", { className: "swatch" });
        swatch.style.background = kKindColours[i];
        kinds.append(element("tr", {}, element("td", {}, swatch, k.name), element("td", { textContent: k.asked }),
            element("td", { textContent: k.placed }), element("td", { textContent: k.columns_each })));
    });
    box.append(kinds);
    let stopped = "every shape asked for is placed";
    if (l.stopped) {
        stopped = `stopped: ${l.stopped}`;
        if (l.stopped_at) stopped += ` at ${l.stopped_at.shape} ${l.stopped_at.index}; it and every later shape are left out`;
        if ("largest_fitting_level" in l) {
            stopped += l.largest_fitting_level !== null
                ? ` (Level ${l.largest_fitting_level} would place every shape)`
                : " (no Level places every shape)";
        }
    }
    box.append(element("p", { id: "stopped", textContent: stopped }));
    const rows = element("ul", { className: "warnings" });
    l.shape_rows.forEach((row, i) => {
        rows.append(element("li", { textContent: `row ${i + 1} at z ${row.z}: ` + row.shapes.map((p) => `${p.shape} ${p.index}`).join(", ") }));
    });
    box.append(rows);
    box.append(element("p", {
        textContent: "origin: " + (l.origin_columns > 0 ? `columns ${l.origin_columns - 1} .. 0 (${l.origin_columns})` : "none"),
    }));
}

function showControls(doc) {
    for (const input of document.querySelectorAll("#controls input")) {
        if (document.activeElement === input) continue;
        const k = doc.keys[input.dataset.key];
        if (input.type === "checkbox") input.checked = k.value !== 0;
        else input.value = k.value;
    }
}

// Runs the module on the current bytes and host grid, and shows the result.
function update() {
    const record = run.run(state.bytes, { hostRows: state.hostRows, hostCols: state.hostCols, allocRows: allocatedRows(state.hostRows) });
    const head = new DataView(record.buffer, record.byteOffset, 12);
    const kind = head.getUint8(0);
    const rows = head.getInt32(4, true);
    const cols = head.getInt32(8, true);
    // The module's contract: the grid it declares fits the record. gridhost
    // refuses a record that breaks it, and so does the page.
    if (rows < 0 || rows > allocatedRows(state.hostRows) || cols < 0 || cols > kGridRowSlots) {
        $("summary").textContent = `the module declared a ${rows} x ${cols} grid, which does not fit the host's record`;
        $("summary").className = "error";
        return;
    }
    const quads = explainer.setSurface(record, rows, cols, kind);
    const summary = explainer.summary();
    const { doc, columnKinds } = explainer.explain(state.bytes, state.path, state.hostRows, state.hostCols);
    state.setupLine = explainer.setupLine(state.bytes);
    view.setSurface(record, rows, cols, quads, columnKinds);
    state.explanation = doc;
    state.summary = summary;
    state.surface = { kind, rows, cols, quads: quads.length / 2 };
    state.runs += 1;

    $("summary").className = "";
    $("summary").textContent = [
        `name      ${run.name}`,
        `settings  ${state.path} (${state.bytes.length} bytes)`,
        `host grid ${state.hostRows} x ${state.hostCols} set before the call, ${allocatedRows(state.hostRows)} rows allocated`,
        `Kind      ${kind}`,
        ...summary.lines,
    ].join("\n");
    showExplanation(doc);
    showControls(doc);
}

let scheduled = false;
function scheduleUpdate() {
    if (scheduled) return;
    scheduled = true;
    requestAnimationFrame(() => {
        scheduled = false;
        update();
    });
}

// The editor's text became the file: encoded the way the file came.
function textEdited() {
    state.bytes = encodeSettings(editor.value, state.form);
    syncGutter();
    scheduleUpdate();
}

function openBytes(bytes, name) {
    const { text, form } = decodeSettings(bytes);
    state.bytes = bytes;
    state.form = form;
    state.path = name;
    editor.value = text;
    $("file-name").textContent = name;
    syncGutter();
    update();
    view.fit();
}

async function openFile(file) {
    openBytes(new Uint8Array(await file.arrayBuffer()), file.name);
}

function download(blob, name) {
    const link = element("a", { href: URL.createObjectURL(blob), download: name });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

const stem = () => state.path.replace(/\.[^.]*$/, "") || "settings";

function clampInput(input, low, high) {
    const value = Math.trunc(Number(input.value));
    const clamped = Number.isFinite(value) ? Math.min(high, Math.max(low, value)) : low;
    if (String(clamped) !== input.value) input.value = clamped;
    return clamped;
}

// Wiring.
$("module-name").textContent = run.name;
$("max-rows").textContent = run.maxRows;
$("host-rows").max = run.maxRows;
editor.addEventListener("input", textEdited);
editor.addEventListener("scroll", syncGutter);
for (const input of document.querySelectorAll("#controls input")) {
    input.addEventListener(input.type === "checkbox" ? "change" : "input", () => {
        const key = input.dataset.key;
        let value;
        if (input.type === "checkbox") value = input.checked ? 1 : 0;
        else if (/^[-+]?\d+$/.test(input.value.trim())) value = Number(input.value);
        else return;
        const line = state.explanation?.keys[key]?.line ?? 0;
        editor.value = setKeyLine(editor.value, key, value, line, state.setupLine);
        textEdited();
    });
}
$("host-rows").addEventListener("input", (event) => {
    state.hostRows = clampInput(event.target, 0, run.maxRows);
    scheduleUpdate();
});
$("host-cols").addEventListener("input", (event) => {
    state.hostCols = clampInput(event.target, 0, kGridRowSlots);
    scheduleUpdate();
});
$("open-file").addEventListener("change", (event) => {
    if (event.target.files.length > 0) openFile(event.target.files[0]);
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
    if (event.dataTransfer.files.length > 0) openFile(event.dataTransfer.files[0]);
});
$("fit").addEventListener("click", () => view.fit());
$("download-settings").addEventListener("click", () => download(new Blob([state.bytes]), state.path));
$("download-obj").addEventListener("click", () =>
    download(new Blob([explainer.obj(run.name, state.path)], { type: "text/plain" }), `${stem()}.obj`));
$("download-png").addEventListener("click", () => view.png((blob) => download(blob, `${stem()}.png`)));

// For the browser test: what the page shows, as data.
window.playground = { state, view, selectLine };

openBytes(Uint8Array.from(exampleText, (c) => c.charCodeAt(0)), exampleName);
