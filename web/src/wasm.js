// The playground's two WebAssembly modules, as plain functions over their
// exports. Shared by the page's worker and by record.mjs; works in browsers
// and node. Both modules read the settings file through one import, the
// page's read, which a reader below serves: from bytes in memory, or from a
// file on disk a block at a time.

const kPage = 65536;

export function bytesOfBase64(text) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
}

// A settings file held in memory, read out from its start at every rewind.
export function bytesReader(bytes) {
    let at = 0;
    return {
        size: bytes.length,
        failed: false,
        rewind() {
            at = 0;
        },
        read(into) {
            const n = Math.min(into.length, bytes.length - at);
            into.set(bytes.subarray(at, at + n));
            at += n;
            return n;
        },
    };
}

// True when every byte is 0.
function allZero(bytes) {
    const words = new Uint32Array(bytes.buffer, bytes.byteOffset, bytes.length >> 2);
    for (let i = 0; i < words.length; ++i) if (words[i] !== 0) return false;
    for (let i = words.length << 2; i < bytes.length; ++i) if (bytes[i] !== 0) return false;
    return true;
}

// A file (a Blob) read a block of `blockBytes` at a time with FileReaderSync,
// which only a worker has: the file is never held whole. Each block is a
// round trip to the browser's file store, so blocks are large: a 2 GiB file,
// read twice, took 109 s in blocks of 4 MB and 81 s in blocks of 32 MB in a
// headless chromium. A block that cannot be read ends the file there, and
// sets `failed` and `error`. A block of zero bytes only, of even length from
// an even offset, is handed out as two zero bytes, as the reader allows and
// as the module's file source does with a file's holes: such a run reads as
// a single NUL does in either encoding. A File's bytes cannot change under
// it (a changed file fails to read), so a block found to be zeros is not
// read again on a later pass: the run and the explanation each pass over
// the file, and a file of holes is then read from disk once. `onBlock(at)`
// hears how far each pass has come, after each block.
export function fileReader(file, blockBytes = 32 << 20, onBlock = null) {
    const sync = new FileReaderSync();
    let at = 0;
    let block = new Uint8Array(0);
    let blockAt = 0;
    let blockLength = 0;
    let blockZero = false;
    // Where blocks of zeros start, and their lengths.
    const zeroBlocks = new Map();
    const reader = {
        size: file.size,
        failed: false,
        error: "",
        rewind() {
            at = 0;
        },
        // The first `count` bytes (or fewer, at the end or on failure).
        head(count) {
            try {
                return new Uint8Array(sync.readAsArrayBuffer(file.slice(0, Math.min(count, file.size))));
            } catch (e) {
                reader.failed = true;
                reader.error = e.message || String(e);
                return new Uint8Array(0);
            }
        },
        read(into) {
            if (at >= file.size || reader.failed) return 0;
            if (at < blockAt || at >= blockAt + blockLength) {
                blockAt = at;
                blockLength = zeroBlocks.get(at) ?? 0;
                blockZero = blockLength > 0;
                block = new Uint8Array(0);
                if (!blockZero) {
                    try {
                        block = new Uint8Array(sync.readAsArrayBuffer(file.slice(at, Math.min(file.size, at + blockBytes))));
                    } catch (e) {
                        reader.failed = true;
                        reader.error = e.message || String(e);
                        return 0;
                    }
                    blockLength = block.length;
                    blockZero = blockAt % 2 === 0 && blockLength % 2 === 0 && allZero(block);
                    if (blockZero) zeroBlocks.set(blockAt, blockLength);
                }
                onBlock?.(blockAt + blockLength);
                if (blockLength === 0) return 0;
            }
            if (blockZero && at === blockAt && into.length >= 2) {
                into[0] = 0;
                into[1] = 0;
                at += blockLength;
                return 2;
            }
            const from = at - blockAt;
            const n = Math.min(into.length, blockLength - from);
            if (blockZero) into.fill(0, 0, n);
            else into.set(block.subarray(from, from + n));
            at += n;
            return n;
        },
    };
    return reader;
}

const asReader = (settings) => (settings instanceof Uint8Array ? bytesReader(settings) : settings);

// Instantiates a module whose page.read serves `reading.current`.
function instantiate(wasmBytes, reading, more = {}) {
    let memory = null;
    const read = (at, capacity) => (reading.current ? reading.current.read(new Uint8Array(memory.buffer, at, capacity)) : 0);
    const instance = new WebAssembly.Instance(new WebAssembly.Module(wasmBytes), { page: { read }, ...more });
    memory = instance.exports.memory;
    return instance.exports;
}

// Runs `fn` with `settings` (bytes or a reader) as the file the module reads.
function reading(state, settings, fn) {
    const reader = asReader(settings);
    reader.rewind();
    state.current = reader;
    try {
        return fn();
    } finally {
        state.current = null;
    }
}

// Memory of at least `bytes` bytes.
function ensureMemory(memory, bytes) {
    const have = memory.buffer.byteLength;
    if (bytes > have) memory.grow(Math.ceil((bytes - have) / kPage));
}

// The run (boxes.wasm): the module's name, the record's layout, and its run
// over a settings file.
export function loadRun(wasmBytes) {
    const state = { current: null };
    const e = instantiate(wasmBytes, state);
    const heap = e.__heap_base.value;
    const nameAt = e.PluginNameQX7();
    const units = new Uint16Array(e.memory.buffer);
    let name = "";
    for (let i = nameAt >> 1; units[i] !== 0; ++i) name += String.fromCharCode(units[i]);
    const [pointsOffset, rowBytes, rowSlots, maxRows] = new Int32Array(e.memory.buffer, e.BoxesRecordLayout(), 4);
    const layout = { pointsOffset, rowBytes, rowSlots, maxRows };
    const blockAt = (heap + 7) & ~7;
    let placedBytes = -1;
    const placed = {
        block(block) {
            ensureMemory(e.memory, blockAt + block.length);
            new Uint8Array(e.memory.buffer, blockAt, block.length).set(block);
            placedBytes = block.length;
        },
        run(settings, recordOffset) {
            if (placedBytes < 0) throw new Error("placed.run: no block placed since the last run");
            const bytes = placedBytes;
            placedBytes = -1;
            reading(state, settings, () => e.BoxesRun(blockAt + recordOffset));
            return new Uint8Array(e.memory.buffer, blockAt, bytes);
        },
    };
    return {
        name,
        layout,
        maxRows,
        // The rows the page allocates for a host's RowCount (0 .. maxRows).
        allocatedRows: (hostRows) => e.BoxesAllocatedRows(hostRows),
        // Runs the module on the settings (bytes, or a reader) into a record
        // of `allocRows` rows whose every byte is `fill`, but for Kind
        // (`kind`), RowCount and ColCount. Returns the record as a view of
        // the module's memory, good until the next run.
        run(settings, { hostRows, hostCols, allocRows, fill = 0, kind = 0 }) {
            if (!(allocRows >= 0 && allocRows <= maxRows)) throw new RangeError(`rows allocated: 0..${maxRows}`);
            const recordBytes = pointsOffset + allocRows * rowBytes;
            const recordAt = blockAt;
            // The record takes the place of a block placed for a later run.
            placedBytes = -1;
            ensureMemory(e.memory, recordAt + recordBytes);
            const record = new Uint8Array(e.memory.buffer, recordAt, recordBytes);
            record.fill(fill);
            const head = new DataView(e.memory.buffer, recordAt, pointsOffset);
            head.setUint8(0, kind);
            head.setInt32(4, hostRows, true);
            head.setInt32(8, hostCols, true);
            reading(state, settings, () => e.BoxesRun(recordAt));
            return new Uint8Array(e.memory.buffer, recordAt, recordBytes);
        },
        // Runs the module on the settings into the record `recordOffset`
        // bytes into `block`, a host's block as the explanation module
        // readies it (its guards, the record and the host's counts). Returns
        // the block as the run left it, a view of this module's memory, good
        // until the next run. In two steps (`placed`), a host readies the
        // next run's block before it is asked for: block(block) copies it
        // here, run(settings, recordOffset) runs on it, once.
        runBlock(settings, block, recordOffset) {
            placed.block(block);
            return placed.run(settings, recordOffset);
        },
        placed,
    };
}

// The explanation module's instance, and the helpers every group of its
// calls below uses.
function explainInstance(wasmBytes) {
    const state = { current: null };
    // The C library's stdio is linked but never used; a call would be a fault.
    const unused = () => 8;
    const e = instantiate(wasmBytes, state, { wasi_snapshot_preview1: { fd_close: unused, fd_seek: unused, fd_write: unused } });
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

    return { e, state, cString, withBlocks, text };
}

// What the explanation module says of a settings file: the schema, the
// explanation in facts and in gridhost's words, and gridhost's escaping.
function explanationCalls(m) {
    const { e, state, cString, withBlocks } = m;
    const schema = JSON.parse(cString(e.BoxesSchemaJson()));
    // How a settings file was found, as gridhost decides it and says it.
    const fileStatus = (errorName, regular) => {
        const status = withBlocks([m.text(errorName)], (at) => e.BoxesOpenStatus(at, regular ? 1 : 0));
        return { status, words: cString(e.BoxesFileStatusText(status)) };
    };
    const read = fileStatus("", true).status;
    return {
        // The contract's document, gridhost --schema's: the settings table,
        // the shape kinds and their colours, the outputs, the options, the
        // exit statuses, the host's limits and default grid, and the
        // Windows-1252 decoding.
        schema,
        // How the reader splits a file into lines and tells their parts
        // apart (BoxesReaderSyntax in web/wasm/explain.cpp).
        syntax: JSON.parse(cString(e.BoxesReaderSyntax())),
        // {status, words}: how a settings file was found, from what opening
        // it found: the open's error as POSIX names it ("ENOENT"; "" when
        // it opened; any other name is an unreadable file), and whether
        // what it opened is a regular file.
        fileStatus,
        // gridhost --json's "file", "keys", "warnings" and "layout" for the
        // settings (bytes, or a reader; `status`, from fileStatus: how the
        // file was found, read by default), the shape kind of each column
        // of the layout (-1: none), and `words`: every sentence gridhost
        // --explain says of it (BoxesExplainWords in web/wasm/explain.cpp).
        explain(settings, path, hostRows, hostCols, status = read) {
            return withBlocks([m.text(path)], (pathAt) => {
                const json = reading(state, settings, () => e.BoxesExplainJson(pathAt, hostRows, hostCols, status));
                const doc = JSON.parse(cString(json));
                const columnKinds = new Int8Array(e.memory.buffer, e.BoxesColumnKinds(), e.BoxesColumnKindCount()).slice();
                const words = JSON.parse(cString(e.BoxesExplainWords()));
                return { doc, columnKinds, words };
            });
        },
        // The line of the first [Setup] header, as the reader finds it; 0: none.
        setupLine(settings) {
            return reading(state, settings, () => e.BoxesSetupLine());
        },
        // Bytes (a Uint8Array, any bytes) as gridhost escapes an outside text
        // in one line of a message.
        escaped(bytes) {
            return withBlocks([bytes], (at) => cString(e.BoxesEscaped(at, bytes.length)));
        },
    };
}

// A host's two runs as gridhost readies and checks them.
function checkCalls(m) {
    const { e, cString } = m;
    // Where the blocks of a host's two runs lie in this module's memory.
    const blocks = [{ at: 0, size: 0 }, { at: 0, size: 0 }];
    return {
        // A host's run as gridhost makes it and checks it: the block of run
        // `run` (0 or 1) for a host grid of hostRows x hostCols in a record of
        // `allocRows` rows, readied (every byte the run's sentinel but for
        // the host's counts), as {block, recordOffset}; the block is a view of
        // this module's memory, good until the next call.
        prepareRun(run, hostRows, hostCols, allocRows) {
            // The call may grow the memory: its buffer is taken after it.
            const place = e.BoxesPrepareRun(run, hostRows, hostCols, allocRows);
            const [at, size, recordOffset] = new Uint32Array(e.memory.buffer, place, 3);
            blocks[run] = { at, size };
            return { block: new Uint8Array(e.memory.buffer, at, size), recordOffset };
        },
        // Takes back the block of run `run` as the module left it, and checks
        // it alone: "" when it passes, else gridhost's words for what the run
        // did wrong ("it wrote point (9, 0), outside ...").
        checkRun(run, block) {
            if (block.length !== blocks[run].size) throw new RangeError("checkRun: the block is not the one prepareRun gave");
            new Uint8Array(e.memory.buffer, blocks[run].at, block.length).set(block);
            return cString(e.BoxesCheckRun(run));
        },
        // Checks both runs together, once each has passed its own: "" when
        // they pass, and the surface is then the first run's, else gridhost's
        // words.
        checkBothRuns() {
            return cString(e.BoxesCheckBothRuns());
        },
    };
}

// The surface a run made: its quads with area, as the view, gridhost's
// figures and its OBJ and glTF outputs have it.
function surfaceCalls(m) {
    const { e, cString, withBlocks, text } = m;
    return {
        // Hands over the grid a run declared (rows x cols, from the record
        // of `layout`) and returns its quads with area as (row, col) pairs.
        setSurface(record, rows, cols, kind, layout) {
            const n = rows > 0 && cols > 0 ? rows * cols : 0;
            // The rows go straight from the record into the module's memory.
            const at = e.BoxesAlloc(n * 24);
            try {
                const memory = new Uint8Array(e.memory.buffer);
                for (let r = 0; r < (n ? rows : 0); ++r) {
                    const from = layout.pointsOffset + r * layout.rowBytes;
                    memory.set(record.subarray(from, from + cols * 24), at + r * cols * 24);
                }
                const count = e.BoxesSetSurface(at, rows, cols, kind);
                return new Int32Array(e.memory.buffer, e.BoxesQuads(), 2 * count).slice();
            } finally {
                e.BoxesFree(at);
            }
        },
        // Makes the surface of run `run`'s block the one the calls below
        // describe (none unless the block passed checkRun); returns its quads
        // with area as (row, col) pairs.
        takeRun(run) {
            const count = e.BoxesTakeRun(run);
            return new Int32Array(e.memory.buffer, e.BoxesQuads(), 2 * count).slice();
        },
        // The quads with area of the surface, coloured by the last
        // explanation's layout, as the view draws them: nine floats (the
        // corners) and nine bytes (their colours) a triangle.
        viewTriangles() {
            const place = e.BoxesViewTriangles();
            const [count, positionsAt, coloursAt] = new Uint32Array(e.memory.buffer, place, 3);
            return {
                positions: new Float32Array(e.memory.buffer, positionsAt, 9 * count).slice(),
                colourBytes: new Uint8Array(e.memory.buffer, coloursAt, 9 * count).slice(),
            };
        },
        // The surface as gridhost --gltf writes it: binary glTF.
        glb() {
            const place = e.BoxesSurfaceGlb();
            const [size, at] = new Uint32Array(e.memory.buffer, place, 2);
            return new Uint8Array(e.memory.buffer, at, size).slice();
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

// The explanation, the surface's figures and the schema (explain.wasm).
export function loadExplain(wasmBytes) {
    const m = explainInstance(wasmBytes);
    return { ...explanationCalls(m), ...checkCalls(m), ...surfaceCalls(m) };
}
