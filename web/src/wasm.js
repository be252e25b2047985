// The playground's two WebAssembly modules, as plain functions over their
// exports. Shared by the page and by record.mjs; works in browsers and node.

// The record's fixed layout (include/records.h).
export const kGridPointsOffset = 432;
export const kGridRowBytes = 6168;
export const kGridRowSlots = 257;
const kPage = 65536;

export function bytesOfBase64(text) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
}

// Memory of at least `bytes` bytes.
function ensureMemory(memory, bytes) {
    const have = memory.buffer.byteLength;
    if (bytes > have) memory.grow(Math.ceil((bytes - have) / kPage));
}

const align8 = (n) => (n + 7) & ~7;

// The run (boxes.wasm): the module's name and its run over settings bytes.
export function loadRun(wasmBytes) {
    const instance = new WebAssembly.Instance(new WebAssembly.Module(wasmBytes), {});
    const e = instance.exports;
    const heap = e.__heap_base.value;
    const nameAt = e.PluginNameQX7();
    const units = new Uint16Array(e.memory.buffer);
    let name = "";
    for (let i = nameAt >> 1; units[i] !== 0; ++i) name += String.fromCharCode(units[i]);
    return {
        name,
        maxRows: e.BoxesMaxRows(),
        // Runs the module on the settings bytes into a record of `allocRows`
        // rows whose every byte is `fill`, but for Kind (`kind`), RowCount
        // and ColCount. Returns the record as a view of the module's memory,
        // good until the next run.
        run(settings, { hostRows, hostCols, allocRows, fill = 0, kind = 0 }) {
            if (!(allocRows >= 0 && allocRows <= this.maxRows)) throw new RangeError(`rows allocated: 0..${this.maxRows}`);
            const recordBytes = kGridPointsOffset + allocRows * kGridRowBytes;
            const settingsAt = heap;
            const recordAt = align8(settingsAt + settings.length);
            ensureMemory(e.memory, recordAt + recordBytes);
            const memory = new Uint8Array(e.memory.buffer);
            memory.set(settings, settingsAt);
            const record = memory.subarray(recordAt, recordAt + recordBytes);
            record.fill(fill);
            const head = new DataView(e.memory.buffer, recordAt, kGridPointsOffset);
            head.setUint8(0, kind);
            head.setInt32(4, hostRows, true);
            head.setInt32(8, hostCols, true);
            e.BoxesRunBytes(settingsAt, settings.length, recordAt);
            return new Uint8Array(e.memory.buffer, recordAt, recordBytes);
        },
    };
}

// The explanation and the surface's figures (explain.wasm).
export function loadExplain(wasmBytes) {
    // The C library's stdio is linked but never used; a call would be a fault.
    const unused = () => 8;
    const imports = { wasi_snapshot_preview1: { fd_close: unused, fd_seek: unused, fd_write: unused } };
    const instance = new WebAssembly.Instance(new WebAssembly.Module(wasmBytes), imports);
    const e = instance.exports;
    e.__wasm_call_ctors();
    const encoder = new TextEncoder();
    const decoder = new TextDecoder();

    const cString = (at) => {
        const memory = new Uint8Array(e.memory.buffer);
        let end = at;
        while (memory[end] !== 0) ++end;
        return decoder.decode(memory.subarray(at, end));
    };
    // Calls fn with each of `blocks` (Uint8Arrays) copied into the module's
    // memory, then frees them.
    const withBlocks = (blocks, fn) => {
        const at = blocks.map((b) => e.BoxesAlloc(b.length));
        try {
            blocks.forEach((b, i) => new Uint8Array(e.memory.buffer).set(b, at[i]));
            return fn(...at);
        } finally {
            at.forEach((a) => e.BoxesFree(a));
        }
    };
    const text = (s) => encoder.encode(s + "\0");

    return {
        // gridhost --json's "file", "keys", "warnings" and "layout", and the
        // shape kind of each column of the layout (-1: none).
        explain(settings, path, hostRows, hostCols) {
            return withBlocks([settings, text(path)], (bytesAt, pathAt) => {
                const doc = JSON.parse(cString(e.BoxesExplainJson(bytesAt, settings.length, pathAt, hostRows, hostCols)));
                const columnKinds = new Int8Array(e.memory.buffer, e.BoxesColumnKinds(), kGridRowSlots).slice();
                return { doc, columnKinds };
            });
        },
        // The line of the first [Setup] header, as the reader finds it; 0: none.
        setupLine(settings) {
            return withBlocks([settings], (at) => e.BoxesSetupLine(at, settings.length));
        },
        // Hands over the grid a run declared (rows x cols, from the record)
        // and returns its quads with area as (row, col) pairs.
        setSurface(record, rows, cols, kind) {
            const n = rows > 0 && cols > 0 ? rows * cols : 0;
            const points = new Uint8Array(n * 24);
            for (let r = 0; r < (n ? rows : 0); ++r) {
                const from = kGridPointsOffset + r * kGridRowBytes;
                points.set(record.subarray(from, from + cols * 24), r * cols * 24);
            }
            return withBlocks([points], (at) => {
                const count = e.BoxesSetSurface(at, rows, cols, kind);
                return new Int32Array(e.memory.buffer, e.BoxesQuads(), 2 * count).slice();
            });
        },
        // gridhost's figures of that surface: grid, faces, bounds, lines.
        summary() {
            return JSON.parse(cString(e.BoxesSurfaceSummary()));
        },
        // gridhost --obj's file for that surface.
        obj(name, settingsPath) {
            return withBlocks([text(name), text(settingsPath)], (nameAt, pathAt) => cString(e.BoxesSurfaceObj(nameAt, pathAt)));
        },
    };
}
