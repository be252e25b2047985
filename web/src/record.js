// node record.mjs --cases FILE
//
// Runs the playground's WebAssembly module as a host would, once for each
// line of FILE:
//
//   SETTINGS<TAB>HOST_ROWS<TAB>HOST_COLS<TAB>ALLOC_ROWS<TAB>OUT
//
// A line with a tab in it is split at its tabs, each field taken as it stands
// (a path may hold spaces); a line without one is split at runs of spaces.
// Blank lines are skipped. A record of 432 + ALLOC_ROWS x 6168 bytes, every
// byte 0xCD but for Kind (0x77) and the host's RowCount and ColCount, is run
// on the SETTINGS file and written whole to OUT.
//
// It is as careful as gridhost. Every line is checked before anything runs:
// HOST_ROWS and HOST_COLS must fit the record's 32-bit fields, HOST_ROWS and
// ALLOC_ROWS at most the rows the playground allocates (4096), and no OUT may
// name FILE, a SETTINGS file or another line's OUT (the same file where it
// exists, the same folder and name where it does not) or an existing file
// that is not a regular one. SETTINGS is read as the module reads it on
// Linux: opened without blocking, and only a regular file is read; anything
// else (missing, a folder, a FIFO, a device, unreadable) gives the defaults,
// with a note on standard error. Each record is run twice, between guard
// bytes, as gridhost runs it, and a run that writes outside the grid it
// declares, or leaves a point of it unwritten, is reported as a broken record.
//
// Exit status: 0 when every record was written; 1 on an internal error;
// 2 on a wrong command line or cases file, a refused line, or an OUT that
// cannot be written; 4 when a run broke its record (the records of the lines
// before it are written).
import { closeSync, constants, fstatSync, openSync, readFileSync, readSync, statSync, writeSync } from "node:fs";
import { basename, dirname, resolve } from "node:path";
import { boxesWasm } from "playground:wasm";
import { bytesOfBase64, loadRun } from "./wasm.js";

const kExitInternal = 1;
const kExitUsage = 2;
const kExitBrokenRecord = 4;

const kFill = 0xcd;
const kHostKind = 0x77;
// Bytes watched on either side of the record, as gridhost watches them; past
// the record, the guard also covers every row the run may write beyond the
// ones allocated, so that such a write is caught rather than trapping.
const kGuardBytes = 8192;
// The guards' fill in the two runs. They differ, so that a stray byte shows
// up even when it happens to equal one of them.
const kSentinels = [0xa5, 0x5a];

class Refusal extends Error {
    constructor(message, status) {
        super(message);
        this.status = status;
    }
}
const refuse = (message, status = kExitUsage) => {
    throw new Refusal(message, status);
};

// The fields of one line of the cases file.
function fieldsOf(line) {
    return line.includes("\t") ? line.split("\t") : line.trim().split(/ +/);
}

// A decimal integer within [low, high].
function integer(text, what, low, high, where) {
    if (!/^[-+]?\d+$/.test(text)) refuse(`${where}: ${what} is not an integer: ${JSON.stringify(text)}`);
    const n = BigInt(text);
    if (n < -(2n ** 31n) || n >= 2n ** 31n) refuse(`${where}: ${what} ${text} does not fit in 32 bits`);
    if (n < BigInt(low) || n > BigInt(high)) refuse(`${where}: ${what} ${text} is out of range: ${low} .. ${high}`);
    return Number(n);
}

// The file a path names: the file itself where it exists, its folder and name
// where only the folder does, else the absolute path.
function identity(path) {
    try {
        const s = statSync(path, { bigint: true });
        return `file ${s.dev}:${s.ino}`;
    } catch {
        // not there: named by its folder
    }
    const full = resolve(path);
    try {
        const s = statSync(dirname(full), { bigint: true });
        return `name ${s.dev}:${s.ino}/${basename(full)}`;
    } catch {
        return `path ${full}`;
    }
}

function parseCases(casesPath, maxRows) {
    let text;
    try {
        text = readFileSync(casesPath, "utf8");
    } catch (e) {
        refuse(`cannot read the cases file ${casesPath}: ${e.message}`);
    }
    const cases = [];
    text.split("\n").forEach((raw, index) => {
        const line = raw.endsWith("\r") ? raw.slice(0, -1) : raw;
        if (line.trim() === "") return;
        const where = `${casesPath}:${index + 1}`;
        const fields = fieldsOf(line);
        if (fields.length !== 5) {
            refuse(`${where}: a line is SETTINGS HOST_ROWS HOST_COLS ALLOC_ROWS OUT, separated by tabs (or spaces): ${JSON.stringify(line)}`);
        }
        const [settings, hostRows, hostCols, allocRows, out] = fields;
        if (settings === "" || out === "") refuse(`${where}: an empty path`);
        cases.push({
            where,
            settings,
            // RowCount and ColCount are int32; a run writes as many rows as
            // the host says (Size other than 0 and 1), so the host's rows stop
            // where the record's allocation does.
            hostRows: integer(hostRows.trim(), "HOST_ROWS", -(2 ** 31), maxRows, where),
            hostCols: integer(hostCols.trim(), "HOST_COLS", -(2 ** 31), 2 ** 31 - 1, where),
            allocRows: integer(allocRows.trim(), "ALLOC_ROWS", 0, maxRows, where),
            out,
        });
    });
    return cases;
}

// Refuses an OUT that would overwrite an input or another line's record.
function checkOutputs(casesPath, cases) {
    const inputs = new Map([[identity(casesPath), `the cases file ${casesPath}`]]);
    for (const c of cases) {
        const id = identity(c.settings);
        if (!inputs.has(id)) inputs.set(id, `the settings file ${c.settings} of ${c.where}`);
    }
    const outputs = new Map();
    for (const c of cases) {
        const id = identity(c.out);
        const input = inputs.get(id);
        if (input !== undefined) refuse(`${c.where}: OUT ${c.out} is ${input}: a record never overwrites an input`);
        const other = outputs.get(id);
        if (other !== undefined) refuse(`${c.where}: OUT ${c.out} is also the OUT of ${other}`);
        outputs.set(id, c.where);
        let s = null;
        try {
            s = statSync(c.out);
        } catch {
            // a new file
        }
        if (s !== null && !s.isFile()) refuse(`${c.where}: OUT ${c.out} exists and is not a regular file`);
    }
}

const kNoReader = { size: 0, failed: false, rewind() {}, read: () => 0 };

// The settings file as the module's own file code reads it on Linux: opened
// without blocking and without becoming the process's terminal, and read only
// when it is a regular file; a read that fails ends the file there. Returns
// the reader and why the file is not read, or "".
function openSettings(path) {
    let fd;
    try {
        fd = openSync(path, constants.O_RDONLY | (constants.O_NONBLOCK ?? 0) | (constants.O_NOCTTY ?? 0));
    } catch (e) {
        const why = { ENOENT: "not found", ENOTDIR: "not found", ELOOP: "not found", ENAMETOOLONG: "path too long" }[e.code];
        return { reader: kNoReader, fd: -1, why: why ?? `not readable: ${e.code ?? e.message}` };
    }
    if (!fstatSync(fd).isFile()) {
        closeSync(fd);
        return { reader: kNoReader, fd: -1, why: "not a regular file" };
    }
    let at = 0;
    const reader = {
        size: 0,
        failed: false,
        rewind() {
            at = 0;
        },
        read(into) {
            if (reader.failed) return 0;
            try {
                const n = readSync(fd, into, 0, into.length, at);
                at += n;
                return n;
            } catch {
                reader.failed = true;
                return 0;
            }
        },
    };
    return { reader, fd, why: "" };
}

// Whether every byte of `bytes` is `value`: the offset of the first that is
// not, or -1.
const patterns = new Map();
function firstOther(bytes, value) {
    let pattern = patterns.get(value);
    if (pattern === undefined || pattern.length < bytes.length) {
        pattern = Buffer.alloc(Math.max(bytes.length, 1 << 16), value);
        patterns.set(value, pattern);
    }
    const view = Buffer.from(bytes.buffer, bytes.byteOffset, bytes.length);
    if (view.equals(pattern.subarray(0, bytes.length))) return -1;
    return view.findIndex((b) => b !== value);
}

// What a run left in its record and guards, checked as gridhost checks a
// record: nothing written before or after it, nor in the host's part of the
// head, nor outside the grid it declared. Returns the problem, or "".
function checkRun(module, guarded, fill, sentinel, allocRows) {
    const { pointsOffset, rowBytes, rowSlots } = module.layout;
    const { before, record, after } = guarded;
    const stray = firstOther(before, sentinel);
    if (stray >= 0) return `it wrote before the start of the record, as far as byte -${before.length - stray}`;
    const past = firstOther(after, sentinel);
    if (past >= 0) return `it wrote past the end of the record (${allocRows} rows allocated), at byte ${past} after its end`;
    for (const [from, to] of [[1, 4], [12, pointsOffset]]) {
        const changed = firstOther(record.subarray(from, to), fill);
        if (changed >= 0) return `it wrote byte ${from + changed} of the head, which is the host's`;
    }
    const head = new DataView(record.buffer, record.byteOffset, pointsOffset);
    const rows = head.getInt32(4, true);
    const cols = head.getInt32(8, true);
    if (rows > allocRows) return `it declared ${rows} rows, but the record holds ${allocRows}`;
    // A negative count declares no points; columns past a row's slots are
    // not written.
    const declaredRows = Math.max(rows, 0);
    const declaredCols = Math.min(Math.max(cols, 0), rowSlots);
    for (let r = 0; r < allocRows; ++r) {
        const rowAt = pointsOffset + r * rowBytes;
        const from = r < declaredRows ? rowAt + declaredCols * 24 : rowAt;
        const changed = firstOther(record.subarray(from, rowAt + rowBytes), fill);
        if (changed >= 0) {
            const col = Math.floor((from - rowAt + changed) / 24);
            return `it wrote point (${r}, ${col}), outside the ${rows} x ${cols} grid it declared`;
        }
    }
    return "";
}

// Runs one line twice, the record between guards of a different sentinel
// each time (the first run's record is the one written out, every byte
// kFill), and checks both. Returns a copy of the first run's record.
function runChecked(module, reader, c) {
    const { pointsOffset, rowBytes, rowSlots } = module.layout;
    // The most rows a run may write: the host's, or a standard size's.
    const reach = Math.max(c.allocRows, module.allocatedRows(c.hostRows));
    const guard = { before: kGuardBytes, after: (reach - c.allocRows) * rowBytes + kGuardBytes };
    const results = [];
    for (const [i, sentinel] of kSentinels.entries()) {
        const fill = i === 0 ? kFill : sentinel;
        let record;
        try {
            record = module.run(reader, { hostRows: c.hostRows, hostCols: c.hostCols, allocRows: c.allocRows, fill, kind: kHostKind, guard: { ...guard, fill: sentinel } });
        } catch (e) {
            if (e instanceof WebAssembly.RuntimeError) refuse(`the run trapped: ${e.message}`, kExitBrokenRecord);
            throw e;
        }
        const guarded = {
            before: new Uint8Array(record.buffer, record.byteOffset - guard.before, guard.before),
            record,
            after: new Uint8Array(record.buffer, record.byteOffset + record.length, guard.after),
        };
        const problem = checkRun(module, guarded, fill, sentinel, c.allocRows);
        if (problem !== "") refuse(problem, kExitBrokenRecord);
        results.push(record.slice());
    }
    // The declared points: written in both runs, and the same, so that
    // nothing of them came from the record's earlier bytes.
    const [first, second] = results;
    const head = (r) => new DataView(r.buffer, 0, pointsOffset);
    const rows = head(first).getInt32(4, true);
    const cols = head(first).getInt32(8, true);
    if (head(second).getInt32(4, true) !== rows || head(second).getInt32(8, true) !== cols || first[0] !== second[0]) {
        refuse("the two runs declared different grids", kExitBrokenRecord);
    }
    const width = Math.min(Math.max(cols, 0), rowSlots) * 24;
    for (let r = 0; r < Math.max(rows, 0); ++r) {
        const at = pointsOffset + r * rowBytes;
        const a = Buffer.from(first.buffer, at, width);
        const b = Buffer.from(second.buffer, at, width);
        if (!a.equals(b)) {
            const col = Math.floor(a.findIndex((x, k) => x !== b[k]) / 24);
            refuse(`point (${r}, ${col}) was not written, or differs between two runs`, kExitBrokenRecord);
        }
    }
    return first;
}

function writeRecord(c, record) {
    let fd;
    try {
        fd = openSync(c.out, "w");
        for (let at = 0; at < record.length; ) at += writeSync(fd, record, at, record.length - at);
    } catch (e) {
        refuse(`${c.where}: cannot write ${c.out}: ${e.message}`);
    } finally {
        if (fd !== undefined) closeSync(fd);
    }
}

function main(args) {
    if (args.length !== 2 || args[0] !== "--cases") refuse("usage: node record.mjs --cases FILE");
    const module = loadRun(bytesOfBase64(boxesWasm));
    const cases = parseCases(args[1], module.maxRows);
    checkOutputs(args[1], cases);
    for (const c of cases) {
        const { reader, fd, why } = openSettings(c.settings);
        if (why !== "") process.stderr.write(`record.mjs: ${c.where}: settings file ${c.settings} is not read (${why}): the run takes the defaults\n`);
        let record;
        try {
            record = runChecked(module, reader, c);
        } catch (e) {
            if (e instanceof Refusal && e.status === kExitBrokenRecord) {
                refuse(`${c.where}: the run on ${c.settings} broke the host's record: ${e.message}`, kExitBrokenRecord);
            }
            throw e;
        } finally {
            if (fd >= 0) closeSync(fd);
        }
        writeRecord(c, record);
    }
    return cases.length;
}

try {
    const count = main(process.argv.slice(2));
    process.stdout.write(`${count} records\n`);
} catch (e) {
    process.stderr.write(`record.mjs: ${e.message}\n`);
    process.exit(e instanceof Refusal ? e.status : kExitInternal);
}
