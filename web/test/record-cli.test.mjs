// record.mjs as a careful host: what it refuses, what it reports as a broken
// record, and how it reads settings that are not plain files. Run with
// node --test; the playground's build is BOXES_PLAYGROUND_DIR (default
// build/playground).
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, linkSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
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
        assertMessage(r, 2, /is also the OUT of/);
        assert.ok(!existsSync(out));
    });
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
