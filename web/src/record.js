// The record command (record.mjs): the playground's module run as a careful
// host on each line of a cases file, each grid record written whole to its
// own file.
//
// node record.mjs --cases FILE
// node record.mjs --help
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
// ALLOC_ROWS at most the rows the playground allocates (the schema's
// max_host_rows), and no OUT may
// name FILE, a SETTINGS file or another line's OUT (the same file where it
// exists, the same folder and name where it does not) or an existing file
// that is not a regular one, by gridhost's rule and in its words (through
// links, and ".." after them). SETTINGS is read as the module reads it on
// Linux: opened without blocking, and only a regular file is read; anything
// else (missing, a folder, a FIFO, a socket, a device, unreadable) gives the
// defaults, with a note on standard error in gridhost's words. Each record is run twice, between guard
// bytes, and checked, by gridhost's own code in the explanation module: a
// run that writes outside the grid it declares, or leaves a point of it
// unwritten, is reported as a broken record in gridhost's words.
//
// The cases file is read only when it is a regular file, of at most 16 MB;
// its paths are taken byte for byte. OUT is written to a new file in its
// folder, which then replaces it, so that a failed write (a full disk, a
// file size limit) leaves the old OUT as it was; no OUT may be record.mjs
// itself. A path in a message is escaped as gridhost escapes it.
//
// Exit status, gridhost's for the same causes (its numbers are the contract's
// document's): done when every record was written (or --help); internal on
// an internal error; usage on a wrong command line or cases file, a refused
// line, or an OUT that cannot be written; broken_contract when a run broke
// its record (the records of the lines before it are written).
import { closeSync, constants, fstatSync, lstatSync, openSync, readlinkSync, readSync, renameSync, statSync, unlinkSync, writeSync } from "node:fs";
import { randomBytes } from "node:crypto";
import { basename, dirname, isAbsolute, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { boxesWasm, explainWasm } from "playground:wasm";
import { bytesOfBase64, loadExplain, loadRun } from "./wasm.js";

// Both modules, and gridhost's exit statuses from the contract's document,
// by name. Should the bundled modules themselves fail to load, node ends with
// its own status for an error nobody caught, gridhost's "internal".
const module = loadRun(bytesOfBase64(boxesWasm));
const explainer = loadExplain(bytesOfBase64(explainWasm));
const kExit = Object.fromEntries(explainer.schema.exit_statuses.map((s) => [s.name, s.status]));

// The record written out: every byte kFill but for the Kind, RowCount and
// ColCount the run left and its declared points.
const kFill = 0xcd;

class Refusal extends Error {
    constructor(message, status) {
        super(message);
        this.status = status;
    }
}
const refuse = (message, status = kExit.usage) => {
    throw new Refusal(message, status);
};

const kUsage = "usage: node record.mjs --cases FILE";
// The largest cases file read: far more lines than any test needs.
const kCasesBytes = 16 << 20;

// Paths are kept as "binary" strings, one character per byte, so that a
// path that is not UTF-8 names its own file; `bytes` turns one back into
// what the file system takes.
const bytes = (path) => Buffer.from(path, "latin1");
const binary = (text) => Buffer.from(text, "utf8").toString("latin1");

// A path as it may go into one line of a message, escaped as gridhost
// escapes every outside text it prints (control characters, bidirectional
// overrides and isolates, bytes that are not UTF-8): by gridhost's own code,
// in the explanation module.
const escaped = (path) => explainer.escaped(bytes(path));

// The fields of one line of the cases file.
function fieldsOf(line) {
    return line.includes("\t") ? line.split("\t") : line.trim().split(/ +/);
}

// A decimal integer within [low, high].
function integer(text, what, low, high, where) {
    if (!/^[-+]?\d+$/.test(text)) refuse(`${where}: ${what} is not an integer: "${escaped(text)}"`);
    const n = BigInt(text);
    if (n < -(2n ** 31n) || n >= 2n ** 31n) refuse(`${where}: ${what} ${text} does not fit in 32 bits`);
    if (n < BigInt(low) || n > BigInt(high)) refuse(`${where}: ${what} ${text} is out of range: ${low} .. ${high}`);
    return Number(n);
}

// The file a write to `path` reaches, as gridhost finds it: the path, or
// where its chain of symbolic links ends, a dangling link's target included;
// as many links as Linux follows (40), after which the write fails anyway.
function writeTarget(path) {
    let target = path;
    for (let hop = 0; hop < 40; ++hop) {
        let next;
        try {
            if (!lstatSync(bytes(target)).isSymbolicLink()) break;
            next = readlinkSync(bytes(target), { encoding: "latin1" });
        } catch {
            break;
        }
        target = isAbsolute(next) ? next : `${dirname(target)}/${next}`;
    }
    return target;
}

const identityOf = (path) => {
    try {
        const s = statSync(bytes(path), { bigint: true });
        return `${s.dev}:${s.ino}`;
    } catch {
        return null;
    }
};

// What decides whether two paths name one file, as gridhost decides it: by
// identity (device and inode) when either exists (both must); when neither
// does, by their folders' identity and their names, the folder reached as
// the system reaches it (through links, and ".." after them); by their
// absolute paths, made plain, when a folder is missing.
function fileFacts(path) {
    const target = writeTarget(path);
    const file = identityOf(target);
    if (file !== null) return { file };
    const folder = identityOf(dirname(target));
    return { folder: folder === null ? null : `${folder}/${basename(target)}`, plain: resolve(target) };
}

// The files named so far, each with what it is, found by the rule above:
// `named(path)` is what an earlier path naming the same file is, or
// undefined; `add(path, what)` names one more.
function namedFiles() {
    const byFile = new Map();
    const byFolder = new Map();
    const byPlainWithoutFolder = new Map();
    const byPlain = new Map();
    return {
        named(path) {
            const f = fileFacts(path);
            if (f.file) return byFile.get(f.file);
            if (f.folder !== null) return byFolder.get(f.folder) ?? byPlainWithoutFolder.get(f.plain);
            return byPlain.get(f.plain);
        },
        add(path, what) {
            const f = fileFacts(path);
            const add = (map, key) => map.has(key) || map.set(key, what);
            if (f.file) return add(byFile, f.file);
            add(byPlain, f.plain);
            if (f.folder !== null) add(byFolder, f.folder);
            else add(byPlainWithoutFolder, f.plain);
        },
    };
}

// The cases file: read only when it is a regular file (a FIFO would block, a
// device never end), and only up to kCasesBytes.
function readCases(casesPath) {
    let fd;
    try {
        fd = openSync(bytes(casesPath), constants.O_RDONLY | (constants.O_NONBLOCK ?? 0) | (constants.O_NOCTTY ?? 0));
    } catch (e) {
        refuse(`cannot read the cases file ${escaped(casesPath)}: ${e.code ?? e.message}`);
    }
    try {
        if (!fstatSync(fd).isFile()) refuse(`cannot read the cases file ${escaped(casesPath)}: not a regular file`);
        const buffer = Buffer.alloc(kCasesBytes + 1);
        let size = 0;
        for (let n; size < buffer.length && (n = readSync(fd, buffer, size, buffer.length - size, size)) > 0; ) size += n;
        if (size > kCasesBytes) refuse(`cannot read the cases file ${escaped(casesPath)}: larger than ${kCasesBytes >> 20} MB`);
        return buffer.toString("latin1", 0, size);
    } catch (e) {
        if (e instanceof Refusal) throw e;
        refuse(`cannot read the cases file ${escaped(casesPath)}: ${e.code ?? e.message}`);
    } finally {
        closeSync(fd);
    }
}

function parseCases(casesPath, maxRows) {
    const text = readCases(casesPath);
    const cases = [];
    text.split("\n").forEach((raw, index) => {
        const line = raw.endsWith("\r") ? raw.slice(0, -1) : raw;
        if (line.trim() === "") return;
        const where = `${escaped(casesPath)}:${index + 1}`;
        const fields = fieldsOf(line);
        if (fields.length !== 5) {
            refuse(`${where}: a line is SETTINGS HOST_ROWS HOST_COLS ALLOC_ROWS OUT, separated by tabs (or spaces): "${escaped(line)}"`);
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

// Refuses an OUT that would overwrite an input or another line's record, in
// gridhost's words.
function checkOutputs(casesPath, cases) {
    const self = binary(fileURLToPath(import.meta.url));
    const inputs = namedFiles();
    inputs.add(self, "record.mjs itself");
    inputs.add(casesPath, `the cases file ${escaped(casesPath)}`);
    for (const c of cases) inputs.add(c.settings, `the settings file ${escaped(c.settings)} of ${c.where}`);
    const outputs = namedFiles();
    for (const c of cases) {
        const input = inputs.named(c.out);
        if (input !== undefined) refuse(`${c.where}: OUT ${escaped(c.out)} is ${input}: a record never overwrites an input`);
        const other = outputs.named(c.out);
        if (other !== undefined) refuse(`${c.where}: OUT ${escaped(c.out)} and ${other} name the same file`);
        outputs.add(c.out, `OUT ${escaped(c.out)} of ${c.where}`);
        let s = null;
        try {
            s = statSync(bytes(c.out));
        } catch {
            // a new file
        }
        if (s !== null && !s.isFile()) refuse(`${c.where}: OUT ${escaped(c.out)} exists and is not a regular file`);
    }
}

const kNoReader = { size: 0, failed: false, rewind() {}, read: () => 0 };

// The settings file as the module's own file code reads it on Linux: opened
// without blocking and without becoming the process's terminal, and read only
// when it is a regular file; a read that fails ends the file there. Returns
// the reader and, unless the file is read, gridhost's words for why not.
function openSettingsFile(path) {
    let fd;
    try {
        fd = openSync(bytes(path), constants.O_RDONLY | (constants.O_NONBLOCK ?? 0) | (constants.O_NOCTTY ?? 0));
    } catch (e) {
        return { reader: kNoReader, fd: -1, why: explainer.fileStatus(e.code ?? "?", false).words };
    }
    const found = explainer.fileStatus("", fstatSync(fd).isFile());
    if (found.status !== explainer.fileStatus("", true).status) {
        closeSync(fd);
        return { reader: kNoReader, fd: -1, why: found.words };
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

// Runs one line twice, as gridhost runs a module: each time on a block the
// explanation module readies (guards, record and the host's counts, every
// other byte that run's sentinel), checked by gridhost's own rules, alone
// and then both together. Returns the record written out: the first run's
// Kind, counts and declared points over kFill.
function runChecked(module, reader, c) {
    const { pointsOffset, rowBytes } = module.layout;
    let first = null;
    for (const run of [0, 1]) {
        const { block, recordOffset } = explainer.prepareRun(run, c.hostRows, c.hostCols, c.allocRows);
        let ran;
        try {
            ran = module.runBlock(reader, block, recordOffset);
        } catch (e) {
            if (e instanceof WebAssembly.RuntimeError) refuse(`the run trapped: ${e.message}`, kExit.broken_contract);
            throw e;
        }
        const problem = explainer.checkRun(run, ran);
        if (problem !== "") refuse(problem, kExit.broken_contract);
        if (run === 0) {
            const record = ran.subarray(recordOffset, recordOffset + pointsOffset + c.allocRows * rowBytes);
            first = new Uint8Array(record.length).fill(kFill);
            const head = new DataView(record.buffer, record.byteOffset, pointsOffset);
            const rows = head.getInt32(4, true);
            const cols = head.getInt32(8, true);
            first.set(record.subarray(0, 1), 0);
            first.set(record.subarray(4, 12), 4);
            for (let r = 0; r < rows; ++r) {
                const at = pointsOffset + r * rowBytes;
                first.set(record.subarray(at, at + cols * 24), at);
            }
        }
    }
    const problem = explainer.checkBothRuns();
    if (problem !== "") refuse(problem, kExit.broken_contract);
    return first;
}

// The record goes to a new file beside OUT, which then takes OUT's place:
// until the rename, OUT is as it was, whatever fails.
function writeRecord(c, record) {
    const full = resolve(c.out);
    const temporary = join(dirname(full), `.${basename(full)}.${process.pid}.${randomBytes(4).toString("hex")}.tmp`);
    let fd;
    try {
        fd = openSync(bytes(temporary), constants.O_WRONLY | constants.O_CREAT | constants.O_EXCL, 0o666);
        for (let at = 0; at < record.length; ) at += writeSync(fd, record, at, record.length - at);
        closeSync(fd);
        fd = undefined;
        renameSync(bytes(temporary), bytes(c.out));
    } catch (e) {
        if (fd !== undefined) closeSync(fd);
        try {
            unlinkSync(bytes(temporary));
        } catch {
            // never made
        }
        refuse(`${c.where}: cannot write ${escaped(c.out)}: ${e.code ?? e.message}`);
    }
}

function main(args) {
    if (args.length === 1 && (args[0] === "--help" || args[0] === "-h")) {
        process.stdout.write(`${kUsage}\n\nRuns the playground's module on each line of FILE, SETTINGS HOST_ROWS HOST_COLS ALLOC_ROWS OUT\n(separated by tabs, or by spaces), and writes each record to its OUT.\n`);
        return -1;
    }
    if (args.length !== 2 || args[0] !== "--cases") refuse(kUsage);
    const casesPath = binary(args[1]);
    const cases = parseCases(casesPath, module.maxRows);
    checkOutputs(casesPath, cases);
    for (const c of cases) {
        const { reader, fd, why } = openSettingsFile(c.settings);
        if (why !== "") process.stderr.write(`record.mjs: ${c.where}: settings file ${escaped(c.settings)} is not read (${why}): the run takes the defaults\n`);
        let record;
        try {
            record = runChecked(module, reader, c);
        } catch (e) {
            if (e instanceof Refusal && e.status === kExit.broken_contract) {
                refuse(`${c.where}: the run on ${escaped(c.settings)} broke the host's record: ${e.message}`, kExit.broken_contract);
            }
            throw e;
        } finally {
            if (fd >= 0) closeSync(fd);
        }
        writeRecord(c, record);
    }
    return cases.length;
}

// A write past a file size limit fails with EFBIG, and is reported, rather
// than ending the process by a signal.
process.on("SIGXFSZ", () => {});
try {
    const count = main(process.argv.slice(2));
    if (count >= 0) process.stdout.write(`${count} records\n`);
} catch (e) {
    process.stderr.write(`record.mjs: ${e.message}\n`);
    process.exit(e instanceof Refusal ? e.status : kExit.internal);
}
