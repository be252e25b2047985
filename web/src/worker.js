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
//                                            surface to the view, numbered
//                                            (framed whole when `fit`), and
//                                            answers "ran" with everything
//                                            else the page shows, and the
//                                            surface's number (0 for none)
//   {type: "obj", id}                        answers "obj" with gridhost --obj's text
// and out first {type: "ready", name, layout, schema}.
import { boxesWasm, explainWasm } from "playground:wasm";
import { bytesOfBase64, bytesReader, fileReader, loadExplain, loadRun } from "./wasm.js";

const run = loadRun(bytesOfBase64(boxesWasm));
const explainer = loadExplain(bytesOfBase64(explainWasm));
// The kinds' colours and the filler's, as the view and glTF take vertex
// colours: linear, from the schema's sRGB "#rrggbb".
const linear = (c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
const colours = [...explainer.schema.kinds.map((k) => k.colour), explainer.schema.filler_colour].map((hex) =>
    [1, 3, 5].map((i) => linear(parseInt(hex.slice(i, i + 2), 16) / 255)));

let source = { reader: bytesReader(new Uint8Array(0)), path: "", readable: true, whole: true };
let viewPort = null;
// A fit asked for with a run that drew nothing waits for the next surface.
let fitNext = false;

// The surface as triangles, two a quad, each with its face's normal and its
// kind's colour: a quad joining two shapes, or the origin's columns, takes
// the filler's.
function mesh(record, quads, columnKinds) {
    const { pointsOffset, rowBytes } = run.layout;
    const doubles = new Float64Array(record.buffer, record.byteOffset, record.byteLength >> 3);
    const at = (r, c) => (pointsOffset + r * rowBytes) / 8 + 3 * c;
    const count = quads.length / 2;
    const positions = new Float32Array(count * 18);
    const normals = new Float32Array(count * 18);
    const colourOf = new Float32Array(count * 18);
    const filler = colours.length - 1;
    const corners = new Int32Array(6);
    let p = 0;
    for (let q = 0; q < count; ++q) {
        const r = quads[2 * q];
        const c = quads[2 * q + 1];
        const kind = columnKinds[c] >= 0 && columnKinds[c] === columnKinds[c + 1] ? columnKinds[c] : filler;
        const colour = colours[kind];
        // Two triangles: (r, c) (r, c+1) (r+1, c+1) and (r, c) (r+1, c+1) (r+1, c).
        corners[0] = at(r, c);
        corners[1] = at(r, c + 1);
        corners[2] = at(r + 1, c + 1);
        corners[3] = corners[0];
        corners[4] = corners[2];
        corners[5] = at(r + 1, c);
        for (let t = 0; t < 6; t += 3) {
            const i = corners[t], j = corners[t + 1], k = corners[t + 2];
            const ux = doubles[j] - doubles[i], uy = doubles[j + 1] - doubles[i + 1], uz = doubles[j + 2] - doubles[i + 2];
            const vx = doubles[k] - doubles[i], vy = doubles[k + 1] - doubles[i + 1], vz = doubles[k + 2] - doubles[i + 2];
            let nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
            const length = Math.hypot(nx, ny, nz);
            if (length > 0) (nx /= length), (ny /= length), (nz /= length);
            else (nx = 0), (ny = 0), (nz = 1);
            for (let v = t; v < t + 3; ++v) {
                const at3 = corners[v];
                positions[p] = doubles[at3];
                positions[p + 1] = doubles[at3 + 1];
                positions[p + 2] = doubles[at3 + 2];
                normals[p] = nx;
                normals[p + 1] = ny;
                normals[p + 2] = nz;
                colourOf[p] = colour[0];
                colourOf[p + 1] = colour[1];
                colourOf[p + 2] = colour[2];
                p += 3;
            }
        }
    }
    // The view takes the colours as bytes, a quarter of the floats' size to
    // hand to the graphics card; the glTF takes the floats.
    const colourBytes = new Uint8Array(colourOf.length);
    for (let i = 0; i < colourOf.length; ++i) colourBytes[i] = Math.round(colourOf[i] * 255);
    return { positions, normals, colours: colourOf, colourBytes };
}

function runOnce({ number, hostRows, hostCols, fit }) {
    fitNext ||= fit;
    const allocRows = run.allocatedRows(hostRows);
    const record = run.run(source.reader, { hostRows, hostCols, allocRows });
    const head = new DataView(record.buffer, record.byteOffset, 12);
    const kind = head.getUint8(0);
    const rows = head.getInt32(4, true);
    const cols = head.getInt32(8, true);
    const reply = { type: "ran", number, kind, rows, cols, allocRows, surface: 0, failed: "" };
    // The module's contract: the grid it declares fits the record. gridhost
    // refuses a record that breaks it, and so does the page.
    if (rows < 0 || rows > allocRows || cols < 0 || cols > run.layout.rowSlots) {
        reply.broken = `the module declared a ${rows} x ${cols} grid, which does not fit the host's record`;
        postMessage(reply);
        return;
    }
    const quads = explainer.setSurface(record, rows, cols, kind, run.layout);
    reply.summary = explainer.summary();
    const { doc, columnKinds } = explainer.explain(source.reader, source.path, hostRows, hostCols, source.readable);
    reply.explanation = doc;
    // Only a file the editor holds whole can be edited, and only an edit
    // needs to know where [Setup] starts.
    reply.setupLine = source.whole ? explainer.setupLine(source.reader) : 0;
    const m = mesh(record, quads, columnKinds);
    // The view takes the positions' copy and the colours as bytes; the page
    // keeps the rest for the glTF.
    const viewPositions = m.positions.slice();
    viewPort.postMessage({ type: "mesh", positions: viewPositions, colourBytes: m.colourBytes, number, fit: fitNext },
        [viewPositions.buffer, m.colourBytes.buffer]);
    fitNext = false;
    reply.surface = number;
    reply.mesh = { positions: m.positions, normals: m.normals, colours: m.colours };
    if (source.reader.failed && source.readable) reply.failed = source.reader.error || "the file could not be read to its end";
    postMessage(reply, [m.positions.buffer, m.normals.buffer, m.colours.buffer]);
}

onmessage = ({ data }) => {
    try {
        if (data.type === "bytes") {
            source = { reader: bytesReader(data.bytes), path: data.path, readable: true, whole: true };
        } else if (data.type === "file") {
            const reader = fileReader(data.file);
            const head = reader.head(data.editable + 1);
            const whole = head.length <= data.editable && !reader.failed;
            source = { reader, path: data.file.name, readable: !(reader.failed && head.length === 0), whole };
            if (whole) source = { ...source, reader: bytesReader(head) };
            postMessage({ type: "opened", path: data.file.name, size: data.file.size, whole, head: whole ? head : head.subarray(0, data.editable), failed: reader.error });
        } else if (data.type === "view") {
            viewPort = data.port;
        } else if (data.type === "run") {
            runOnce(data);
        } else if (data.type === "obj") {
            postMessage({ type: "obj", id: data.id, text: explainer.obj(run.name, source.path) });
        }
    } catch (e) {
        postMessage({ type: "error", id: data.id, message: e.message || String(e) });
    }
};

postMessage({ type: "ready", name: run.name, layout: run.layout, schema: explainer.schema });
