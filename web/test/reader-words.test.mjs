// gridhost and the page's own code on one hostile table of settings files:
// the page's lines (settings-text.js, by the reader's syntax from the
// WebAssembly) are the lines gridhost's explanation names, its highlighter
// sees a key where the reader reads one, and what record.mjs says of a file
// it cannot read, or of two outputs that are one file, is what gridhost
// says. Run with node --test; the folders are BOXES_WASM_DIR (default
// build/wasm), BOXES_PLAYGROUND_DIR (build/playground) and BOXES_BUILD_DIR
// (gridhost and boxes.so, build/linux).
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { codePage, lineParts, lineText, openSettings, readerSyntax } from "../src/settings-text.js";
import { loadExplain } from "../src/wasm.js";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const wasmDir = resolve(root, process.env.BOXES_WASM_DIR ?? "build/wasm");
const buildDir = resolve(root, process.env.BOXES_BUILD_DIR ?? "build/linux");
const recordMjs = join(resolve(root, process.env.BOXES_PLAYGROUND_DIR ?? "build/playground"), "record.mjs");
const gridhost = join(buildDir, "gridhost");
const moduleSo = join(buildDir, "boxes.so");

const explainer = loadExplain(readFileSync(join(wasmDir, "explain.wasm")));
const page = codePage(explainer.schema.windows_1252_high, explainer.syntax);
const syntax = readerSyntax(explainer.syntax);

const latin1 = (text) => Buffer.from(text, "latin1");
const utf16 = (text) => Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, "utf16le")]);

// Files whose every line is read, each a way the page could part from the
// reader: marks, encodings, line ends, white space.
const kFiles = [
    ["a UTF-8 mark, three characters of text before the first header", latin1("\xef\xbb\xbf[Setup]\nSize=1\n[Setup]\nLevel=2\n")],
    ["UTF-16LE", utf16("[Setup]\r\nSize=1\r\nLevel=2")],
    ["UTF-16LE with an odd last byte", Buffer.concat([utf16("[Setup]\nSize=1\nLevel=2"), Buffer.from([0x0a])])],
    ["UTF-16BE, read as text full of NULs", Buffer.concat([Buffer.from([0xfe, 0xff]), Buffer.from("\0[\0S\0e\0t\0u\0p\0]\0\n\0S\0i\0z\0e\0=\x001", "latin1")])],
    ["CR-only lines", latin1("[Setup]\rSize=1\rLevel=2\r")],
    ["every kind of line end", latin1("[Setup]\r\n\rSize=1\n\n\r\rLevel=2\r\n")],
    ["Ctrl-Z as white space", latin1("[Setup]\n\x1aSize=1\n\x1a;Level=9\n\x1aLevel\x1a=\x1a2\n")],
    ["a no-break space as text", latin1("[Setup]\n\xa0Size=1\n\xa0;Level=9\nLevel=2\n")],
    ["a NUL in a key and a value", latin1("[Setup]\nSi\0ze=1\nLevel=2\0junk\n")],
    ["a header after Ctrl-Z, and one after a no-break space", latin1("[Other]\nSize=3\n\x1a[Setup]\nSize=1\n\xa0[Other]\nLevel=2\n")],
];

let work;
before(() => {
    work = mkdtempSync(join(tmpdir(), "reader words "));
});
after(() => rmSync(work, { recursive: true, force: true }));

const gridhostJson = (path) => {
    const r = spawnSync(gridhost, ["--json", moduleSo, path], { cwd: work, encoding: "utf8" });
    assert.equal(r.status, 0, r.stderr);
    return JSON.parse(r.stdout);
};

describe("the page's lines and highlighter read a file as gridhost's reader does", () => {
    for (const [name, bytes] of kFiles) {
        test(name, () => {
            const path = join(work, "hostile.ini");
            writeFileSync(path, bytes);
            const host = gridhostJson(path);
            const { doc } = explainer.explain(new Uint8Array(bytes), path, 9, 129);
            assert.deepEqual([doc.file, doc.keys, doc.warnings], [host.file, host.keys, host.warnings]);
            const file = openSettings(new Uint8Array(bytes), page);
            const taken = Object.entries(host.keys).filter(([, k]) => k.line);
            for (const [key, k] of taken) {
                const text = lineText(file, k.line - 1);
                // The explanation shows a NUL in a line as \0, where a message's
                // escaping has \x00.
                if (!text.includes("\0")) assert.equal(explainer.escaped(Buffer.from(text, "utf8")), k.line_text, `line ${k.line}`);
                // The highlighter's key and value are the reader's, white
                // space aside and cut at a NUL.
                const parts = lineParts(text, syntax);
                const plain = (kind) => {
                    const part = parts.find((p) => p[0] === kind);
                    const units = [...text.slice(part[1], part[2])].map((c) => c.charCodeAt(0));
                    while (units.length > 0 && syntax.blank.has(units[0])) units.shift();
                    while (units.length > 0 && syntax.blank.has(units.at(-1))) units.pop();
                    return String.fromCharCode(...units).split("\0")[0];
                };
                assert.equal(parts[0][0], "propertyName", `line ${k.line}`);
                assert.equal(plain("propertyName").toLowerCase(), key.toLowerCase(), `line ${k.line}`);
                assert.equal(plain("string"), k.text, `line ${k.line}`);
            }
        });
    }
});

describe("what record.mjs says of a settings file it does not read is gridhost's word for it", () => {
    const kNotRead = [
        ["a socket", (path) => execFileSync(process.execPath, ["-e", "require('net').createServer().listen(process.argv[1], () => process.exit(0))", path])],
        ["a FIFO", (path) => execFileSync("mkfifo", [path])],
        ["a folder", (path) => mkdirSync(path)],
        ["a missing file", () => {}],
        ["a path through a file", (path) => writeFileSync(dirname(path), "")],
        ["a loop of links", (path) => symlinkSync(path, path)],
        ["a name longer than the system takes", () => {}],
        ["a device", () => {}],
    ];
    const kPaths = { "a path through a file": "file/settings.ini", "a name longer than the system takes": "x".repeat(300) };
    kNotRead.forEach(([name, make], i) => {
        test(name, () => {
            const folder = join(work, `not read ${i}`);
            mkdirSync(folder);
            const path = name === "a device" ? "/dev/null" : join(folder, kPaths[name] ?? "settings");
            make(path);
            const host = gridhostJson(path);
            assert.notEqual(host.file.status, "read");
            const cases = join(work, `cases ${i}.txt`);
            writeFileSync(cases, `${path}\t9\t129\t9\t${join(work, `record ${i}.rec`)}\n`);
            const r = spawnSync(process.execPath, [recordMjs, "--cases", cases], { encoding: "utf8", timeout: 60000 });
            assert.equal(r.status, 0, r.stderr);
            assert.match(r.stderr, / is not read \((.*)\): the run takes the defaults/);
            assert.equal(/ is not read \((.*)\): /.exec(r.stderr)[1], host.file.status);
        });
    });
});

test("record.mjs refuses two outputs that are one file through a link and \"..\", as gridhost does", () => {
    const folder = join(work, "alias");
    mkdirSync(join(folder, "deep", "inner"), { recursive: true });
    symlinkSync(join(folder, "deep", "inner"), join(folder, "link"));
    const settings = join(folder, "settings.ini");
    writeFileSync(settings, "[Setup]\nSize=1\n");
    const host = spawnSync(gridhost, ["--obj", "link/../y.out", "--points", "deep/y.out", moduleSo, settings], { cwd: folder, encoding: "utf8" });
    assert.equal(host.status, 2, host.stderr);
    assert.match(host.stderr, /--obj link\/\.\.\/y\.out and --points deep\/y\.out name the same file/);
    writeFileSync(join(folder, "cases.txt"), `settings.ini\t9\t129\t9\tlink/../y.out\nsettings.ini\t9\t129\t9\tdeep/y.out\n`);
    const r = spawnSync(process.execPath, [recordMjs, "--cases", "cases.txt"], { cwd: folder, encoding: "utf8", timeout: 60000 });
    assert.equal(r.status, host.status, r.stderr);
    assert.match(r.stderr, /OUT deep\/y\.out and OUT link\/\.\.\/y\.out of .* name the same file/);
});
