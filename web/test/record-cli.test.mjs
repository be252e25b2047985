// record.mjs as a careful host: what it refuses, what it reports as a broken
// record, and how it reads settings that are not plain files. Run with
// node --test; the playground's build is BOXES_PLAYGROUND_DIR (default
// build/playground).
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, linkSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, symlinkSync, truncateSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const recordMjs = join(resolve(root, process.env.BOXES_PLAYGROUND_DIR ?? "build/playground"), "record.mjs");

let work;
before(() => {
    assert.ok(existsSync(recordMjs), `${recordMjs} is not built (scripts/playground --build)`);
    // A folder whose name holds a space, as every path below then does.
    work = mkdtempSync(join(tmpdir(), "record cli "));
    writeFileSync(join(work, "size1.ini"), "[Setup]\nSize=1\n");
    writeFileSync(join(work, "size2.ini"), "[Setup]\nBoxes0Count=1\nLevel=0\nSize=2\n");
    writeFileSync(join(work, "empty.ini"), "");
});
after(() => rmSync(work, { recursive: true, force: true }));

// Runs record.mjs on a cases file of `lines` in the work folder. Never hangs:
// a run still going after a minute is killed and fails the test.
function record(lines, { casesName = "cases.txt" } = {}) {
    const cases = join(work, casesName);
    writeFileSync(cases, lines.map((l) => `${l}\n`).join(""));
    const r = spawnSync(process.execPath, [recordMjs, "--cases", cases], { cwd: work, encoding: "utf8", timeout: 60000 });
    assert.equal(r.error, undefined, `record.mjs did not finish: ${r.error}`);
    return r;
}

// One line of the cases file, tab-separated.
const line = (...fields) => fields.join("\t");

// A refusal or a fault is one line on standard error, never a stack trace.
function assertMessage(r, status, pattern) {
    assert.equal(r.status, status, `exit status; stderr: ${r.stderr}`);
    assert.match(r.stderr, pattern);
    assert.equal(r.stderr.trim().split("\n").length, 1, r.stderr);
    assert.match(r.stderr, /^record\.mjs: /);
}

const fresh = (name) => {
    const path = join(work, name);
    rmSync(path, { force: true });
    return path;
};

describe("an OUT that names an input or another OUT is refused before anything runs", () => {
    test("OUT is the line's own SETTINGS", () => {
        const r = record([line("size1.ini", 9, 129, 9, "size1.ini")]);
        assertMessage(r, 2, /is the settings file/);
        assert.equal(readFileSync(join(work, "size1.ini"), "latin1"), "[Setup]\nSize=1\n");
    });
    test("OUT is another line's SETTINGS, through a hard link", () => {
        const link = fresh("hard link.ini");
        linkSync(join(work, "size2.ini"), link);
        const out = fresh("first.rec");
        const r = record([line("size1.ini", 9, 129, 9, out), line("size2.ini", 9, 129, 9, "hard link.ini")]);
        assertMessage(r, 2, /:2: OUT hard link\.ini is the settings file size2\.ini of .*:2/);
        assert.ok(!existsSync(out), "nothing is written once a line is refused");
    });
    test("OUT is a symbolic link to a SETTINGS file", () => {
        const link = fresh("symlink.rec");
        symlinkSync(join(work, "size1.ini"), link);
        assertMessage(record([line("size1.ini", 9, 129, 9, link)]), 2, /is the settings file/);
    });
    test("two lines name one new OUT, spelt two ways", () => {
        const out = fresh("same.rec");
        const r = record([line("size1.ini", 9, 129, 9, "same.rec"), line("size2.ini", 9, 129, 9, "./sub/../same.rec")]);
        assertMessage(r, 2, /:2: OUT \.\/sub\/\.\.\/same\.rec and OUT same\.rec of .*:1 name the same file/);
        assert.ok(!existsSync(out));
    });
    // A link into a folder, and ".." after it: the system goes up from where
    // the link leads, not from the link.
    const aliases = [
        ["a new OUT", false],
        ["an existing OUT", true],
    ];
    for (const [name, exists] of aliases) {
        test(`two lines name ${name} through a link and "..", and plainly`, () => {
            const deep = join(work, "deep");
            rmSync(deep, { recursive: true, force: true });
            mkdirSync(join(deep, "inner"), { recursive: true });
            if (exists) writeFileSync(join(deep, "y.rec"), "the old record");
            const link = fresh("link");
            symlinkSync(join(deep, "inner"), link);
            const r = record([line("size1.ini", 9, 129, 9, "link/../y.rec"), line("size2.ini", 9, 129, 9, "deep/y.rec")]);
            assertMessage(r, 2, /:2: OUT deep\/y\.rec and OUT link\/\.\.\/y\.rec of .*:1 name the same file/);
            assert.equal(existsSync(join(deep, "y.rec")), exists);
            assert.equal(existsSync(join(work, "y.rec")), false);
        });
    }
    test("OUT is the cases file", () => {
        assertMessage(record([line("size1.ini", 9, 129, 9, "cases.txt")]), 2, /is the cases file/);
    });
});

describe("a run that breaks its record is reported, and its OUT not written", () => {
    test("ALLOC_ROWS 0 with Size=1 writes 9 rows past a 432-byte record", () => {
        const out = fresh("broken.rec");
        const r = record([line("size1.ini", 9, 129, 0, "broken.rec")]);
        assertMessage(r, 4, /broke the host's record: it wrote past the end of the record \(0 rows allocated\)/);
        assert.ok(!existsSync(out));
    });
    test("HOST_ROWS above ALLOC_ROWS with Size=2", () => {
        const r = record([line("size2.ini", 20, 129, 9, fresh("broken.rec"))]);
        assertMessage(r, 4, /it wrote past the end of the record \(9 rows allocated\)/);
    });
    test("the lines before a broken one are written", () => {
        const first = fresh("first.rec");
        const r = record([line("size1.ini", 9, 129, 9, first), line("size1.ini", 9, 129, 8, fresh("broken.rec"))]);
        assertMessage(r, 4, /:2: .*past the end/);
        assert.equal(readFileSync(first).length, 432 + 9 * 6168);
    });
});

describe("sizes the record cannot hold are refused", () => {
    for (const [name, fields, pattern] of [
        ["HOST_ROWS beyond 32 bits", [9999999999, 129, 9], /HOST_ROWS 9999999999 does not fit in 32 bits/],
        ["HOST_COLS beyond 32 bits", [9, -2147483649, 9], /HOST_COLS -2147483649 does not fit in 32 bits/],
        ["ALLOC_ROWS beyond 32 bits", [9, 129, 4294967305], /ALLOC_ROWS 4294967305 does not fit in 32 bits/],
        ["HOST_ROWS above the rows the playground allocates", [4097, 129, 9], /HOST_ROWS 4097 is out of range/],
        ["ALLOC_ROWS above them", [9, 129, 4097], /ALLOC_ROWS 4097 is out of range/],
        ["a negative ALLOC_ROWS", [9, 129, -1], /ALLOC_ROWS -1 is out of range/],
        ["a count that is not an integer", [9, "1e3", 9], /HOST_COLS is not an integer/],
    ]) {
        test(name, () => assertMessage(record([line("size1.ini", ...fields, fresh("refused.rec"))]), 2, pattern));
    }
    test("the host's own 32-bit extremes are taken", () => {
        const r = record([line("size2.ini", -2147483648, 2147483647, 9, fresh("extremes.rec"))]);
        assert.equal(r.status, 0, r.stderr);
    });
});

describe("SETTINGS that is not a regular file reads as the module reads it: the defaults", () => {
    let defaults;
    before(() => {
        const r = record([line("empty.ini", 9, 129, 9, fresh("defaults.rec"))]);
        assert.equal(r.status, 0, r.stderr);
        defaults = readFileSync(join(work, "defaults.rec"));
    });
    const cases = [
        ["a device that never ends", () => "/dev/zero", /not a regular file/],
        ["a FIFO without a writer", () => {
            const fifo = fresh("settings fifo");
            execFileSync("mkfifo", [fifo]);
            return fifo;
        }, /not a regular file/],
        ["a folder", () => work, /not a regular file/],
        ["a socket", () => {
            const socket = fresh("settings socket");
            // A socket stays in its folder once its process has gone.
            execFileSync(process.execPath, ["-e", "require('net').createServer().listen(process.argv[1], () => process.exit(0))", socket]);
            return socket;
        }, /\(not a regular file\)/],
        ["a missing file", () => fresh("missing.ini"), /not found/],
    ];
    for (const [name, path, why] of cases) {
        test(name, () => {
            const r = record([line(path(), 9, 129, 9, fresh("device.rec"))]);
            assert.equal(r.status, 0, r.stderr);
            assert.match(r.stderr, why);
            assert.deepEqual(readFileSync(join(work, "device.rec")), defaults);
        });
    }
});

describe("what cannot be read or written gives a message and exit status 2", () => {
    test("a missing cases file", () => {
        const r = spawnSync(process.execPath, [recordMjs, "--cases", join(work, "no such cases.txt")], { encoding: "utf8", timeout: 60000 });
        assertMessage(r, 2, /cannot read the cases file .*no such cases\.txt/);
    });
    test("an OUT in a missing folder", () => {
        assertMessage(record([line("size1.ini", 9, 129, 9, join(work, "no folder", "x.rec"))]), 2, /cannot write .*no folder/);
    });
    test("an OUT that is a folder", () => {
        assertMessage(record([line("size1.ini", 9, 129, 9, work)]), 2, /exists and is not a regular file/);
    });
    test("a line of four fields", () => {
        assertMessage(record([line("size1.ini", 9, 129, fresh("x.rec"))]), 2, /a line is SETTINGS HOST_ROWS HOST_COLS ALLOC_ROWS OUT/);
    });
    test("no --cases", () => {
        const r = spawnSync(process.execPath, [recordMjs], { encoding: "utf8", timeout: 60000 });
        assertMessage(r, 2, /usage: node record\.mjs --cases FILE/);
    });
});

describe("the cases file's two forms", () => {
    test("tab-separated paths may hold spaces; a line without a tab splits at spaces", () => {
        mkdirSync(join(work, "a folder"), { recursive: true });
        writeFileSync(join(work, "a folder", "size 2.ini"), readFileSync(join(work, "size2.ini")));
        const r = record([
            line(join(work, "a folder", "size 2.ini"), 9, 129, 9, join(work, "a folder", "out 1.rec")),
            "size2.ini  9 129 9 out2.rec",
            "",
            `   size2.ini 9   129 9 out3.rec  \r`,
        ]);
        assert.equal(r.status, 0, r.stderr);
        assert.equal(r.stdout, "3 records\n");
        const one = readFileSync(join(work, "a folder", "out 1.rec"));
        assert.equal(one.length, 432 + 9 * 6168);
        assert.deepEqual(readFileSync(join(work, "out2.rec")), one);
        assert.deepEqual(readFileSync(join(work, "out3.rec")), one);
    });
});

describe("the cases file is read only when it is a regular file of at most 16 MB", () => {
    const refused = (path, why) => {
        const r = spawnSync(process.execPath, [recordMjs, "--cases", path], { encoding: "utf8", timeout: 60000 });
        assert.equal(r.error, undefined, `record.mjs did not finish: ${r.error}`);
        assertMessage(r, 2, why);
    };
    test("a device that never ends", () => refused("/dev/zero", /cannot read the cases file \/dev\/zero: not a regular file/));
    test("a FIFO without a writer", () => {
        const fifo = fresh("cases fifo");
        execFileSync("mkfifo", [fifo]);
        refused(fifo, /not a regular file/);
    });
    test("a folder", () => refused(work, /not a regular file/));
    test("a file one byte over 16 MB", () => {
        const big = fresh("big cases.txt");
        writeFileSync(big, "");
        truncateSync(big, (16 << 20) + 1);
        refused(big, /larger than 16 MB/);
    });
});

describe("OUT is replaced only by a whole record", () => {
    test("a write past the file size limit leaves the old OUT, and no other file", () => {
        const folder = join(work, "limited");
        rmSync(folder, { recursive: true, force: true });
        mkdirSync(folder);
        const out = join(folder, "kept.rec");
        writeFileSync(out, "the old record");
        const cases = join(work, "limited cases.txt");
        writeFileSync(cases, `${line(join(work, "size1.ini"), 9, 129, 9, out)}\n`);
        // 40 KB: less than the record's 55,944 bytes.
        const r = spawnSync("bash", ["-c", 'ulimit -f 40 && exec "$0" "$@"', process.execPath, recordMjs, "--cases", cases],
            { encoding: "utf8", timeout: 60000 });
        assertMessage(r, 2, /cannot write .*kept\.rec: EFBIG/);
        assert.equal(readFileSync(out, "utf8"), "the old record");
        assert.deepEqual(readdirSync(folder), ["kept.rec"]);
    });
    test("a whole record replaces the old OUT", () => {
        const out = join(work, "replaced.rec");
        writeFileSync(out, "the old record");
        const r = record([line("size1.ini", 9, 129, 9, out)]);
        assert.equal(r.status, 0, r.stderr);
        assert.equal(readFileSync(out).length, 432 + 9 * 6168);
    });
    test("OUT that is record.mjs itself is refused", () => {
        const before = readFileSync(recordMjs);
        assertMessage(record([line("size1.ini", 9, 129, 9, recordMjs)]), 2, /is record\.mjs itself: a record never overwrites an input/);
        assert.deepEqual(readFileSync(recordMjs), before);
    });
});

describe("paths are taken byte for byte, and escaped in messages", () => {
    test("a settings path of controls, bidirectional marks and bytes that are not UTF-8", () => {
        // ESC, DEL, U+0085 (C1), U+202E (right-to-left override), U+2066
        // (left-to-right isolate), and a lone 0xFF byte.
        const name = Buffer.concat([Buffer.from("missing \x1b[31m \x7f \u0085 \u202e \u2066 ", "utf8"), Buffer.from([0xff]), Buffer.from(".ini")]);
        const cases = join(work, "escapes.txt");
        writeFileSync(cases, Buffer.concat([name, Buffer.from(`\t9\t129\t9\t${fresh("escapes.rec")}\n`)]));
        const r = spawnSync(process.execPath, [recordMjs, "--cases", cases], { cwd: work, encoding: "latin1", timeout: 60000 });
        assert.equal(r.status, 0, r.stderr);
        const message = Buffer.from(r.stderr, "latin1").toString("utf8");
        assert.ok(message.includes("missing \\e[31m \\x7F \\u0085 \\u202E \\u2066 \\xFF.ini"), message);
        assert.doesNotMatch(message.trimEnd(), /[\x00-\x09\x0b-\x1f\x7f-\x9f\u202a-\u202e\u2066-\u2069\ufffd]/u);
    });
    test("a settings file whose name is not UTF-8 is read", () => {
        const name = Buffer.concat([Buffer.from(join(work, "size1 ")), Buffer.from([0xe9, 0xff]), Buffer.from(".ini")]);
        writeFileSync(name, "[Setup]\nSize=1\n");
        const cases = join(work, "latin1 cases.txt");
        writeFileSync(cases, Buffer.concat([name, Buffer.from(`\t9\t129\t9\t${fresh("latin1.rec")}\n`), Buffer.from(line("size1.ini", 9, 129, 9, fresh("plain.rec")))]));
        const r = spawnSync(process.execPath, [recordMjs, "--cases", cases], { cwd: work, encoding: "utf8", timeout: 60000 });
        assert.equal(r.status, 0, r.stderr);
        assert.equal(r.stderr, "");
        assert.deepEqual(readFileSync(join(work, "latin1.rec")), readFileSync(join(work, "plain.rec")));
    });
});

test("--help prints the usage with status 0", () => {
    const r = spawnSync(process.execPath, [recordMjs, "--help"], { encoding: "utf8", timeout: 60000 });
    assert.equal(r.status, 0, r.stderr);
    assert.match(r.stdout, /^usage: node record\.mjs --cases FILE/);
    assert.equal(r.stderr, "");
});
