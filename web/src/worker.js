// The page's worker: both WebAssembly modules, the run, the explanation and
// the mesh, off the page's thread. The page starts it from a blob: URL, so
// that it stays one file. Messages in:
//   {type: "bytes", bytes, path}            the settings file is these bytes
//   {type: "file", file, editable}           the settings file is this file on
//                                            disk, read a block at a time;
//                                            answers "opened" with its first
//                                            `editable` bytes (all of them
//                                            when it is no longer)
//   {type: "view", port}                     the view's port: each run's
//                                            surface goes there, not to the page
//   {type: "run", number, hostRows, hostCols, fit}
//                                            runs the module on it; sends the
//                                            surface and the edges that
//                                            separate its faces and shapes
//                                            to the view, numbered
//                                            (framed whole when `fit`), or
//                                            tells it that the surface it
//                                            shows is this run's, and
//                                            answers "ran" with everything
//                                            else the page shows, and the
//                                            surface's number (0 for none)
//   {type: "obj"}                            answers "obj" with gridhost --obj's text
//   {type: "glb"}                            answers "glb" with the last run's
//                                            surface as binary glTF (bytes)
//   {type: "window", line, bytes, context}  answers "window" with `bytes`
//                                            bytes of the file on disk from
//                                            `context` lines before line
//                                            `line`, and that line's number
//                                            (`first`, 0 when the file has
//                                            fewer lines: `lines` of them)
// Messages out: first {type: "ready", name, layout, schema, syntax}; the answers
// above; while a run reads a file from disk, {type: "progress", path, phase,
// done, size} now and then (how far the run, "run", or the explanation,
// "explanation", has read); and for a message that fails, {type: "error",
// during, message}, `during` being its type.
import { boxesWasm, explainWasm } from "playground:wasm";
import { separatingEdges } from "./edges.js";
import { bytesOfBase64, bytesReader, fileReader, loadExplain, loadRun } from "./wasm.js";

const run = loadRun(bytesOfBase64(boxesWasm));
const explainer = loadExplain(bytesOfBase64(explainWasm));

const kRead = explainer.fileStatus("", true).status;
let source = { reader: bytesReader(new Uint8Array(0)), path: "", status: kRead, whole: true };
let viewPort = null;
// A fit asked for with a run that drew nothing waits for the next surface.
let fitNext = false;
// The start of the record (its head and declared rows) and the columns'
// kinds of the surface the view shows: most keystrokes (a comment, a key's
// spelling) leave the surface as it was, and it is then not made and drawn
// again.
let shown = null;

function sameBytes(a, b) {
    if (a.length !== b.length) return false;
    const words = a.byteOffset % 4 === 0 && b.byteOffset % 4 === 0 ? a.length >> 2 : 0;
    const wa = new Int32Array(a.buffer, a.byteOffset, words);
    const wb = new Int32Array(b.buffer, b.byteOffset, words);
    for (let i = 0; i < words; ++i) if (wa[i] !== wb[i]) return false;
    for (let i = words << 2; i < a.length; ++i) if (a[i] !== b[i]) return false;
    return true;
}

// What the pass over a file from disk is for, and when progress was last
// told: at most five times a second.
let phase = "run";
let toldAt = 0;
function progress(path, size) {
    return (done) => {
        const now = performance.now();
        if (now - toldAt < 200) return;
        toldAt = now;
        postMessage({ type: "progress", path, phase, done, size });
    };
}

// The window of a file on disk that starts at line `line - context`: its
// start is found by counting line ends from the file's start as the reader
// counts them, by the reader's own syntax (in a file that starts with its
// UTF-16LE mark, units after the mark, an odd last byte one more unit).
function lineWindow(file, line, count, context) {
    const sync = new FileReaderSync();
    const { line_ends: lineEnds, pair, utf16le_mark: utf16Mark } = explainer.syntax;
    const want = Math.max(1, line - context);
    const mark = new Uint8Array(sync.readAsArrayBuffer(file.slice(0, 2)));
    const utf16 = mark.length === 2 && mark[0] === utf16Mark[0] && mark[1] === utf16Mark[1];
    const step = utf16 ? 2 : 1;
    let lines = 1;
    let start = utf16 ? 2 : 0;
    let afterCR = false;
    let found = want === 1;
    for (let at = start; at < file.size && !found; ) {
        const bytes = new Uint8Array(sync.readAsArrayBuffer(file.slice(at, Math.min(file.size, at + (32 << 20)))));
        if (bytes.length === 0) break;
        for (let i = 0; i < bytes.length; i += step) {
            const unit = utf16 ? bytes[i] | ((bytes[i + 1] ?? 0) << 8) : bytes[i];
            if (afterCR && unit === pair[1]) {
                start = at + i + step;
                afterCR = false;
                continue;
            }
            afterCR = false;
            if (lines >= want) {
                found = true;
                break;
            }
            if (lineEnds.includes(unit)) {
                lines += 1;
                start = at + i + step;
                afterCR = unit === pair[0];
            }
        }
        at += bytes.length;
    }
    found ||= lines >= want;
    if (!found) return { first: 0, lines, utf16, bytes: new Uint8Array(0) };
    const length = Math.min(count, file.size - start);
    const bytes = new Uint8Array(sync.readAsArrayBuffer(file.slice(start, start + (utf16 ? length & ~1 : length))));
    return { first: want, lines, utf16, bytes };
}

// The next run's block, readied in both modules (every byte the sentinel
// but for the host's counts) for the grid of the last run, once that run's
// answers are out: most keys keep the grid, and their run then starts at
// once; for the largest grid, readying is tens of megabytes written and
// copied. A run on another grid readies its own.
let readied = null;
function readyBlock(grid) {
    const { block, recordOffset } = explainer.prepareRun(0, grid.hostRows, grid.hostCols, grid.allocRows);
    run.placed.block(block);
    return { ...grid, recordOffset };
}

function runOnce({ number, hostRows, hostCols, fit }) {
    phase = "run";
    fitNext ||= fit;
    const started = performance.now();
    // One run, as gridhost makes each of its two: the record between
    // guards, every byte of both a sentinel but for the host's counts, and
    // checked afterwards by gridhost's own rules.
    const allocRows = run.allocatedRows(hostRows);
    const grid = { hostRows, hostCols, allocRows };
    const { recordOffset } = readied && ["hostRows", "hostCols", "allocRows"].every((k) => readied[k] === grid[k]) ? readied : readyBlock(grid);
    readied = null;
    const ran = run.placed.run(source.reader, recordOffset);
    const record = ran.subarray(recordOffset, recordOffset + run.layout.pointsOffset + allocRows * run.layout.rowBytes);
    const head = new DataView(record.buffer, record.byteOffset, 12);
    const kind = head.getUint8(0);
    const rows = head.getInt32(4, true);
    const cols = head.getInt32(8, true);
    const reply = { type: "ran", number, kind, rows, cols, allocRows, surface: 0, failed: "" };
    const problem = explainer.checkRun(0, ran);
    // A broken record gives no surface: nothing of it is shown or saved.
    const quads = explainer.takeRun(0);
    // How long each part took, in ms, for the page's speed figures: those
    // that the view waits for (the run and the host's check of it, the
    // explanation, whose layout colours the triangles, the triangles and
    // their edges), then the surface's figures, which only the summary does.
    const times = { run: performance.now() - started, explanation: 0, triangles: 0, edges: 0, figures: 0 };
    reply.times = times;
    if (problem !== "") {
        reply.broken = `The module broke the host's record: ${problem}`;
        postMessage(reply);
        return;
    }
    phase = "explanation";
    const explaining = performance.now();
    const { doc, columnKinds, words } = explainer.explain(source.reader, source.path, hostRows, hostCols, source.status);
    reply.explanation = doc;
    reply.words = words;
    times.explanation = performance.now() - explaining;
    const declared = record.subarray(0, run.layout.pointsOffset + rows * run.layout.rowBytes);
    const same = shown && sameBytes(shown.declared, declared) && sameBytes(shown.columnKinds, columnKinds);
    if (same) {
        viewPort.postMessage({ type: "same", number, fit: fitNext });
    } else {
        const building = performance.now();
        const { positions, colourBytes } = explainer.viewTriangles();
        const edging = performance.now();
        const edges = separatingEdges(quads, positions, colourBytes);
        times.edges = performance.now() - edging;
        times.triangles = performance.now() - building;
        viewPort.postMessage({ type: "mesh", positions, colourBytes, edges, number, fit: fitNext, sentAt: performance.timeOrigin + performance.now() },
            [positions.buffer, colourBytes.buffer, edges.buffer]);
    }
    fitNext = false;
    // What only the page waits for, once the view has its surface.
    const figuring = performance.now();
    reply.summary = explainer.summary();
    times.figures = performance.now() - figuring;
    // Only a file the editor holds whole can be edited, and only an edit
    // needs to know where [Setup] starts.
    reply.setupLine = source.whole ? explainer.setupLine(source.reader) : 0;
    reply.surface = number;
    if (source.reader.failed && source.status === kRead) reply.failed = source.reader.error || "the file could not be read to its end";
    postMessage(reply);
    // The record the next run is compared with, kept after the page has
    // its answer: for the largest grid it is tens of megabytes.
    if (!same) shown = { declared: declared.slice(), columnKinds };
    // This run has answered: a block that cannot be readied now is left to
    // the next run, which then says why.
    try {
        readied = readyBlock(grid);
    } catch {
        readied = null;
    }
}

onmessage = ({ data }) => {
    try {
        if (data.type === "bytes") {
            source = { reader: bytesReader(data.bytes), path: data.path, status: kRead, whole: true };
        } else if (data.type === "file") {
            const reader = fileReader(data.file, undefined, progress(data.file.name, data.file.size));
            const head = reader.head(data.editable + 1);
            const whole = head.length <= data.editable && !reader.failed;
            // A file the browser cannot read at all is, to the module, one
            // whose read fails: EIO, in gridhost's words not readable.
            const status = reader.failed && head.length === 0 ? explainer.fileStatus("EIO", false).status : kRead;
            source = { reader, path: data.file.name, status, whole, file: data.file };
            if (whole) source = { ...source, reader: bytesReader(head) };
            postMessage({ type: "opened", path: data.file.name, size: data.file.size, whole, head: whole ? head : head.subarray(0, data.editable), failed: reader.error });
        } else if (data.type === "window") {
            if (!source.file) return;
            const window = lineWindow(source.file, data.line, data.bytes, data.context);
            postMessage({ type: "window", path: source.path, line: data.line, ...window }, [window.bytes.buffer]);
        } else if (data.type === "view") {
            viewPort = data.port;
        } else if (data.type === "run") {
            runOnce(data);
        } else if (data.type === "obj") {
            postMessage({ type: "obj", text: explainer.obj(run.name, source.path) });
        } else if (data.type === "glb") {
            // gridhost --gltf's file of the last run's surface; before any
            // surface, or after a broken record, a file with an empty scene.
            const bytes = explainer.glb();
            postMessage({ type: "glb", bytes }, [bytes.buffer]);
        }
    } catch (e) {
        postMessage({ type: "error", during: data.type, message: e.message || String(e) });
    }
};

postMessage({ type: "ready", name: run.name, layout: run.layout, schema: explainer.schema, syntax: explainer.syntax });
